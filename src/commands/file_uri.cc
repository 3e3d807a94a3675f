/*
 * Turns a path into a URI through GLib, copying the result or error message into a std::string
 * before freeing GLib's own.
 */
#include "commands/file_uri.h"

#include <glib.h>

namespace wexa {

Result<std::string> to_uri(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    std::string message = error ? error->message : "Invalid path";
    if (error) g_error_free(error);
    return fail(message);
  }
  std::string out = uri;
  g_free(uri);
  return out;
}

}  // namespace wexa
