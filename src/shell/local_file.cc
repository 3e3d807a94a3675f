/*
 * Turns local-file addresses into paths and Range headers into byte positions. Both are pure text
 * work: no file is opened, and the caller supplies the size a range is measured against.
 */
#include "shell/local_file.h"

#include <cctype>

namespace wexa::shell {
namespace {

constexpr const char* kPrefix = "asset://localhost/";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_u64(const std::string& s, uint64_t& out) {
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the loop cannot
  // overflow.
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

std::optional<std::string> local_path_from_url(const std::string& url) {
  const std::string prefix = kPrefix;
  if (url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return local_path_from_escaped(url.substr(prefix.size()));
}

// The query is cut before decoding, so an escaped "%3F" or "%23" stays part of the file name.
std::optional<std::string> local_path_from_escaped(std::string rest) {
  // The query and fragment are the page's business (cache busting).
  if (auto cut = rest.find_first_of("?#"); cut != std::string::npos) rest.resize(cut);
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must be present: "a%2" is refused, not read past its end.
    if (i + 2 >= rest.size()) return std::nullopt;
    int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    path += c;
    i += 2;
  }
  // The page escapes the whole path, slashes included; a URL written with
  // plain slashes names the same file.
  if (path.empty()) return std::nullopt;
  if (path[0] != '/') path.insert(path.begin(), '/');
  return path;
}

// `out` is written only for Ok. For 1000 bytes, "bytes=900-" and "bytes=900-4999" both give
// 900..999, "bytes=1000-" is Unsatisfiable, and the backwards "bytes=5-2" is None.
RangeParse parse_range(const std::string& header, uint64_t size, ByteRange& out) {
  const std::string unit = "bytes=";
  if (header.compare(0, unit.size(), unit) != 0) return RangeParse::None;
  std::string spec = header.substr(unit.size());
  if (spec.find(',') != std::string::npos) return RangeParse::None;  // multi-range: whole file
  auto dash = spec.find('-');
  if (dash == std::string::npos) return RangeParse::None;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  uint64_t first = 0, last = 0;
  if (a.empty()) {  // suffix: the last N bytes
    uint64_t n;
    if (!parse_u64(b, n)) return RangeParse::None;
    if (n == 0 || size == 0) return RangeParse::Unsatisfiable;
    // With 1000 bytes, "-200" starts at 800; "-5000" asks for more than there is and starts at 0,
    // where the subtraction would wrap.
    first = n >= size ? 0 : size - n;
    last = size - 1;
  } else {
    if (!parse_u64(a, first)) return RangeParse::None;
    if (b.empty()) {
      // An empty file must not compute 0 - 1; the check on `first` below then answers
      // Unsatisfiable.
      last = size == 0 ? 0 : size - 1;
    } else if (!parse_u64(b, last) || last < first) {
      return RangeParse::None;
    }
    if (first >= size) return RangeParse::Unsatisfiable;
    if (last >= size) last = size - 1;
  }
  out = {first, last};
  return RangeParse::Ok;
}

}  // namespace wexa::shell
