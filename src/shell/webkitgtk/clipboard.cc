// The system clipboard (GTK's CLIPBOARD selection), read without blocking
// the loop: GTK calls back once the owner has answered.
#include <memory>
#include <optional>

#include "shell/webkitgtk/engine.h"

namespace wexa::shell {
namespace {

using Done = std::function<void(ClipboardRead)>;

GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  (*done)(text ? ClipboardRead(std::optional<std::string>(text)) : ClipboardRead(std::nullopt));
}

// Any image GTK can read, encoded as PNG.
void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  if (!pixbuf) return (*done)(ClipboardRead(std::nullopt));
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return (*done)(fail("Could not encode the clipboard image: " + message));
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  (*done)(ClipboardRead(std::optional<std::string>(std::move(bytes))));
}

// A PNG offered as such is passed on byte for byte (the command checks its
// signature); an owner that offered it and sent nothing is asked for any
// image GTK can read instead.
void on_png(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
  const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
  if (length <= 0) {
    gtk_clipboard_request_image(clipboard, on_image, data);
    return;
  }
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
  (*done)(ClipboardRead(std::optional<std::string>(std::string(bytes, static_cast<size_t>(length)))));
}

// Only a type the owner lists is asked for: some owners (xclip, and the
// terminal tools built on it) answer any request with their text, which
// would otherwise come back as a "picture" of that text.
void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
  const GdkAtom png = gdk_atom_intern_static_string("image/png");
  bool offers_png = false;
  for (gint i = 0; targets && i < count; ++i) offers_png = offers_png || targets[i] == png;
  if (offers_png) {
    gtk_clipboard_request_contents(clipboard, png, on_png, data);
  } else if (targets && gtk_targets_include_image(targets, count, FALSE)) {
    gtk_clipboard_request_image(clipboard, on_image, data);
  } else {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    (*done)(ClipboardRead(std::nullopt));
  }
}

}  // namespace

void WebKitShell::read_clipboard_text(std::function<void(ClipboardRead)> done) {
  gtk_clipboard_request_text(system_clipboard(), on_text, new Done(std::move(done)));
}

void WebKitShell::read_clipboard_png(std::function<void(ClipboardRead)> done) {
  gtk_clipboard_request_targets(system_clipboard(), on_targets, new Done(std::move(done)));
}

}  // namespace wexa::shell
