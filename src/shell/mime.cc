/*
 * Maps a path's last extension to a content type through a fixed table, going by the text of the
 * path alone without opening the file.
 */
#include "shell/mime.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace wexa::shell {

std::string mime_for_path(const std::string& path) {
  // Built on the first call and only read afterwards; keys are lower case without the dot, or the
  // lookup below would miss them.
  static const std::map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"},  {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"}, {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},           {"svg", "image/svg+xml"},
      {"png", "image/png"},                   {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},                 {"gif", "image/gif"},
      {"webp", "image/webp"},                 {"avif", "image/avif"},
      {"bmp", "image/bmp"},                   {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},                {"woff", "font/woff"},
      {"ttf", "font/ttf"},                    {"otf", "font/otf"},
      {"mp4", "video/mp4"},                   {"m4v", "video/mp4"},
      {"webm", "video/webm"},                 {"ogv", "video/ogg"},
      {"ogg", "audio/ogg"},                   {"mov", "video/quicktime"},
      {"mp3", "audio/mpeg"},                  {"wav", "audio/wav"},
      {"txt", "text/plain; charset=utf-8"},   {"md", "text/markdown; charset=utf-8"},
      {"aff", "text/plain; charset=utf-8"},   {"dic", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
  };
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: in "/a.b/file" the dot is at 2 and the
  // slash at 4, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "application/octet-stream";
  std::string ext = path.substr(dot + 1);
  // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace wexa::shell
