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
    if (static_cast<uint64_t>(got) > max_bytes - out.size())
      return fail(too_large ? too_large : "the file is larger than the limit");
    out.append(buf, static_cast<size_t>(got));
  }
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

Result<std::string> read_whole_file(const std::string& path, uint64_t max_bytes,
                                    const char* too_large) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(system_message(errno));
  struct stat st;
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
  if (::close(fd) != 0) return fail(system_message(errno));
  return ok_status();
}

}  // namespace wexa
