#include "commands/lifecycle.h"

#include <glib.h>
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
    fs::remove_all(dir_);
    for (const char* folder : {"folder", "my talks", "~", "elsewhere/inner"}) fs::create_directories(dir_ / folder);
    for (const char* name : {"deck.md", "-x", "other.md", "my talks/deck one.md", "~/deck.md", "elsewhere/deck.md"})
      std::ofstream(dir_ / name) << "x";
    // "link/.." is "elsewhere" to the system, but "." by name alone.
    fs::create_directory_symlink(dir_ / "elsewhere/inner", dir_ / "link");
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_, old_;
};

TEST_F(StartupFiles, KeepsOnlyExistingPathsMadeAbsoluteAgainstTheStartFolder) {
  struct Case {
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<std::string> kept;
  };
  const std::string dir = dir_.string(), sub = at("folder");
  const Case cases[] = {
      {{"wexa"}, dir, {}},
      {{"wexa", "--flag", "deck.md", "missing.md"}, dir, {at("deck.md")}},
      {{"wexa", "-"}, dir, {}},
      {{"wexa", "-x"}, dir, {}},  // exists, but looks like an option
      {{"wexa", ""}, dir, {}},
      {{"wexa", "folder"}, dir, {sub}},
      {{"wexa", "folder/"}, dir, {sub}},
      {{"wexa", "./deck.md", at("other.md")}, dir, {at("deck.md"), at("other.md")}},
      {{"wexa", "../deck.md"}, sub, {at("deck.md")}},
      {{"wexa", ".//folder/./../deck.md"}, dir, {at("deck.md")}},
      {{"wexa", at("folder/../other.md")}, sub, {at("other.md")}},
      {{"wexa", "my talks/deck one.md"}, dir, {at("my talks/deck one.md")}},
      // A "~" that reaches the program was quoted: it is a folder's name.
      {{"wexa", "~/deck.md"}, dir, {at("~/deck.md")}},
      {{"wexa", "~/deck.md"}, sub, {}},
      // Read against the folder given, not the one the process is in now.
      {{"wexa", "deck.md"}, sub, {}},
      {{"wexa", "link/../deck.md"}, dir, {at("link/../deck.md")}},
      {{"deck.md"}, dir, {}},  // the program path is never a file to open
  };
  for (const auto& c : cases) EXPECT_EQ(startup_files(c.argv, c.cwd), c.kept) << c.argv.back() << " in " << c.cwd;
}

TEST_F(StartupFiles, StartFolderIsTheProcessFolder) {
  EXPECT_TRUE(fs::equivalent(start_folder(), dir_));
  EXPECT_TRUE(g_path_is_absolute(start_folder().c_str()));
}

TEST_F(StartupFiles, PendingListIsDrainedOnce) {
  CommandTable table;
  register_all_commands(table);
  FakeApp app;
  AppState state;
  fill_pending_open(state, {"wexa", "deck.md", "other.md"}, dir_.string());
  CommandContext ctx{app, state};
  const Command* take = table.find("take_pending_open");
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->body(Args({}), ctx).value(), Json::array({at("deck.md"), at("other.md")}));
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
