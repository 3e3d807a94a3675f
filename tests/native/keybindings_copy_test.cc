#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "call_command.h"
#include "commands/config/keybindings.h"
#include "commands/copy_with_assets.h"
#include "commands/registry.h"
#include "fake_app.h"
#include "lib/dispatcher.h"
#include "test_files.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::make_temp_dir;
using testing::put;
using testing::slurp;
using testing::FakeApp;

class Keybindings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_env_ = old;
    root_ = make_temp_dir("wexa-keys");
    ASSERT_FALSE(root_.empty());
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    file_ = root_ / "wexa" / "keybindings.yaml";
  }
  void TearDown() override {
    if (old_env_) ::setenv("XDG_CONFIG_HOME", old_env_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  fs::path root_, file_;
  std::optional<std::string> old_env_;
};

TEST_F(Keybindings, FirstUseWritesTheTemplateWithCrlfLineEnds) {
  EXPECT_EQ(kKeybindingsTemplate.size(), 661u);
  EXPECT_EQ(kKeybindingsTemplate.substr(kKeybindingsTemplate.size() - 2), "\r\n");
  auto answer = load_keybindings();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value()[0], file_.string());
  EXPECT_EQ(answer.value()[1], std::string(kKeybindingsTemplate));
  EXPECT_EQ(slurp(file_), std::string(kKeybindingsTemplate));
}

TEST_F(Keybindings, AnExistingFileIsReadAndNeverRewritten) {
  fs::create_directories(file_.parent_path());
  put(file_, "save: ctrl+alt+s\n");
  auto answer = load_keybindings();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value()[1], "save: ctrl+alt+s\n");
  EXPECT_EQ(slurp(file_), "save: ctrl+alt+s\n");
}

TEST_F(Keybindings, UnreadableFilesAnswerAnErrorInsteadOfHanging) {
  fs::create_directories(file_.parent_path());
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_FALSE(load_keybindings());
  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_FALSE(load_keybindings());
  fs::remove(file_);
  put(file_, "save: \xff\xfe\n");
  EXPECT_FALSE(load_keybindings());
}

TEST(ReferenceLeavesFolder, AbsoluteAndParentReferencesAreSkipped) {
  const struct {
    const char* ref;
    bool leaves;
  } cases[] = {
      {"assets/a.png", false},   {"a.png", false},          {"deep/er/x..y.png", false},
      {"../shared/logo.png", true}, {"assets/../../x.png", true}, {"/etc/passwd", true},
      {"C:\\pictures\\logo.png", true}, {"\\\\server\\share\\x.png", true}, {"assets\\..\\x.png", true},
  };
  for (const auto& c : cases) EXPECT_EQ(reference_leaves_folder(c.ref), c.leaves) << c.ref;
}

class CopyWithAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir("wexa-copy");
    ASSERT_FALSE(root_.empty());
    src_ = root_ / "talks";
    out_ = root_ / "out";
    fs::create_directories(src_ / "assets");
    fs::create_directories(out_);
    deck_ = src_ / "deck.md";
    put(deck_, "# deck\n");
    put(src_ / "assets" / "a.png", "AAAA");
    put(src_ / "assets" / "b.png", "BBBB");
    put(src_ / "assets" / "my photo.png", "PHOTO");
    register_all_commands(table_);
  }
  void TearDown() override { fs::remove_all(root_); }

  Result<Json> call(const std::string& dest, const std::vector<std::string>& refs,
                    const std::string& content = "# copy\n") {
    CommandContext ctx{app_, state_};
    return testing::call_command(
        table_, ctx, "copy_file_with_assets",
        Json{{"srcPath", deck_.string()}, {"content", content}, {"destPath", dest}, {"assetRefs", refs}});
  }

  fs::path root_, src_, out_, deck_;
  CommandTable table_;
  FakeApp app_;
  AppState state_;
};

TEST_F(CopyWithAssets, CopiesTheDeckAndItsImagesKeepingTheirPlaces) {
  auto r = call((out_ / "deck-copy.md").string(), {"assets/a.png", "assets/b.png", "assets/my photo.png",
                                                   "../talks/assets/a.png"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(slurp(out_ / "deck-copy.md"), "# copy\n");
  EXPECT_EQ(slurp(out_ / "assets" / "a.png"), "AAAA");
  EXPECT_EQ(slurp(out_ / "assets" / "b.png"), "BBBB");
  EXPECT_EQ(slurp(out_ / "assets" / "my photo.png"), "PHOTO");
  EXPECT_FALSE(fs::exists(root_ / "talks" / "assets" / "a.png.copy"));
  EXPECT_EQ(slurp(deck_), "# deck\n") << "the open deck is left alone";
}

TEST_F(CopyWithAssets, CopyingIntoTheDecksOwnFolderLeavesEveryImageIntact) {
  auto r = call((src_ / "deck-copy.md").string(), {"assets/a.png", "assets/b.png"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(slurp(src_ / "assets" / "a.png"), "AAAA");
  EXPECT_EQ(slurp(src_ / "assets" / "b.png"), "BBBB");
  // Even over the deck itself: replaced whole with the new text, never emptied.
  ASSERT_TRUE(call(deck_.string(), {"assets/a.png"}, "# same place\n"));
  EXPECT_EQ(slurp(deck_), "# same place\n");
  EXPECT_EQ(slurp(src_ / "assets" / "a.png"), "AAAA");
}

TEST_F(CopyWithAssets, AnImageReachedThroughALinkIsStillTheSameFile) {
  fs::create_directories(out_ / "assets");
  fs::create_symlink(src_ / "assets" / "a.png", out_ / "assets" / "a.png");
  ASSERT_TRUE(call((out_ / "deck.md").string(), {"assets/a.png"}));
  EXPECT_EQ(slurp(src_ / "assets" / "a.png"), "AAAA");
}

TEST_F(CopyWithAssets, FailuresAnswerTheirTextAndKeepWhatWasDone) {
  // A missing image after an earlier one: the deck and the first image stay,
  // and the folder made for the missing one too.
  auto missing = call((out_ / "c.md").string(), {"assets/a.png", "pics/gone.png"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Failed to read file: ", 0), 0u) << missing.error();
  EXPECT_TRUE(fs::exists(out_ / "c.md"));
  EXPECT_EQ(slurp(out_ / "assets" / "a.png"), "AAAA");
  EXPECT_TRUE(fs::is_directory(out_ / "pics"));

  const struct {
    std::string src, dest;
    std::string prefix;
  } cases[] = {
      {(src_ / "nope.md").string(), (out_ / "x.md").string(), "Failed to read file: "},
      {deck_.string(), (root_ / "no-such-folder" / "x.md").string(), "Failed to write file: "},
  };
  for (const auto& c : cases) {
    CommandContext ctx{app_, state_};
    auto r = testing::call_command(table_, ctx, "copy_file_with_assets",
                                   Json{{"srcPath", c.src}, {"content", "x"}, {"destPath", c.dest},
                                        {"assetRefs", Json::array()}});
    ASSERT_FALSE(r) << c.dest;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
  }

  // A folder standing where the deck copy goes.
  fs::create_directories(out_ / "taken.md");
  auto blocked = call((out_ / "taken.md").string(), {});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("Cannot write destination: ", 0), 0u) << blocked.error();

  // A file standing where an image's folder must go.
  put(out_ / "clash", "file");
  auto nodir = call((out_ / "d.md").string(), {"clash/a.png"});
  ASSERT_FALSE(nodir);
  EXPECT_EQ(nodir.error().rfind("Cannot create dir for clash/a.png: ", 0), 0u) << nodir.error();
}

}  // namespace
}  // namespace wexa
