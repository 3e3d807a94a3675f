#pragma once
// The local-file scheme: asset://localhost/ followed by the percent-encoded
// absolute path. Media on slides load through it.
#include <cstdint>
#include <optional>
#include <string>

namespace wexa::shell {

// The absolute path a local-file URL names, or nothing when the URL is not
// one (another scheme or host, bad escapes, an encoded NUL).
std::optional<std::string> local_path_from_url(const std::string& url);

// The same for the part of an address after its prefix: the percent-encoded
// path (slashes encoded or not), a query or fragment cut off.
std::optional<std::string> local_path_from_escaped(std::string rest);

struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
};

// One range of a "Range: bytes=..." header against a file of `size` bytes.
// Nothing when the header is absent or not a single satisfiable range; the
// caller then answers the whole file or 416.
enum class RangeParse { None, Ok, Unsatisfiable };
RangeParse parse_range(const std::string& header, uint64_t size, ByteRange& out);

}  // namespace wexa::shell
