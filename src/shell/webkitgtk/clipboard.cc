// The system clipboard (GTK's CLIPBOARD selection), read without blocking
// the loop: GTK calls back once the owner has answered.
#include <cstring>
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

// A PNG read whole: it ends with the IEND chunk. A large picture comes in
// pieces, and a transfer cut short gives its first pieces only (seen after
// a first large read in this process: 256 KB of a 4 MB screenshot), which
// would be stored as a picture missing most of its rows.
bool complete_png(const guchar* data, gint length) {
  static constexpr guchar kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  return length >= static_cast<gint>(sizeof kEnd) &&
         std::memcmp(data + length - sizeof kEnd, kEnd, sizeof kEnd) == 0;
}

// Reads of a PNG that came back empty or cut short are asked again this
// many times in all, a little later each time.
constexpr int kPngAttempts = 4;

struct PngRead {
  Done done;
  int attempts = 0;
};

gboolean request_png(gpointer data);

// A PNG offered as such is passed on byte for byte (the command checks its
// signature). An empty or cut-short answer is asked for again; an owner
// that keeps sending nothing is asked for any image GTK can read instead,
// and one that keeps sending part of it gets an error, never the part.
void on_png(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
  auto* read = static_cast<PngRead*>(data);
  const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
  const guchar* bytes = length > 0 ? gtk_selection_data_get_data(selection) : nullptr;
  if (bytes && complete_png(bytes, length)) {
    std::unique_ptr<PngRead> owned(read);
    owned->done(ClipboardRead(std::optional<std::string>(std::string(reinterpret_cast<const char*>(bytes),
                                                                     static_cast<size_t>(length)))));
    return;
  }
  if (read->attempts < kPngAttempts) {
    g_timeout_add(25 * read->attempts, request_png, read);
    return;
  }
  if (length <= 0) {
    auto* done = new Done(std::move(read->done));
    delete read;
    gtk_clipboard_request_image(clipboard, on_image, done);
    return;
  }
  std::unique_ptr<PngRead> owned(read);
  owned->done(fail("The clipboard's picture arrived incomplete"));
}

// Asked from the main loop, never from inside another clipboard answer's
// callback: asked from the TARGETS answer, the PNG came back empty.
gboolean request_png(gpointer data) {
  auto* read = static_cast<PngRead*>(data);
  ++read->attempts;
  gtk_clipboard_request_contents(system_clipboard(), gdk_atom_intern_static_string("image/png"), on_png, read);
  return G_SOURCE_REMOVE;
}

// Only a type the owner lists is asked for: some owners (xclip, and the
// terminal tools built on it) answer any request with their text, which
// would otherwise come back as a "picture" of that text.
void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
  const GdkAtom png = gdk_atom_intern_static_string("image/png");
  bool offers_png = false;
  for (gint i = 0; targets && i < count; ++i) offers_png = offers_png || targets[i] == png;
  if (offers_png) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    g_idle_add(request_png, new PngRead{std::move(*done)});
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
