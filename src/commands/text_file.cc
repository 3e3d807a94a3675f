#include "commands/text_file.h"

#include "commands/fd_io.h"


#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace wexa {

Result<std::string> canonical_path(const std::string& path) {
  // realpath() of "" fails with ENOENT, which is the answer we want.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return fail(system_message(errno));
  return std::string(resolved.get());
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;       // overlong
      if (c == 0xED) hi = 0x9F;       // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;       // overlong
      if (c == 0xF4) hi = 0x8F;       // above U+10FFFF
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

Result<std::string> read_text_file(const std::string& path) {
  static constexpr const char* kPrefix = "Failed to read file: ";
  auto canonical = canonical_path(path);
  if (!canonical) return fail(kPrefix + canonical.error());
  // Without blocking and regular files only: a FIFO would wait for a writer
  // on the main thread for ever, and /dev/zero never ends.
  auto read = read_whole_file(canonical.value(), kMaxTextFileBytes, kTooLargeText);
  if (!read) return fail(kPrefix + read.error());
  std::string text = std::move(read.value());
  if (!is_valid_utf8(text)) return fail(std::string(kPrefix) + "stream did not contain valid UTF-8");
  return text;
}

Result<TextChunk> read_text_file_chunk(const std::string& path, uint64_t offset, uint64_t length) {
  static constexpr const char* kPrefix = "Failed to read file: ";
  auto canonical = canonical_path(path);
  if (!canonical) return fail(kPrefix + canonical.error());
  struct stat st;
  auto opened = open_bounded_regular(canonical.value(), st, kMaxTextFileBytes, kTooLargeText);
  if (!opened) return fail(kPrefix + opened.error());
  const int fd = opened.value();
  TextChunk chunk;
  chunk.size = static_cast<uint64_t>(st.st_size);
  chunk.mtime_ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
  const uint64_t from = std::min(offset, chunk.size);
  const uint64_t want = std::min({length, kMaxTextChunk, chunk.size - from});
  auto bytes = read_fd_range(fd, from, want);
  ::close(fd);
  if (!bytes) return fail(kPrefix + bytes.error());
  chunk.bytes = std::move(bytes.value());
  return chunk;
}

}  // namespace wexa
