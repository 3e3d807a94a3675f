/*
 * Holds off session idling from a detached worker thread that owns its keeper. Turning the lock on
 * starts the worker and stores a Sender in the slot; the worker calls keep, waits one period and
 * repeats. Turning it off destroys the Sender, which drops the StopChannel, so the worker wakes,
 * releases and ends without being joined. The session keeper asks the portal first and the screen
 * saver service second, and resets the X server's timer on every pass.
 */
#include "commands/present/wake_lock.h"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

#include "lib/dispatcher.h"

namespace wexa {

bool StopChannel::wait_dropped(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The flag is tested under the mutex before sleeping, so a drop that came before the wait is not
  // missed and a spurious wake-up does not end it. False means the whole period passed and a
  // renewal is due.
  return dropped_cv_.wait_for(lock, limit, [this] { return dropped_; });
}

void StopChannel::drop() {
  {
    std::lock_guard lock(mutex_);
    dropped_ = true;
  }
  dropped_cv_.notify_all();
}

// The sending end: dropping it is the only signal the worker ever gets.
class WakeLock::Sender {
 public:
  explicit Sender(std::shared_ptr<StopChannel> channel) : channel_(std::move(channel)) {}
  ~Sender() { channel_->drop(); }

 private:
  // The worker holds the other reference, so the channel outlives whichever end goes first.
  std::shared_ptr<StopChannel> channel_;
};

WakeLock::WakeLock(KeeperFactory keeper, std::chrono::milliseconds period, RenewalWait wait)
    : keeper_(std::move(keeper)), period_(period), wait_(std::move(wait)) {
  if (!wait_) wait_ = [](StopChannel& channel, std::chrono::milliseconds limit) { return channel.wait_dropped(limit); };
}

// Signals the worker but does not wait for it, so the release may still be under way when this
// returns.
WakeLock::~WakeLock() { set(false); }

bool WakeLock::held() {
  std::lock_guard lock(mutex_);
  return slot_ != nullptr;
}

void WakeLock::set(bool active) {
  std::lock_guard lock(mutex_);
  if (!active) {
    slot_.reset();
    return;
  }
  // Turning on twice keeps the running worker, so one turn-off is enough to end it.
  if (slot_) return;
  auto channel = std::make_shared<StopChannel>();
  auto sender = std::make_unique<Sender>(channel);
  // The worker owns copies of all it uses: an old worker may still be
  // finishing after a newer one started, or after this lock is gone.
  auto worker = [channel, keeper = keeper_, period = period_, wait = wait_] {
    // The factory may answer null; the worker then only waits for the stop signal.
    std::unique_ptr<AwakeKeeper> k = keeper();
    for (;;) {
      // Keeping comes before the first wait, so the inhibition is requested at once and not after
      // a full period.
      if (k) k->keep();
      if (wait(*channel, period)) break;
    }
    if (k) k->release();
  };
  try {
    std::thread(std::move(worker)).detach();
  } catch (const std::system_error& e) {
    // Nothing holds the display awake; the page still gets its answer.
    std::cerr << "[wake-lock] could not start the keep-awake thread: " << e.what() << std::endl;
    return;
  }
  // The slot is filled only after the thread has started. On a failed start the sender is
  // destroyed, held() stays false and the next set(true) tries again.
  slot_ = std::move(sender);
}

namespace {

// Limits each bus call. A renewal that tries both services can take about 10 s, and a stop signal
// given meanwhile is noticed only afterwards.
constexpr int kCallTimeoutMs = 5000;
constexpr guint32 kPortalInhibitIdle = 8;
constexpr const char* kReason = "Presenting a slide deck";

std::atomic<bool> g_logged_unavailable{false};

void log_unavailable_once(const std::string& why) {
  // The exchange answers the earlier value, so just one thread logs even when an old and a new
  // worker overlap.
  if (g_logged_unavailable.exchange(true)) return;
  std::cerr << "[wake-lock] the session may idle while presenting: " << why << std::endl;
}

// The session's own bus only: a bus started just for this (as D-Bus's
// autolaunch would) has no inhibitor on it and would outlive the program.
std::string session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    gchar* socket = g_build_filename(runtime, "bus", nullptr);
    std::string found;
    if (g_file_test(socket, G_FILE_TEST_EXISTS)) {
      // Characters such as a comma or semicolon have a meaning in a bus address and must be
      // escaped. A runtime folder of /run/user/1000 gives unix:path=/run/user/1000/bus.
      gchar* escaped = g_dbus_address_escape_value(socket);
      found = std::string("unix:path=") + escaped;
      g_free(escaped);
    }
    g_free(socket);
    return found;
  }
  return "";
}

std::string take_message(GError*& error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  // The text is copied before the error is freed. Clearing also nulls the caller's pointer, so
  // clearing it again does nothing.
  g_clear_error(&error);
  return text;
}

class SessionKeeper final : public AwakeKeeper {
 public:
  ~SessionKeeper() override { release(); }

  void keep() override {
    // A failed connection is remembered and not tried again by this keeper. A refused inhibition
    // leaves held_ at Nothing, so it is asked for again on the next renewal.
    if (!bus_ && !bus_failed_) connect();
    if (bus_ && held_ == Held::Nothing) inhibit();
    reset_x_screen_saver();
  }

  void release() override {
    // The inhibition is given back before the connection closes, since the call needs the bus.
    // Every state is reset afterwards, so the destructor can call this again after the worker
    // already has.
    if (held_ == Held::Portal) {
      call(portal_handle_.c_str(), "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Close",
           nullptr, nullptr);
    } else if (held_ == Held::ScreenSaver) {
      call("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "org.freedesktop.ScreenSaver",
           "UnInhibit", g_variant_new("(u)", cookie_), nullptr);
    }
    held_ = Held::Nothing;
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
      bus_ = nullptr;
    }
    if (x_) {
      xcb_disconnect(x_);
      x_ = nullptr;
    }
  }

 private:
  enum class Held { Nothing, Portal, ScreenSaver };

  // A connection of this thread's own: the desktop ties an inhibition to the
  // connection that asked for it, so it also ends if the process dies.
  void connect() {
    const std::string address = session_bus_address();
    if (address.empty()) {
      bus_failed_ = true;
      log_unavailable_once("no session bus");
      return;
    }
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      bus_failed_ = true;
      log_unavailable_once("cannot reach the session bus (" + take_message(error, "no connection") + ")");
      return;
    }
    // Losing the bus must not end the whole program, which exit-on-close would do.
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
  }

  GVariant* call(const char* path, const char* name, const char* interface, const char* method, GVariant* args,
                 std::string* error_text) {
    if (!bus_) return nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, name, path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply && error_text) *error_text = take_message(error, "no answer");
    g_clear_error(&error);
    return reply;
  }

  void inhibit() {
    std::string portal_error, screensaver_error;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(kReason));
    // Building the arguments also ends the options builder, so it needs no clearing of its own.
    if (GVariant* reply = call("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Desktop",
                               "org.freedesktop.portal.Inhibit", "Inhibit",
                               g_variant_new("(sua{sv})", "", kPortalInhibitIdle, &options), &portal_error)) {
      const gchar* handle = nullptr;
      // The type is checked first because unpacking a reply of another shape is an error in GLib.
      // The handle points into the reply, so it is copied before the reply is released.
      if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)"))) g_variant_get(reply, "(&o)", &handle);
      if (handle) {
        portal_handle_ = handle;
        held_ = Held::Portal;
      }
      g_variant_unref(reply);
      // A reply without a usable handle falls through to the screen saver service.
      if (held_ == Held::Portal) return;
    }
    if (GVariant* reply = call("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                               "org.freedesktop.ScreenSaver", "Inhibit", g_variant_new("(ss)", "Wexa", kReason),
                               &screensaver_error)) {
      if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) {
        // The cookie identifies this inhibition and is handed back in UnInhibit.
        g_variant_get(reply, "(u)", &cookie_);
        held_ = Held::ScreenSaver;
      }
      g_variant_unref(reply);
      if (held_ == Held::ScreenSaver) return;
    }
    log_unavailable_once("no idle inhibitor answered (portal: " + portal_error +
                         "; screen saver: " + screensaver_error + ")");
  }

  // The X server blanks on its own timer, whatever the desktop says.
  void reset_x_screen_saver() {
    if (!x_ && !x_failed_) {
      const char* display = std::getenv("DISPLAY");
      if (!display || !*display) {
        x_failed_ = true;
        return;
      }
      x_ = xcb_connect(display, nullptr);
      if (xcb_connection_has_error(x_)) {
        // xcb_connect answers an object even on failure, and that object still has to be freed by
        // disconnecting.
        xcb_disconnect(x_);
        x_ = nullptr;
        x_failed_ = true;
        return;
      }
    }
    if (!x_) return;
    xcb_force_screen_saver(x_, XCB_SCREEN_SAVER_RESET);
    // Requests are buffered and no reply is awaited here, so without the flush the reset could
    // stay unsent.
    xcb_flush(x_);
  }

  GDBusConnection* bus_ = nullptr;
  bool bus_failed_ = false;
  // Anything but Nothing means bus_ is open and that portal_handle_ or cookie_, whichever matches,
  // is filled.
  Held held_ = Held::Nothing;
  std::string portal_handle_;
  guint32 cookie_ = 0;
  xcb_connection_t* x_ = nullptr;
  bool x_failed_ = false;
};

}  // namespace

std::unique_ptr<AwakeKeeper> make_session_keeper() { return std::make_unique<SessionKeeper>(); }

WakeLock& process_wake_lock() {
  // Never destroyed: a worker may outlive every caller, and the process
  // ends with it.
  static auto* lock = new WakeLock(make_session_keeper);
  return *lock;
}

void register_wake_lock_commands(CommandTable& table) {
  table.sync("set_wake_lock", {{"active", ArgKind::Flag}}, [](const Args& args, CommandContext&) -> Result<Json> {
    // Only starts or signals the worker, so the command does not wait for the bus, and null does
    // not tell whether an inhibition was obtained.
    process_wake_lock().set(args.flag(0));
    return Json(nullptr);
  });
}

}  // namespace wexa
