// The program's own icon on every window it opens: the drawing the desktop
// install puts under share/icons, held in the program so that an uninstalled
// build shows it too.
#include <gtk/gtk.h>

#include <iostream>

#include "shell/webkitgtk/engine.h"

extern "C" const char wexa_app_icon_start[], wexa_app_icon_end[];

namespace wexa::shell {
namespace {

// The sizes task bars, window switchers and title bars ask for.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128};

GdkPixbuf* render_icon(int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (!loader) return nullptr;
  gdk_pixbuf_loader_set_size(loader, size, size);
  GError* error = nullptr;
  GdkPixbuf* pixbuf = nullptr;
  auto bytes = reinterpret_cast<const guchar*>(wexa_app_icon_start);
  if (gdk_pixbuf_loader_write(loader, bytes, static_cast<gsize>(wexa_app_icon_end - wexa_app_icon_start), &error) &&
      gdk_pixbuf_loader_close(loader, &error)) {
    if (GdkPixbuf* drawn = gdk_pixbuf_loader_get_pixbuf(loader)) pixbuf = GDK_PIXBUF(g_object_ref(drawn));
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (error) {
    std::cerr << "[shell] the window icon could not be drawn: " << error->message << std::endl;
    g_error_free(error);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Sets the drawn icons (or, without them, the installed icon by name) as
// every window's default and on the windows already open, which took no
// default when they were realised without one.
gboolean set_icons(gpointer data) {
  GList* icons = static_cast<GList*>(data);
  if (icons)
    gtk_window_set_default_icon_list(icons);
  else
    // No SVG loader here: the installed icon of the desktop entry, by name.
    gtk_window_set_default_icon_name(kDesktopIconName);
  GList* open = gtk_window_list_toplevels();
  for (GList* l = open; l; l = l->next) {
    if (icons)
      gtk_window_set_icon_list(GTK_WINDOW(l->data), icons);
    else
      gtk_window_set_icon_name(GTK_WINDOW(l->data), kDesktopIconName);
  }
  g_list_free(open);
  g_list_free_full(icons, g_object_unref);
  return G_SOURCE_REMOVE;
}

gpointer draw_icons(gpointer) {
  GList* icons = nullptr;
  for (int size : kIconSizes)
    if (GdkPixbuf* pixbuf = render_icon(size)) icons = g_list_append(icons, pixbuf);
  g_idle_add(set_icons, icons);
  return nullptr;
}

}  // namespace

void install_default_window_icon() {
  // Loading the SVG loader and drawing six sizes took 30-40 ms of the main
  // thread before the page could be asked for; a thread draws them instead.
  g_thread_unref(g_thread_new("wexa-icon", draw_icons, nullptr));
}

}  // namespace wexa::shell
