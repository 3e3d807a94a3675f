#include "commands/lifecycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/registry.h"
#include "fake_app.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;

class StartupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("wexa-startup-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "folder");
    for (const char* name : {"deck.md", "-x", "other.md"}) std::ofstream(dir_ / name) << "x";
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_, old_;
};

TEST_F(StartupFiles, KeepsOnlyExistingPathsAsTyped) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> kept;
  };
  const std::string abs = (dir_ / "other.md").string();
  const Case cases[] = {
      {{"wexa"}, {}},
      {{"wexa", "--flag", "deck.md", "missing.md"}, {"deck.md"}},
      {{"wexa", "-"}, {}},
      {{"wexa", "-x"}, {}},  // exists, but looks like an option
      {{"wexa", ""}, {}},
      {{"wexa", "folder"}, {"folder"}},
      {{"wexa", "./deck.md", abs}, {"./deck.md", abs}},
      {{"deck.md"}, {}},  // the program path is never a file to open
  };
  for (const auto& c : cases) EXPECT_EQ(startup_files(c.argv), c.kept);
}

TEST_F(StartupFiles, PendingListIsDrainedOnce) {
  CommandTable table;
  register_all_commands(table);
  FakeApp app;
  AppState state;
  fill_pending_open(state, {"wexa", "deck.md", "other.md"});
  CommandContext ctx{app, state};
  const Command* take = table.find("take_pending_open");
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->body(Args({}), ctx).value(), Json::parse(R"(["deck.md","other.md"])"));
  EXPECT_EQ(take->body(Args({}), ctx).value(), Json::array());
}

TEST(ExitGate, HoldsBackUntilConfirmedWhileMainLives) {
  FakeApp app;
  AppState state;
  // Two requests before confirmation: both held, both announced.
  EXPECT_EQ(handle_exit_request(state, app, true), ExitDecision::Prevent);
  EXPECT_EQ(handle_exit_request(state, app, true), ExitDecision::Prevent);
  ASSERT_EQ(app.emitted.size(), 2u);
  EXPECT_EQ(app.emitted[0].event, "app-exit-requested");
  EXPECT_EQ(app.emitted[0].target, "*");
  EXPECT_TRUE(app.emitted[0].payload.is_null());

  // A dead page can never confirm, so it must not keep the program alive.
  EXPECT_EQ(handle_exit_request(state, app, false), ExitDecision::Proceed);

  // Without the main window nothing is held back.
  app.windows.clear();
  EXPECT_EQ(handle_exit_request(state, app, true), ExitDecision::Proceed);
  EXPECT_EQ(app.emitted.size(), 2u);
}

TEST(ExitGate, ConfirmExitSavesStateAndLetsTheNextRequestThrough) {
  CommandTable table;
  register_all_commands(table);
  FakeApp app;
  AppState state;
  CommandContext ctx{app, state};
  auto answer = table.find("confirm_exit")->body(Args({}), ctx);
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_EQ(app.window_state_saves, 1);
  EXPECT_EQ(app.exits, std::vector<int>{0});
  EXPECT_EQ(handle_exit_request(state, app, true), ExitDecision::Proceed);
  EXPECT_TRUE(app.emitted.empty());
}

}  // namespace
}  // namespace wexa
