/*
 * Wraps the POSIX calls for opening, reading, comparing and writing files so that short transfers
 * and EINTR are handled in one place. The two openers check the type with fstat on the descriptor
 * they already hold, so the answer is about the file that will be read, not about whatever the
 * name points to later. The comparisons and read_fd_range work by offset through pread, while
 * read_fd_all and write_fd_all go on from the descriptor's current position.
 */
#include "commands/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wexa {

std::string system_message(int err) { return std::strerror(err); }

Result<int> open_regular_for_reading(const std::string& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(system_message(errno));
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    // Kept aside because the close below may overwrite errno.
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  }
  if (err != 0) {
    ::close(fd);
    return fail(system_message(err));
  }
  // Non-blocking mode was needed only for the open, where a FIFO could hang; callers get a
  // descriptor in ordinary mode, and it is theirs to close.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<std::string> read_fd_all(int fd, uint64_t max_bytes, const char* too_large) {
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (got == 0) return out;
    // out never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 10 and 8 bytes
    // held, a read of 2 is taken and a read of 3 fails before it is appended.
    if (static_cast<uint64_t>(got) > max_bytes - out.size())
      return fail(too_large ? too_large : "the file is larger than the limit");
    out.append(buf, static_cast<size_t>(got));
  }
}

namespace {

constexpr size_t kCompareBlock = 256 * 1024;

// Up to `size` bytes at `offset`, fewer only at the end of the file.
ssize_t pread_full(int fd, char* buf, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, buf + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // pread may return less than asked before the end, so only a zero stops the loop early; the
    // callers rely on this when they compare counts block by block.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

bool fds_hold_same_bytes(int a, int b) {
  struct stat sa, sb;
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  std::string buf_a(kCompareBlock, '\0'), buf_b(kCompareBlock, '\0');
  for (off_t at = 0;;) {
    const ssize_t got_a = pread_full(a, buf_a.data(), kCompareBlock, at);
    const ssize_t got_b = pread_full(b, buf_b.data(), kCompareBlock, at);
    // A file that changed length meanwhile differs too.
    if (got_a < 0 || got_b < 0 || got_a != got_b) return false;
    // Both counts are equal here, so zero means the two files ended together with no difference
    // found.
    if (got_a == 0) return true;
    if (std::memcmp(buf_a.data(), buf_b.data(), static_cast<size_t>(got_a)) != 0) return false;
    at += got_a;
  }
}

bool fd_holds_bytes(int fd, std::string_view bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) != bytes.size()) return false;
  std::string buf(kCompareBlock, '\0');
  size_t at = 0;
  for (;;) {
    const ssize_t got = pread_full(fd, buf.data(), kCompareBlock, static_cast<off_t>(at));
    // at never passes bytes.size(), so the subtraction cannot wrap; a file that grew after the
    // fstat is caught here, before memcmp could read past bytes.
    if (got < 0 || static_cast<size_t>(got) > bytes.size() - at) return false;
    if (got == 0) return at == bytes.size();
    if (std::memcmp(buf.data(), bytes.data() + at, static_cast<size_t>(got)) != 0) return false;
    at += static_cast<size_t>(got);
  }
}

Result<std::string> read_fd_range(int fd, uint64_t offset, uint64_t length) {
  // The whole length is allocated up front, so the caller must keep it within reason; the resize
  // below drops the part the file did not fill.
  std::string bytes(length, '\0');
  uint64_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_message(errno));
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Status write_fd_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t put = ::write(fd, p, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    p += put;
    left -= static_cast<size_t>(put);
  }
  return ok_status();
}

Result<int> open_bounded_regular(const std::string& path, struct stat& st, uint64_t max_bytes,
                                 const char* too_large) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(system_message(errno));
  std::string error;
  if (::fstat(fd, &st) != 0) error = system_message(errno);
  else if (S_ISDIR(st.st_mode)) error = system_message(EISDIR);
  else if (!S_ISREG(st.st_mode)) error = "not a regular file";
  else if (static_cast<uint64_t>(st.st_size) > max_bytes)
    error = too_large ? too_large : "the file is larger than the limit";
  if (!error.empty()) {
    ::close(fd);
    return fail(error);
  }
  return fd;
}

Result<std::string> read_whole_file(const std::string& path, uint64_t max_bytes,
                                    const char* too_large) {
  struct stat st;
  auto opened = open_bounded_regular(path, st, max_bytes, too_large);
  if (!opened) return std::move(opened).take_error();
  const int fd = opened.value();
  // The file may grow after its size was read; the limit holds all the same.
  auto read = read_fd_all(fd, max_bytes, too_large);
  ::close(fd);
  return read;
}

Status write_whole_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(system_message(errno));
  if (auto written = write_fd_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  // close can be the first call to report a failed write, as on a network file system, so its
  // result counts too.
  if (::close(fd) != 0) return fail(system_message(errno));
  return ok_status();
}

}  // namespace wexa
