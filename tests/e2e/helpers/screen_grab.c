// Writes the whole X screen to the PNG file named on its command line, for
// the end-to-end tests: a picture of what the user would see, taken without
// asking the engine, whose own screenshot can wait for a frame that never
// comes.
#include <gtk/gtk.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s out.png\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "no display to grab\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (screen == NULL) {
    fprintf(stderr, "could not read the screen\n");
    return 1;
  }
  GError* error = NULL;
  if (!gdk_pixbuf_save(screen, argv[1], "png", &error, NULL)) {
    fprintf(stderr, "could not write %s: %s\n", argv[1], error->message);
    return 1;
  }
  g_object_unref(screen);
  return 0;
}
