#include "lib/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "commands/registry.h"
#include "fake_app.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;

// Far beyond anything a busy machine needs; only a fault reaches it.
constexpr auto kPatience = 60s;

// Bodies block on it until the test opens it, or until their runner asks
// them to stop. It also counts the bodies inside it.
class Gate {
 public:
  // Blocks until opened or `stop` is requested; true when opened.
  bool pass(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    ++inside_;
    most_inside_ = std::max(most_inside_, inside_);
    changed_.notify_all();
    bool opened = changed_.wait(lock, stop, [this] { return open_; });
    --inside_;
    changed_.notify_all();
    return opened;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `n` bodies are inside at once.
  bool wait_inside(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return inside_ >= n; });
  }
  int inside() {
    std::lock_guard lock(mutex_);
    return inside_;
  }
  int most_inside() {
    std::lock_guard lock(mutex_);
    return most_inside_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ = false;
  int inside_ = 0;
  int most_inside_ = 0;
};

// Counts events and lets the test wait for a number of them.
class Counter {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Waits until the fake app holds `n` posted answers, then runs them.
bool drain_answers(FakeApp& app, size_t n) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    {
      std::lock_guard lock(app.posted_mutex);
      if (app.posted.size() >= n) break;
    }
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  app.drain();
  return true;
}

TEST(CommandTable, EveryCommandThatMakesHttpRequestsRunsOnTheNetworkRunner) {
  CommandTable table;
  register_all_commands(table);
  std::set<std::string> network;
  for (const auto& name : table.names()) {
    if (table.find(name)->mode == Mode::Network) network.insert(name);
  }
  EXPECT_EQ(network, (std::set<std::string>{"check_update", "download_and_cache_font", "fetch_url_b64",
                                            "fetch_url_text", "install_update"}));
}

// A dispatcher with the program's two pools, a network command that blocks
// on a gate and an ordinary one that answers at once.
struct Pools {
  Gate gate;
  Counter network_started;
  CommandTable table;
  FakeApp app;
  AppState state;
  WorkerPool workers{kWorkerThreads};
  WorkerPool network{kNetworkThreads};
  Dispatcher dispatcher{table, app, state, workers, network};
  std::vector<std::optional<Result<Json>>> answers;

  Pools() {
    table.network("hang", {}, [this](const Args&, CommandContext& ctx) -> Result<Json> {
      network_started.add();
      if (!gate.pass(ctx.stop)) return fail("stopped");
      return Json("fetched");
    });
    table.async("read", {}, [](const Args&, CommandContext&) -> Result<Json> { return Json("read"); });
  }
  ~Pools() {
    gate.open();
    network.shutdown();
  }
  // The index of the call's answer in `answers`.
  size_t call(const std::string& name) {
    answers.emplace_back();
    const size_t at = answers.size() - 1;
    const Json args = Json::object();
    dispatcher.call(name, &args, [this, at](Result<Json> r) { answers[at].emplace(std::move(r)); });
    return at;
  }
};

TEST(NetworkRunner, HangingFetchesNeverStallOrdinaryCommands) {
  Pools p;
  // More hanging requests than the whole worker pool has threads.
  const size_t hanging = kWorkerThreads + kNetworkThreads;
  for (size_t i = 0; i < hanging; ++i) p.call("hang");
  ASSERT_TRUE(p.gate.wait_inside(kNetworkThreads));

  const size_t read = p.call("read");
  ASSERT_TRUE(drain_answers(p.app, 1)) << "an ordinary command waited behind the hanging fetches";
  ASSERT_TRUE(p.answers[read].has_value());
  EXPECT_EQ(p.answers[read]->value(), Json("read"));
  for (size_t i = 0; i < hanging; ++i) EXPECT_FALSE(p.answers[i].has_value()) << i;

  // Those beyond the cap waited, and none of them failed for it.
  p.gate.open();
  ASSERT_TRUE(drain_answers(p.app, hanging));
  for (size_t i = 0; i < hanging; ++i) {
    ASSERT_TRUE(p.answers[i].has_value()) << i;
    EXPECT_EQ(p.answers[i]->value(), Json("fetched")) << i;
  }
  EXPECT_EQ(p.gate.most_inside(), static_cast<int>(kNetworkThreads));
}

TEST(NetworkRunner, ShutdownStopsRunningRequestsAndDropsQueuedOnes) {
  Pools p;
  for (size_t i = 0; i < kNetworkThreads + 3; ++i) p.call("hang");
  ASSERT_TRUE(p.gate.wait_inside(kNetworkThreads));

  // Returns only once every network thread has ended.
  p.network.shutdown();
  EXPECT_EQ(p.gate.inside(), 0);
  EXPECT_EQ(p.network_started.count(), static_cast<int>(kNetworkThreads)) << "queued work ran after shutdown";
  p.app.drain();
  size_t stopped = 0;
  for (const auto& a : p.answers) {
    if (a && !a->ok() && a->error() == "stopped") ++stopped;
  }
  EXPECT_EQ(stopped, kNetworkThreads);

  // Later work is dropped, not run on a pool that has ended.
  p.call("hang");
  p.network.shutdown();
  EXPECT_EQ(p.network_started.count(), static_cast<int>(kNetworkThreads));
}

TEST(WorkerPool, QueuedWorkRunsInOrderOnceASlotFrees) {
  WorkerPool pool(2);
  Gate first, second;
  Counter started;
  std::mutex order_mutex;
  std::vector<int> order;
  auto note = [&](int n) {
    std::lock_guard lock(order_mutex);
    order.push_back(n);
  };
  pool.submit([&] { note(1); first.pass(); });
  pool.submit([&] { note(2); second.pass(); });
  ASSERT_TRUE(first.wait_inside(1));
  ASSERT_TRUE(second.wait_inside(1));
  for (int n = 3; n <= 5; ++n) pool.submit([&, n] { note(n); started.add(); });
  EXPECT_EQ(started.count(), 0);

  first.open();
  ASSERT_TRUE(started.wait_for(3)) << "queued work never ran after a slot freed";
  EXPECT_EQ(second.inside(), 1);
  {
    std::lock_guard lock(order_mutex);
    ASSERT_EQ(order.size(), 5u);
    // The first two ran side by side; the rest in the order they came.
    EXPECT_EQ(std::set<int>(order.begin(), order.begin() + 2), (std::set<int>{1, 2}));
    EXPECT_EQ(std::vector<int>(order.begin() + 2, order.end()), (std::vector<int>{3, 4, 5}));
  }
  second.open();
  pool.shutdown();
}

TEST(WorkerPool, WorkSubmittedBeforeAnIdleThreadWakesGetsAThreadOfItsOwn) {
  WorkerPool pool(4);
  Counter done;
  pool.submit([&] { done.add(); });
  ASSERT_TRUE(done.wait_for(1));
  // Now one thread is idle. Two tasks arrive together: the first blocks; the
  // second must not wait for it while the pool may still grow.
  Gate gate;
  Counter second;
  pool.submit([&] { gate.pass(); });
  pool.submit([&] { second.add(); });
  EXPECT_TRUE(second.wait_for(1)) << "the second task queued behind a blocked one";
  gate.open();
  pool.shutdown();
}

}  // namespace
}  // namespace wexa
