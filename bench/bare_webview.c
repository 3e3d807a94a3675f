/* The floor for start-up: a bare WebKitGTK window loading a page from a
 * custom scheme, printing a line when the page has loaded and staying up
 * until killed. The page is a bar on a dark ground, so that
 * bench/first_paint sees when it is drawn: a page of one colour would look
 * no different from the empty window.
 * With --cpu it paints as Wexa does without a GPU: the engine's CPU
 * painting, no compositing (hardware acceleration policy "never") and no
 * GL set up by GTK or by the engine's DMA-BUF renderer. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  static const char page[] =
      "<!doctype html><title>bare</title>"
      "<body style=\"margin:0;background:#1e1e1e\"><div style=\"height:38px;background:#e6e6e6\"></div>";
  GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
  g_object_unref(stream);
}

static void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("bare:rendered\n");
  fflush(stdout);
  /* It stays up until killed, as the page is painted after it has loaded. */
}

int main(int argc, char** argv) {
  int cpu = argc > 1 && strcmp(argv[1], "--cpu") == 0;
  /* Read by the engine when it starts, so set before anything else. */
  if (cpu) {
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 860);
  WebKitSettings* settings = webkit_settings_new();
  if (cpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
