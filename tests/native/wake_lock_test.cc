/*
 * Tests that a wake lock takes an inhibition on a worker thread, renews it and gives it back, and
 * that the command in front of it answers null. The first tests give the lock keepers that only
 * write to a journal. The later ones use a bus daemon started for the test, on which a fake
 * desktop answers and journals the calls. Workers act on their own threads, so a test waits for
 * journal entries before it goes on or counts them.
 */
#include "commands/present/wake_lock.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include "call_command.h"
#include "commands/registry.h"
#include "fake_app.h"
#include "lib/dispatcher.h"
#include "test_files.h"

namespace wexa {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;  // generous: the machine may be busy

// Waits on a shared log of events until `ready` holds.
class Journal {
 public:
  void add(std::string entry) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    changed_.notify_all();
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  bool wait(const std::function<bool(const std::vector<std::string>&)>& ready) {
    std::unique_lock lock(mutex_);
    // The predicate runs with the mutex held, so it must not call back into this Journal, or it
    // would deadlock. The result is false if it still doesn't hold after kPatience.
    return changed_.wait_for(lock, kPatience, [&] { return ready(entries_); });
  }
  bool wait_count(const std::string& entry, size_t n) {
    return wait([&](const auto& all) { return size_t(std::count(all.begin(), all.end(), entry)) >= n; });
  }
  size_t count(const std::string& entry) {
    auto all = entries();
    return std::count(all.begin(), all.end(), entry);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// Records what the workers ask of their keepers, numbering each keeper. The
// journal is shared with the keepers, which may outlive a failed test.
struct Recorder {
  // Declared before journal, which refers to the object this pointer owns; members are built in
  // that order.
  std::shared_ptr<Journal> log = std::make_shared<Journal>();
  Journal& journal = *log;
  std::shared_ptr<std::atomic<int>> made = std::make_shared<std::atomic<int>>(0);
  KeeperFactory factory() {
    // The two pointers are captured by value and this is not, so a keeper still held by a worker
    // has a live journal and counter after the Recorder is gone.
    return [log = log, made = made] {
      struct Keeper : AwakeKeeper {
        std::shared_ptr<Journal> j;
        std::string id;
        Keeper(std::shared_ptr<Journal> j, int n) : j(std::move(j)), id(std::to_string(n)) {}
        void keep() override { j->add("keep " + id); }
        void release() override { j->add("release " + id); }
      };
      return std::make_unique<Keeper>(log, ++*made);
    };
  }
  // How many entries begin with `what` ("keep", "release"), counting each
  // keeper once.
  static size_t keepers_that(const std::vector<std::string>& entries, const std::string& what) {
    // A set, because a keeper renews: "keep 1", "keep 1", "keep 2" are two keepers that kept, not
    // three.
    std::set<std::string> ids;
    for (const auto& e : entries)
      if (e.rfind(what + " ", 0) == 0) ids.insert(e.substr(what.size() + 1));
    return ids.size();
  }
  size_t keepers_that(const std::string& what) { return keepers_that(journal.entries(), what); }
  // Waits until `ready` holds for the numbers of keepers that kept and released.
  bool wait_until(const std::function<bool(size_t kept, size_t released)>& ready) {
    // Counts over the entries the journal hands in, since the non-static overload would lock the
    // journal again.
    return journal.wait([&](const auto& all) { return ready(keepers_that(all, "keep"), keepers_that(all, "release")); });
  }
};

TEST(WakeLock, OneWorkerPerHold) {
  struct Case {
    const char* name;
    std::vector<bool> calls;
    size_t workers;
    size_t released;
    bool held;
  };
  // An on while a worker holds starts no second worker, and an off lets the current one go. So
  // "on, off, on" needs two: keeper 1 has released, keeper 2 still holds.
  const Case cases[] = {
      {"on, on", {true, true}, 1, 0, true},
      {"off with nothing running", {false}, 0, 0, false},
      {"off, off", {false, false}, 0, 0, false},
      {"on, off", {true, false}, 1, 1, false},
      {"on, off, on", {true, false, true}, 2, 1, true},
      {"on, off, off", {true, false, false}, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    {
      // A period of an hour: every release below comes from the drop.
      WakeLock lock(r.factory(), 1h);
      for (bool on : c.calls) lock.set(on);
      EXPECT_EQ(lock.held(), c.held);
      // The keepers act on other threads, so the counts are waited for. The checks that follow
      // demand exact numbers, which would show a worker or a release too many.
      ASSERT_TRUE(r.wait_until([&](size_t kept, size_t released) { return kept >= c.workers && released >= c.released; }));
      EXPECT_EQ(size_t(*r.made), c.workers);
      EXPECT_EQ(r.keepers_that("release"), c.released);
    }
    // Dropping the lock lets the holding worker go too.
    if (c.workers > 0) {
      // The lock is gone by now, but a release may still be on its way. With "on, off, on" the
      // count has to rise from 1 to 2.
      ASSERT_TRUE(r.wait_until([&](size_t, size_t released) { return released == c.workers; }));
    }
  }
}

TEST(WakeLock, RenewsEveryPeriodUntilDropped) {
  Recorder r;
  std::vector<std::chrono::milliseconds> asked;
  std::mutex asked_mutex;
  // Four waits run out, as after 30, 60, 90 and 120 s; the fifth waits for
  // the drop.
  RenewalWait wait = [&](StopChannel& channel, std::chrono::milliseconds limit) {
    size_t n;
    {
      std::lock_guard lock(asked_mutex);
      asked.push_back(limit);
      n = asked.size();
    }
    // False means the period ran out and makes the worker keep again; true means the channel was
    // dropped and makes it release. One keep at the start and four renewals give five.
    if (n <= 4) return false;
    return channel.wait_dropped(kPatience * 3);
  };
  WakeLock lock(r.factory(), WakeLock::kRenewal, wait);
  lock.set(true);
  ASSERT_TRUE(r.journal.wait_count("keep 1", 5));
  lock.set(false);
  ASSERT_TRUE(r.journal.wait_count("release 1", 1));
  EXPECT_EQ(r.journal.count("keep 1"), 5u);
  std::lock_guard guard(asked_mutex);
  EXPECT_EQ(asked, std::vector<std::chrono::milliseconds>(5, 30000ms));
}

// --- against a session bus of the test's own --------------------------------

// A dbus-daemon on a socket in a temporary folder, with no services to start.
class PrivateBus {
 public:
  PrivateBus() {
    dir_ = testing::make_temp_dir("wexa-bus").string();
    const std::string config = dir_ + "/bus.conf";
    // With unix:dir the daemon chooses a socket name in the folder, which is why the address has
    // to be read from its output. The policy lets clients own names and call each other.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir_
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>";
    // --nofork keeps the daemon in the process that pid_ names, so the destructor can stop it;
    // --print-address=1 writes the address to standard output, the pipe read below.
    const char* argv[] = {"dbus-daemon", "--nofork", "--print-address=1", "--config-file", config.c_str(), nullptr};
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  &pid_, nullptr, &out, nullptr, &error)) {
      failure_ = error ? error->message : "cannot start dbus-daemon";
      g_clear_error(&error);
      return;
    }
    // Reading blocks until the daemon prints its address, so no separate wait for start-up is
    // needed. If it exits first, the read returns 0 and the line stays empty, which counts as a
    // failure.
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    ::close(out);
    address_ = line;
    if (address_.empty()) failure_ = "dbus-daemon printed no address";
  }
  ~PrivateBus() {
    // pid_ stays 0 when the daemon didn't start, and kill() with 0 would signal the test's whole
    // process group.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& address() const { return address_; }
  const std::string& failure() const { return failure_; }

 private:
  std::string dir_, address_, failure_;
  GPid pid_ = 0;
};

// Stands in for the desktop: the screen saver's Inhibit/UnInhibit and,
// when asked, the portal's Inhibit with its request's Close. Every call is
// journalled with the caller's connection.
class FakeDesktop {
 public:
  FakeDesktop(const std::string& address, bool screensaver, bool portal)
      : address_(address), screensaver_(screensaver), portal_(portal) {
    // Started in the body, when every member is built: serve() uses the mutex, the flags and the
    // loop, which are declared after thread_.
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    started_.wait_for(lock, kPatience, [this] { return up_; });
  }
  ~FakeDesktop() {
    // The loop has to end before the join, or the thread would never return. serve() closes the
    // connection itself before the members go away.
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  Journal journal;
  // up_ says that setup is over, ok_ that it worked. serve() sets up_ even on failure, so the
  // constructor doesn't sit out its whole wait.
  bool up() {
    std::lock_guard lock(mutex_);
    return up_ && ok_;
  }

 private:
  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* iface,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<FakeDesktop*>(data);
    const std::string who = sender ? sender : "?";
    const std::string m = method;
    // Both interfaces have an Inhibit, so the interface is compared here and the later branch
    // takes the portal's.
    if (m == "Inhibit" && std::string(iface) == "org.freedesktop.ScreenSaver") {
      const guint32 cookie = ++self->cookie_;
      self->journal.add("screensaver Inhibit " + std::to_string(cookie) + " from " + who);
      g_dbus_method_invocation_return_value(call, g_variant_new("(u)", cookie));
    } else if (m == "UnInhibit") {
      guint32 cookie = 0;
      g_variant_get(params, "(u)", &cookie);
      self->journal.add("screensaver UnInhibit " + std::to_string(cookie) + " from " + who);
      g_dbus_method_invocation_return_value(call, nullptr);
    } else if (m == "Inhibit") {
      guint32 flags = 0;
      g_variant_get(params, "(&su@a{sv})", nullptr, &flags, nullptr);
      self->journal.add("portal Inhibit flags " + std::to_string(flags) + " from " + who);
      // This path is one that serve() registers, so the caller's Close on it reaches this function
      // too.
      g_dbus_method_invocation_return_value(call, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1/t"));
    } else if (m == "Close") {
      self->journal.add(std::string("portal Close ") + path + " from " + who);
      g_dbus_method_invocation_return_value(call, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", "no");
    }
  }

  bool own(GDBusConnection* bus, const char* name) {
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!r) return false;
    g_variant_unref(r);
    return true;
  }

  bool offer(GDBusConnection* bus, const char* xml, const char* path) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    if (!node) return false;
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    guint id = g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    return id != 0;
  }

  void serve() {
    GMainContext* context = g_main_context_new();
    // Pushed before the connection is made and the objects are registered, so that their calls are
    // delivered to the loop on this thread.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool ok = bus != nullptr;
    if (ok && screensaver_) {
      // The object comes before the name: a client that sees the name owned can call at once and
      // must find something there.
      ok = offer(bus,
                 "<node><interface name='org.freedesktop.ScreenSaver'>"
                 "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                 "<arg type='u' direction='out'/></method>"
                 "<method name='UnInhibit'><arg type='u' direction='in'/></method></interface></node>",
                 "/org/freedesktop/ScreenSaver") &&
           own(bus, "org.freedesktop.ScreenSaver");
    }
    if (ok && portal_) {
      ok = offer(bus,
                 "<node><interface name='org.freedesktop.portal.Inhibit'>"
                 "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
                 "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method></interface></node>",
                 "/org/freedesktop/portal/desktop") &&
           offer(bus,
                 "<node><interface name='org.freedesktop.portal.Request'><method name='Close'/></interface></node>",
                 "/org/freedesktop/portal/desktop/request/1/t") &&
           own(bus, "org.freedesktop.portal.Desktop");
    }
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      up_ = true;
      ok_ = ok;
    }
    started_.notify_all();
    g_main_loop_run(loop_);
    if (bus) {
      // Closing gives up the names, so the next desktop on the same bus can own them.
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string address_;
  bool screensaver_, portal_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable started_;
  bool up_ = false, ok_ = false;
  GMainLoop* loop_ = nullptr;
  std::atomic<guint32> cookie_{0};
};

// The session keeper with every call it gets noted by thread.
struct ThreadNotes {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  KeeperFactory factory() {
    // Unlike Recorder, this captures a plain pointer, so the ThreadNotes has to outlive every
    // keeper it made. Creation is noted as well, because the real keeper is made then.
    return [this] {
      note();
      struct Keeper : AwakeKeeper {
        ThreadNotes& notes;
        std::unique_ptr<AwakeKeeper> real = make_session_keeper();
        explicit Keeper(ThreadNotes& n) : notes(n) {}
        void keep() override {
          notes.note();
          real->keep();
        }
        void release() override {
          notes.note();
          real->release();
        }
      };
      return std::make_unique<Keeper>(*this);
    };
  }
  void note() {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
};

class SessionBusWakeLock : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, so no test runs against the user's own bus.
    if (!bus_.failure().empty()) GTEST_FAIL() << "private session bus: " << bus_.failure();
    // The environment is shared by the whole process, so the old values are kept for TearDown.
    // getenv gives null for an unset variable, and a string can't be built from null.
    old_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    // The X screen saver is not what these tests look at.
    old_display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::unsetenv("DISPLAY");
  }
  void TearDown() override {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1);
    if (!old_display_.empty()) ::setenv("DISPLAY", old_display_.c_str(), 1);
  }
  PrivateBus bus_;
  std::string old_, old_display_;
};

// "screensaver Inhibit 1 from :1.7" -> ":1.7"
std::string caller(const std::string& entry) { return entry.substr(entry.rfind(' ') + 1); }

TEST_F(SessionBusWakeLock, TakesAndGivesBackTheInhibitionFromOneThread) {
  struct Case {
    const char* name;
    bool screensaver, portal;
    std::string take, give;  // the journal entries, without " from <caller>"
  };
  // With both offered, the portal is used and the screen saver gets no call, which the exact count
  // of two entries shows. Cookies start at 1 because each case has a new desktop.
  const Case cases[] = {
      {"screen saver only", true, false, "screensaver Inhibit 1", "screensaver UnInhibit 1"},
      {"portal first", true, true, "portal Inhibit flags 8", "portal Close /org/freedesktop/portal/desktop/request/1/t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop(bus_.address(), c.screensaver, c.portal);
    ASSERT_TRUE(desktop.up());
    ThreadNotes notes;
    {
      WakeLock lock(notes.factory(), 1h);
      lock.set(true);
      // The first inhibition has to be there before the off, or the worker might be let go before
      // it has taken anything. The second on must add no entry.
      ASSERT_TRUE(desktop.journal.wait([&](const auto& all) { return !all.empty(); }));
      lock.set(true);
      lock.set(false);
      ASSERT_TRUE(desktop.journal.wait([](const auto& all) { return all.size() >= 2; }));
    }
    auto all = desktop.journal.entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].substr(0, all[0].rfind(" from ")), c.take);
    EXPECT_EQ(all[1].substr(0, all[1].rfind(" from ")), c.give);
    // The desktop ties an inhibition to its caller's connection.
    EXPECT_EQ(caller(all[0]), caller(all[1]));
    std::lock_guard guard(notes.mutex);
    // Making, keeping and releasing happened on one thread, and the next line shows that it is not
    // the test's.
    EXPECT_EQ(notes.threads.size(), 1u);
    EXPECT_EQ(notes.threads.count(std::this_thread::get_id()), 0u);
  }
}

TEST_F(SessionBusWakeLock, TheCommandAnswersNullWithOrWithoutAnInhibitor) {
  CommandTable table;
  register_all_commands(table);
  testing::FakeApp app;
  AppState state;
  CommandContext ctx{app, state};
  auto set = [&](bool on) { return testing::call_command(table, ctx, "set_wake_lock", {{"active", on}}); };

  // Nothing answers on the bus: not an error.
  for (bool on : {true, false}) {
    auto answer = set(on);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), Json(nullptr));
  }

  FakeDesktop desktop(bus_.address(), true, false);
  ASSERT_TRUE(desktop.up());
  ASSERT_TRUE(set(true).ok());
  ASSERT_TRUE(desktop.journal.wait([](const auto& all) { return !all.empty(); }));
  ASSERT_TRUE(set(false).ok());
  // The worker of the first round may still have been connecting when the
  // desktop came up, so there may be two rounds; each gives back its own.
  auto paired = [](const std::vector<std::string>& all) {
    size_t taken = 0, given = 0;
    for (const auto& e : all) {
      if (e.rfind("screensaver Inhibit ", 0) == 0) ++taken;
      if (e.rfind("screensaver UnInhibit ", 0) == 0) ++given;
    }
    // Without the lower bound an empty journal would pass, as 0 equals 0.
    return taken >= 1 && taken == given;
  };
  ASSERT_TRUE(desktop.journal.wait(paired));
  auto all = desktop.journal.entries();
  // Each take must be followed by a give with its own cookie: "screensaver Inhibit 2" needs
  // "screensaver UnInhibit 2" further down. Equal totals alone would not show that.
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string entry = all[i].substr(0, all[i].rfind(" from "));
    if (entry.rfind("screensaver Inhibit ", 0) != 0) continue;
    const std::string give = "screensaver UnInhibit " + entry.substr(std::string("screensaver Inhibit ").size());
    bool found = false;
    for (size_t j = i + 1; j < all.size(); ++j) found = found || all[j].substr(0, all[j].rfind(" from ")) == give;
    EXPECT_TRUE(found) << entry << " is given back";
  }

  // The number 1 is not taken for true: the command refuses it and names the type it wants.
  auto wrong = testing::call_command(table, ctx, "set_wake_lock", {{"active", 1}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().find("a boolean"), std::string::npos) << wrong.error();
}

}  // namespace
}  // namespace wexa
