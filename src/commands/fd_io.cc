#include "commands/fd_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wexa {

std::string system_message(int err) { return std::strerror(err); }

Result<std::string> read_fd_all(int fd) {
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (got == 0) return out;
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

}  // namespace wexa
