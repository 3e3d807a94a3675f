#pragma once
// Local videos and sounds for the page's players. The engine's media player
// fetches only web and blob addresses itself (a custom scheme never reaches
// it), so these are served over HTTP on the loopback interface, to this
// process's pages only: every address carries a secret drawn at start, the
// Host must be the loopback address itself, and only regular files of a
// video or audio type are answered, opened without blocking, in byte ranges
// read a block at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wexa::shell {

// The answer to one request for a local media file, before any byte is
// read: its status, its headers, and the bytes [first, first + length) of
// the open file `fd` that follow (the caller closes `fd`; -1 when the
// answer has no body from the file).
struct MediaAnswer {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  int fd = -1;
  uint64_t first = 0;
  uint64_t length = 0;
  std::string body;  // a short text for refusals
};

// How `path` (absolute, already decoded) is answered for a request with
// `range` ("" without a Range header). Refused (404) as the local-file
// scheme refuses: no such file, not a regular file (a FIFO or a device is
// never waited on); and anything that is not a video or a sound by its name.
// A range past the end answers 416.
MediaAnswer answer_local_media(const std::string& path, const std::string& range);

class LocalMediaServer {
 public:
  // Listens on 127.0.0.1 at a free port, on a thread of its own; nothing
  // when no socket could be had.
  static std::unique_ptr<LocalMediaServer> start();
  ~LocalMediaServer();

  // "http://127.0.0.1:PORT": what the page's content policy lets media load from.
  const std::string& origin() const { return origin_; }
  // The origin, the secret and a slash: a file's address is this followed by
  // its absolute path, percent-encoded as one component.
  const std::string& base() const { return base_; }

  struct Running;

 private:
  LocalMediaServer() = default;
  std::string origin_;
  std::string base_;
  std::unique_ptr<Running> running_;
};

}  // namespace wexa::shell
