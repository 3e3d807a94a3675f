// The application scheme (the embedded page) and the local-file scheme
// (media on slides).
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsoup/soup.h>

#include "commands/assets/svg_guard.h"
#include "commands/fd_io.h"
#include "shell/local_file.h"
#include "shell/mime.h"
#include "shell/webkitgtk/engine.h"

namespace wexa::shell {
namespace {

// A range answer is read into memory, so it is bounded; players ask again
// for the rest.
constexpr uint64_t kMaxRangeChunk = 8u << 20;

// Both handlers end here. The response takes its own reference to body, so the caller still drops
// the one it holds; it also takes over h, which is why h is not released.
void finish(WebKitURISchemeRequest* request, int status, GInputStream* body, gint64 length,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  // Replaces the content type too, which is why every answer names its own.
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// g_bytes_new copies the string, so WebKit can go on reading the stream after bytes is gone.
// Content-Length is added here, so callers must not put it in headers themselves.
void finish_bytes(WebKitURISchemeRequest* request, int status, std::string bytes,
                  std::vector<std::pair<std::string, std::string>> headers) {
  gsize size = bytes.size();
  GBytes* data = g_bytes_new(bytes.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  headers.emplace_back("Content-Length", std::to_string(size));
  finish(request, status, stream, static_cast<gint64>(size), headers);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// The file handler passes the page's origin, since a page under another scheme could not read even
// the failure without that header. With null the header is left out.
void not_found(WebKitURISchemeRequest* request, const char* origin_header) {
  std::vector<std::pair<std::string, std::string>> h = {{"Content-Type", "text/plain; charset=utf-8"}};
  if (origin_header) h.emplace_back("Access-Control-Allow-Origin", origin_header);
  finish_bytes(request, 404, "Not found", h);
}

}  // namespace

void WebKitShell::serve_app_scheme(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The path stays percent-encoded here so that it is decoded just once, below: "/a%2541" becomes
  // "/a%41", not "/aA".
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (host != "localhost") return not_found(request, nullptr);
  // An invalid escape makes this return null, which leaves the path empty and so leads to
  // /index.html.
  char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
  path = decoded ? decoded : "";
  g_free(decoded);
  if (path.empty() || path == "/") path = "/index.html";

  auto body = options_.assets ? load_asset(*options_.assets, path) : std::nullopt;
  if (!body) return not_found(request, nullptr);
  std::string type = mime_for_path(path);
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", type},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-cache"},
  };
  // Only the start of the type is compared, so a charset after it does not matter.
  if (type.rfind("text/html", 0) == 0) headers.emplace_back("Content-Security-Policy", options_.config.csp);
  finish_bytes(request, 200, std::move(*body), std::move(headers));
}

// Resolves the URL to a path, opens it, has SVG files judged, then answers with a range or the
// whole file. From the open onwards each early return must close fd itself; only the last answer
// hands it to a stream.
void WebKitShell::serve_local_file(WebKitURISchemeRequest* request) {
  const std::string origin = kAppOrigin;
  auto path = local_path_from_url(webkit_uri_scheme_request_get_uri(request));
  if (!path) return not_found(request, origin.c_str());

  // Opened without blocking and checked afterwards: a FIFO or a device named
  // by a slide must never hang the page.
  int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return not_found(request, origin.c_str());
  struct stat st;
  // The open descriptor is examined, not the name, so the file that passes is the one read even if
  // the name is pointed elsewhere meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_found(request, origin.c_str());
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (is_svg_path(*path)) {
    // Judged before the Range header is read, so a refused picture is refused for partial requests
    // as well.
    const SvgVerdict svg = judge_svg_file(fd, size);
    if (svg.refused) {
      ::close(fd);
      return finish_bytes(request, 403, kSvgRefused,
                          {{"Content-Type", "text/plain; charset=utf-8"}, {"Access-Control-Allow-Origin", origin}});
    }
    // An empty span leaves nothing to blank, and the file is served like any other. Otherwise a
    // Range header is ignored and the answer is a full 200.
    if (svg.blank_to > svg.blank_from) {
      // A harmless document type, sent as spaces: the picture is read whole.
      auto bytes = read_fd_all(fd);
      ::close(fd);
      if (!bytes) return not_found(request, origin.c_str());
      defuse_svg_bytes(svg, bytes.value());
      return finish_bytes(request, 200, std::move(bytes.value()),
                          {{"Content-Type", mime_for_path(*path)},
                           {"Access-Control-Allow-Origin", origin},
                           {"Cache-Control", "no-cache"}});
    }
  }
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", mime_for_path(*path)},
      {"Accept-Ranges", "bytes"},
      {"Access-Control-Allow-Origin", origin},
      {"Cache-Control", "no-cache"},
  };

  std::string range_header;
  if (SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(req_headers, "Range")) range_header = r;
  }
  ByteRange range;
  auto parsed = range_header.empty() ? RangeParse::None : parse_range(range_header, size, range);
  if (parsed == RangeParse::Unsatisfiable) {
    ::close(fd);
    headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return finish_bytes(request, 416, "", headers);
  }
  if (parsed == RangeParse::Ok) {
    // Both ends are inclusive. Asked for 0 to 9999999, last becomes 8388607 and the buffer 8388608
    // bytes.
    uint64_t last = std::min(range.last, range.first + kMaxRangeChunk - 1);
    std::string bytes(last - range.first + 1, '\0');
    ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(range.first));
    ::close(fd);
    if (got < 0) return not_found(request, origin.c_str());
    // A file that shrank since fstat can give fewer bytes than asked, so last is worked out again:
    // from 100 with 50 bytes read, it is 149.
    bytes.resize(static_cast<size_t>(got));
    last = range.first + bytes.size() - (bytes.empty() ? 0 : 1);
    headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(last) +
                                              "/" + std::to_string(size));
    return finish_bytes(request, 206, std::move(bytes), headers);
  }
  // A whole file streams from disk instead of passing through memory.
  int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode mattered for the open alone; the other flags are kept.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // TRUE makes the stream own fd and close it, so no close follows here.
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  headers.emplace_back("Content-Length", std::to_string(size));
  finish(request, 200, stream, static_cast<gint64>(size), headers);
  g_object_unref(stream);
}

}  // namespace wexa::shell
