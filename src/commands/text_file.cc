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
#include <mutex>
#include <vector>

namespace wexa {

Result<std::string> canonical_path(const std::string& path) {
  // realpath() of "" fails with ENOENT, which is the answer we want.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return fail(system_message(errno));
  return std::string(resolved.get());
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

size_t valid_utf8_prefix(std::string_view bytes) {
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
      return i;
    }
    if (n - i < len) return i;
    if (s[i + 1] < lo || s[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return i;
    i += len;
  }
  return n;
}

namespace {

constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// What a file was when its whole text was last found to be UTF-8. The
// change time moves with every write and cannot be set back by hand, so a
// file that matches all of these has not been written since.
struct CheckedFile {
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime, ctime;
  bool operator==(const CheckedFile& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

CheckedFile checked_file(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

constexpr const char* kChanged = "the file changed while it was read";

bool still_the_same(int fd, const struct stat& st) {
  struct stat now;
  return ::fstat(fd, &now) == 0 && checked_file(now) == checked_file(st);
}

// A few files at once: a deck being read while another opens.
constexpr size_t kCheckedKept = 4;
std::mutex g_checked_mutex;
std::vector<CheckedFile> g_checked;

// Whether the whole of the open file is UTF-8, read a block at a time; a
// character cut at a block's end is joined with the next block.
Result<bool> fd_holds_utf8(int fd, uint64_t size) {
  std::string carried;
  for (uint64_t at = 0;;) {
    auto block = read_fd_range(fd, at, std::min<uint64_t>(kMaxTextChunk, size - std::min(at, size)));
    if (!block) return std::move(block).take_error();
    const bool ends = block.value().empty();
    at += block.value().size();
    std::string text = carried.empty() ? std::move(block.value()) : carried + block.value();
    const size_t valid = valid_utf8_prefix(text);
    if (valid == text.size()) {
      carried.clear();
    } else if (ends || text.size() - valid >= 4) {
      return false;
    } else {
      carried = text.substr(valid);
    }
    if (ends) return carried.empty();
  }
}

// Pieces of a file are answered only once its whole text has been found to
// be UTF-8, so that no piece gives the page bytes that read_text_file would
// refuse. The check runs once for each state of the file; the pieces that
// are asked for meanwhile wait for it.
Status check_whole_text(int fd, const struct stat& st) {
  const CheckedFile file = checked_file(st);
  std::lock_guard lock(g_checked_mutex);
  if (std::find(g_checked.begin(), g_checked.end(), file) != g_checked.end()) return ok_status();
  auto holds = fd_holds_utf8(fd, static_cast<uint64_t>(st.st_size));
  if (!holds) return fail(holds.error());
  if (!holds.value()) return fail(kNotUtf8);
  if (!still_the_same(fd, st)) return fail(kChanged);
  if (g_checked.size() >= kCheckedKept) g_checked.erase(g_checked.begin());
  g_checked.push_back(file);
  return ok_status();
}

}  // namespace

Result<std::string> read_text_file(const std::string& path) {
  static constexpr const char* kPrefix = "Failed to read file: ";
  auto canonical = canonical_path(path);
  if (!canonical) return fail(kPrefix + canonical.error());
  // Without blocking and regular files only: a FIFO would wait for a writer
  // on the main thread for ever, and /dev/zero never ends.
  auto read = read_whole_file(canonical.value(), kMaxTextFileBytes, kTooLargeText);
  if (!read) return fail(kPrefix + read.error());
  std::string text = std::move(read.value());
  if (!is_valid_utf8(text)) return fail(std::string(kPrefix) + kNotUtf8);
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
  if (Status whole = check_whole_text(fd, st); !whole) {
    ::close(fd);
    return fail(kPrefix + whole.error());
  }
  const uint64_t from = std::min(offset, chunk.size);
  const uint64_t want = std::min({length, kMaxTextChunk, chunk.size - from});
  auto bytes = read_fd_range(fd, from, want);
  // A write since the check may have put anything in the piece.
  const bool same = still_the_same(fd, st);
  ::close(fd);
  if (!bytes) return fail(kPrefix + bytes.error());
  if (!same) return fail(kPrefix + std::string(kChanged));
  chunk.bytes = std::move(bytes.value());
  return chunk;
}

}  // namespace wexa
