#pragma once
// The one state the native side keeps for the life of the process. The
// dispatcher hands it to the commands that declare it; the page never sends it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wexa {

// A live file watcher; it stops watching when destroyed.
class FileWatcherHandle {
 public:
  virtual ~FileWatcherHandle() = default;
};

struct WatchSlot {
  std::unique_ptr<FileWatcherHandle> watcher;
  std::optional<std::string> watched_path;
};

// What the program's own last `write_file` left on disk, so that the watcher
// can tell that write from another program's change made right after it.
struct OwnWrite {
  uint64_t dev = 0, ino = 0, size = 0;
  int64_t mtime_sec = 0, mtime_nsec = 0;
  bool known = false;
  bool operator==(const OwnWrite&) const = default;
};

struct OwnWriteCell {
  std::mutex mutex;
  OwnWrite value;
};

struct AppState {
  // Wall-clock milliseconds since the epoch; the watcher holds its own
  // reference, so the cell outlives any watcher thread.
  std::shared_ptr<std::atomic<uint64_t>> suppress_until_ms =
      std::make_shared<std::atomic<uint64_t>>(0);
  // The same deadline on the monotonic clock (steady-clock milliseconds).
  // The watcher measures against this one, so setting the wall clock back
  // cannot silence outside changes for hours.
  std::shared_ptr<std::atomic<uint64_t>> suppress_until_steady_ms =
      std::make_shared<std::atomic<uint64_t>>(0);

  // Written by `write_file`; the watcher holds its own reference.
  std::shared_ptr<OwnWriteCell> own_write = std::make_shared<OwnWriteCell>();

  std::mutex watch_mutex;
  WatchSlot watch;

  std::mutex pending_mutex;
  std::vector<std::string> pending_open;

  std::atomic<bool> exit_confirmed{false};
};

}  // namespace wexa
