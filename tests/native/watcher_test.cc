#include "commands/file_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "commands/document_files.h"
#include "fake_app.h"
#include "call_command.h"
#include "test_files.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::put;
using namespace std::chrono_literals;

// The watcher posts from its own thread, so the queue it posts to is locked
// here; pump() hands the posted work to the main-thread drain.
class ThreadedApp : public testing::FakeApp {
 public:
  void post_to_main(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(fn));
  }
  void pump() {
    {
      std::lock_guard lock(mutex_);
      for (auto& fn : incoming_) posted.push_back(std::move(fn));
      incoming_.clear();
    }
    drain();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> incoming_;
};

class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("wexa-watch");
    ASSERT_FALSE(dir_.empty());
    deck_ = dir_ / "deck.md";
    put(deck_, "# one\n");
    register_document_commands(table_);
  }
  void TearDown() override {
    // The watcher's thread must be gone before the app it posts to.
    std::lock_guard lock(state_.watch_mutex);
    state_.watch.watcher.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Result<Json> call(const std::string& name, const Json& args) {
    return testing::call_command(table_, ctx_, name, args);
  }

  void watch(const fs::path& p) {
    auto started = call("start_watching", {{"path", p.string()}});
    ASSERT_TRUE(started.ok()) << started.error();
  }

  std::vector<std::string> events() {
    app_.pump();
    std::vector<std::string> names;
    for (const auto& e : app_.emitted) {
      EXPECT_EQ(e.target, "*");
      EXPECT_TRUE(e.payload.is_null());
      names.push_back(e.event);
    }
    return names;
  }

  // Waits, within a generous bound, until `count` events have arrived.
  std::vector<std::string> wait_for_events(size_t count) {
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until;) {
      if (events().size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return events();
  }

  // Lets anything the watcher might still report come through.
  std::vector<std::string> after_a_while() {
    std::this_thread::sleep_for(400ms);
    return events();
  }

  // Past the window in which the watcher ignores our own write.
  static void outlive_suppression() { std::this_thread::sleep_for(700ms); }

  fs::path dir_, deck_;
  CommandTable table_;
  ThreadedApp app_;
  AppState state_;
  CommandContext ctx_{app_, state_};
};

using Events = std::vector<std::string>;

TEST_F(Watcher, OwnSaveIsSilentAndAnOutsideChangeIsReportedOnce) {
  watch(deck_);
  ASSERT_TRUE(call("write_file", {{"path", deck_.string()}, {"content", "# ours\n"}}).ok());
  outlive_suppression();
  // Truncate, two writes and a close: one save, one report.
  {
    std::ofstream out(deck_, std::ios::binary | std::ios::trunc);
    out << "# theirs\n" << std::flush;
    out << "more\n";
  }
  wait_for_events(1);
  EXPECT_EQ(after_a_while(), Events{"file-changed"});
}

TEST_F(Watcher, OutsideSaveRightAfterOurOwnIsReported) {
  watch(deck_);
  ASSERT_TRUE(call("write_file", {{"path", deck_.string()}, {"content", "# ours\n"}}).ok());
  std::this_thread::sleep_for(100ms);  // well inside the window of our own write
  put(dir_ / ".deck.md.swp", "# theirs\n");
  fs::rename(dir_ / ".deck.md.swp", deck_);
  EXPECT_EQ(wait_for_events(1), Events{"file-changed"});
}

TEST_F(Watcher, WallClockSteppedBackDoesNotSilenceOutsideChanges) {
  watch(deck_);
  // As if the clock had read hours ahead when we last saved.
  state_.suppress_until_ms->store(wall_clock_ms() + 6ull * 3600 * 1000);
  put(deck_, "# theirs\n");
  EXPECT_EQ(wait_for_events(1), Events{"file-changed"});
}

TEST_F(Watcher, PermissionChangeAloneIsSilent) {
  watch(deck_);
  ASSERT_EQ(::chmod(deck_.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(deck_.c_str(), 0644), 0);
  // Events arrive in order: once the deletion is heard, a report of the
  // permission change would have come first.
  fs::remove(deck_);
  wait_for_events(1);
  EXPECT_EQ(after_a_while(), Events{"file-deleted"});
}

TEST_F(Watcher, DeletionIsReportedEvenRightAfterOurOwnSave) {
  watch(deck_);
  ASSERT_TRUE(call("write_file", {{"path", deck_.string()}, {"content", "# ours\n"}}).ok());
  fs::remove(deck_);
  wait_for_events(1);
  EXPECT_EQ(after_a_while(), Events{"file-deleted"});
}

TEST_F(Watcher, RemovingOrMovingTheFolderIsReportedAsARemoval) {
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "moved" : "removed");
    const fs::path folder = dir_ / (move ? "moving" : "removing"), deck = folder / "deck.md";
    fs::create_directory(folder);
    put(deck, "# one\n");
    app_.emitted.clear();
    watch(deck);
    if (move) fs::rename(folder, dir_ / "moved");
    else fs::remove_all(folder);
    wait_for_events(1);
    const Events got = after_a_while();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "file-deleted");
    // Removed: the deck's own removal, then the folder's.
    EXPECT_EQ(std::count(got.begin(), got.end(), "file-deleted"), move ? 1 : 2);
  }
}

TEST_F(Watcher, SaveByRenameOverIsSeenAndWatchingGoesOn) {
  watch(deck_);
  put(dir_ / ".deck.md.swp", "# theirs\n");
  fs::rename(dir_ / ".deck.md.swp", deck_);
  EXPECT_EQ(wait_for_events(1), Events{"file-changed"});

  put(dir_ / ".deck.md.swp", "# theirs, again and longer\n");
  fs::rename(dir_ / ".deck.md.swp", deck_);
  EXPECT_EQ(wait_for_events(2), (Events{"file-changed", "file-changed"}));

  // Other files in the folder are none of the watcher's business.
  put(dir_ / "notes.txt", "x");
  EXPECT_EQ(after_a_while(), (Events{"file-changed", "file-changed"}));
}

TEST_F(Watcher, FailedStartKeepsTheOldWatch) {
  watch(deck_);
  auto missing = call("start_watching", {{"path", (dir_ / "missing.md").string()}});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("Failed to read file: ")) << missing.error();
  EXPECT_EQ(state_.watch.watched_path, deck_.string());

  put(deck_, "# theirs\n");
  EXPECT_EQ(wait_for_events(1), Events{"file-changed"});
}

TEST_F(Watcher, RestartAndStopReplaceOrDropTheWatch) {
  ASSERT_TRUE(call("stop_watching", Json::object()).ok());  // nothing watched yet

  const fs::path other = dir_ / "other.md";
  put(other, "# other\n");
  watch(deck_);
  watch(other);
  EXPECT_EQ(state_.watch.watched_path, other.string());
  put(deck_, "# changed, but no longer watched\n");
  put(other, "# changed\n");
  wait_for_events(1);
  EXPECT_EQ(after_a_while(), Events{"file-changed"});

  ASSERT_TRUE(call("stop_watching", Json::object()).ok());
  EXPECT_EQ(state_.watch.watcher, nullptr);
  EXPECT_FALSE(state_.watch.watched_path.has_value());
  put(other, "# changed after stop\n");
  fs::remove(other);
  EXPECT_EQ(after_a_while(), Events{"file-changed"});
}

}  // namespace
}  // namespace wexa
