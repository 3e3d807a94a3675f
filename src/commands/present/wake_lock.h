#pragma once
// Keeps the session from idling while a deck is presented. One process-wide
// slot holds the stop channel of the one keep-awake thread; the thread takes
// the idle inhibition, renews it every period and releases it when the
// channel's sending end is dropped.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace wexa {

class CommandTable;

// What keeps the session awake. Created, used and destroyed on the
// keep-awake thread only, so the inhibition is taken and released by the
// same thread.
class AwakeKeeper {
 public:
  virtual ~AwakeKeeper() = default;
  // Takes the inhibition when it is not held yet, and renews what renews.
  virtual void keep() = 0;
  // Gives up whatever `keep` took.
  virtual void release() = 0;
};

using KeeperFactory = std::function<std::unique_ptr<AwakeKeeper>()>;

// The receiving end's view of the stop channel: no message is ever sent, the
// sender only goes away.
class StopChannel {
 public:
  // Waits until the sending end is dropped or `limit` passes; answers
  // whether the sender is gone.
  bool wait_dropped(std::chrono::milliseconds limit);
  void drop();

 private:
  std::mutex mutex_;
  std::condition_variable dropped_cv_;
  bool dropped_ = false;
};

// How the worker waits between renewals; answers whether it should stop.
// Tests replace it to stand in for the passing of time.
using RenewalWait = std::function<bool(StopChannel&, std::chrono::milliseconds)>;

class WakeLock {
 public:
  static constexpr std::chrono::milliseconds kRenewal{30000};

  explicit WakeLock(KeeperFactory keeper, std::chrono::milliseconds period = kRenewal, RenewalWait wait = {});
  ~WakeLock();

  void set(bool active);
  bool held();

 private:
  class Sender;
  KeeperFactory keeper_;
  std::chrono::milliseconds period_;
  RenewalWait wait_;
  std::mutex mutex_;
  std::unique_ptr<Sender> slot_;
};

// The desktop's idle inhibitor on the session bus (the portal's Inhibit with
// the idle flag, else org.freedesktop.ScreenSaver), and on X11 a reset of the
// server's screen saver on every renewal. No bus or nothing answering is
// logged once per process and otherwise ignored.
std::unique_ptr<AwakeKeeper> make_session_keeper();

// The lock that `set_wake_lock` turns on and off.
WakeLock& process_wake_lock();

void register_wake_lock_commands(CommandTable& table);

}  // namespace wexa
