#include "commands/file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace wexa {

uint64_t steady_now_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

// One save by another program is several kernel events (truncate, write,
// write...). Reading the file's size after the first of them would report a
// half-written state and then report again; so reports wait until the name
// has been quiet for a moment, but never longer than the cap.
constexpr uint64_t kQuietMs = 50;
constexpr uint64_t kCapMs = 500;

constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_EXCL_UNLINK;

// The size and last-write time last reported; only the watcher's thread
// touches it.
struct LastSeen {
  std::optional<uint64_t> size;
  std::optional<struct timespec> modified;
};

class InotifyWatcher final : public FileWatcherHandle {
 public:
  InotifyWatcher(App& app, std::string path, std::string name, int inotify_fd, int stop_fd,
                 std::shared_ptr<std::atomic<uint64_t>> suppress_until,
                 std::shared_ptr<OwnWriteCell> own_write)
      : app_(app),
        path_(std::move(path)),
        name_(std::move(name)),
        inotify_fd_(inotify_fd),
        stop_fd_(stop_fd),
        suppress_until_(std::move(suppress_until)),
        own_write_(std::move(own_write)) {
    thread_ = std::thread([this] { run(); });
  }

  ~InotifyWatcher() override {
    const uint64_t one = 1;
    while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (thread_.joinable()) thread_.join();
    ::close(inotify_fd_);
    ::close(stop_fd_);
  }

 private:
  void broadcast(const char* event) {
    App* app = &app_;
    std::string name = event;
    app_.post_to_main([app, name] { app->emit_all(name, nullptr); });
  }

  // Steps after the quiet period: read the file's metadata and report the
  // change unless it is the one reported last.
  void report_change() {
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0) {
      broadcast("file-changed");
      return;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const struct timespec mtime = st.st_mtim;
    if (pending_is_own_ && is_own_write(st)) {
      // Our own save, still untouched: nothing to tell the page.
      last_seen_.size = size;
      last_seen_.modified = mtime;
      return;
    }
    if (last_seen_.size && last_seen_.modified && *last_seen_.size == size &&
        last_seen_.modified->tv_sec == mtime.tv_sec &&
        last_seen_.modified->tv_nsec == mtime.tv_nsec)
      return;
    last_seen_.size = size;
    last_seen_.modified = mtime;
    broadcast("file-changed");
  }

  // Inside the window of our own write a change may still be another
  // program's (a rename-over right after our save): it is told apart by
  // what the file is once the change has settled.
  bool inside_own_window_now() const { return steady_now_ms() < suppress_until_->load(); }

  bool is_own_write(const struct stat& st) const {
    const OwnWrite now{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                       static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                       true};
    std::lock_guard lock(own_write_->mutex);
    return own_write_->value.known && own_write_->value == now;
  }

  void run() {
    alignas(struct inotify_event) char buf[16 * 1024];
    bool pending = false;
    uint64_t quiet_at = 0, cap_at = 0;

    for (;;) {
      int timeout = -1;
      if (pending) {
        const uint64_t now = steady_now_ms(), due = std::min(quiet_at, cap_at);
        timeout = due > now ? static_cast<int>(due - now) : 0;
      }
      struct pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents) return;

      bool watch_gone = false, folder_gone = false;
      if (fds[1].revents & POLLIN) {
        for (;;) {
          const ssize_t got = ::read(inotify_fd_, buf, sizeof buf);
          if (got <= 0) break;  // EAGAIN: drained
          bool touched = false;
          for (char* p = buf; p < buf + got;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(p);
            p += sizeof(struct inotify_event) + ev->len;

            if (ev->mask & IN_Q_OVERFLOW) {
              // Events were lost; whatever they were, the page compares texts.
              if (!pending) {
                cap_at = steady_now_ms() + kCapMs;
                pending_is_own_ = false;
              }
              pending = true;
              touched = true;
              continue;
            }
            if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
              // The folder went away, moved or was unmounted: the deck is no
              // longer where the page believes it is.
              folder_gone = true;
              if (ev->mask & IN_IGNORED) watch_gone = true;
              continue;
            }
            if (ev->len == 0 || name_ != ev->name) continue;
            touched = true;

            if (ev->mask & IN_DELETE) {
              // What our own write left is gone; the removal says all there is.
              if (pending && !pending_is_own_) report_change();
              pending = false;
              broadcast("file-deleted");
            } else if (ev->mask & (IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM)) {
              // A report may be left out only when every change it gathers
              // came inside the window.
              const bool own_window = inside_own_window_now();
              if (!pending) {
                cap_at = steady_now_ms() + kCapMs;
                pending_is_own_ = own_window;
              } else if (!own_window) {
                pending_is_own_ = false;
              }
              pending = true;
            }
            // IN_ATTRIB (permissions, times) and IN_CLOSE_WRITE report
            // nothing, but they are part of a save still going on.
          }
          if (touched && pending) quiet_at = steady_now_ms() + kQuietMs;
        }
      } else if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        watch_gone = true;
      }

      if (pending) {
        const uint64_t now = steady_now_ms();
        if (watch_gone || now >= quiet_at || now >= cap_at) {
          pending = false;
          report_change();
        }
      }
      if (folder_gone && !folder_reported_) {
        folder_reported_ = true;
        broadcast("file-deleted");
      }
      if (watch_gone) {
        // Nothing more can arrive; wait only for the stop signal.
        struct pollfd stop = {stop_fd_, POLLIN, 0};
        while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
        }
        return;
      }
    }
  }

  App& app_;
  const std::string path_;
  const std::string name_;
  const int inotify_fd_;
  const int stop_fd_;
  const std::shared_ptr<std::atomic<uint64_t>> suppress_until_;
  const std::shared_ptr<OwnWriteCell> own_write_;
  LastSeen last_seen_;
  // Whether the changes gathered for the next report all came inside the
  // window of our own write; only the watcher's thread touches it.
  bool pending_is_own_ = false;
  bool folder_reported_ = false;
  std::thread thread_;  // last: starts after every member above exists
};

}  // namespace

Result<std::unique_ptr<FileWatcherHandle>> start_file_watcher(
    App& app, const std::string& canonical_path,
    std::shared_ptr<std::atomic<uint64_t>> suppress_until,
    std::shared_ptr<OwnWriteCell> own_write) {
  const size_t slash = canonical_path.rfind('/');
  std::string folder = slash == std::string::npos || slash == 0 ? std::string("/")
                                                                 : canonical_path.substr(0, slash);
  std::string name = slash == std::string::npos ? canonical_path : canonical_path.substr(slash + 1);

  const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return fail(std::strerror(errno));
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    const int err = errno;
    ::close(inotify_fd);
    return fail(std::strerror(err));
  }
  if (::inotify_add_watch(inotify_fd, folder.c_str(), kWatchMask) < 0) {
    const int err = errno;
    ::close(inotify_fd);
    ::close(stop_fd);
    if (err == ENOSPC) return fail("The limit of watched folders has been reached");
    return fail(std::strerror(err));
  }
  std::unique_ptr<FileWatcherHandle> watcher = std::make_unique<InotifyWatcher>(
      app, canonical_path, std::move(name), inotify_fd, stop_fd, std::move(suppress_until),
      std::move(own_write));
  return watcher;
}

}  // namespace wexa
