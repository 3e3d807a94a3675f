// Holds one picture on the X clipboard (CLIPBOARD) and answers every request
// for it, however large, for as long as it runs: the paste tests' and benches' stand-in
// for a program a user copied a screenshot from. xclip stops answering large
// pictures after a read or two; GTK's own owner sends big answers in
// increments and keeps answering.
//   wexa_clipboard_owner picture.png [mime-type]
// It prints "ready" once it owns the clipboard, "served N" after each answer
// it sent, and "lost" (then ends) when another program takes the clipboard.
#include <gtk/gtk.h>
#include <stdio.h>

static gchar* bytes;
static gsize length;
static GdkAtom type;
static guint served;

static void on_get(GtkClipboard* clipboard, GtkSelectionData* data, guint info, gpointer user) {
  gtk_selection_data_set(data, type, 8, (const guchar*)bytes, (gint)length);
  printf("served %u\n", ++served);
  fflush(stdout);
}

static void on_clear(GtkClipboard* clipboard, gpointer user) {
  printf("lost\n");
  fflush(stdout);
  gtk_main_quit();
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    fprintf(stderr, "usage: %s picture.png [mime-type]\n", argv[0]);
    return 2;
  }
  GError* error = NULL;
  if (!g_file_get_contents(argv[1], &bytes, &length, &error)) {
    fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  const char* mime = argc > 2 ? argv[2] : "image/png";
  type = gdk_atom_intern(mime, FALSE);
  GtkTargetEntry targets[] = {{(gchar*)mime, 0, 0}};
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), on_get, on_clear, NULL)) {
    fprintf(stderr, "could not take the clipboard\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  gtk_main();
  g_free(bytes);
  return 0;
}
