/*
 * Checks, on real files in temporary directories, how the key bindings file is created and read
 * and how a deck is copied together with its images. The first fixture points XDG_CONFIG_HOME at
 * its own directory, so the user's configuration stays untouched. The second builds a small deck
 * folder and runs the copy command through the command table. Its tests compare file contents
 * afterwards, because the central rule is that neither a source picture nor a different file in
 * the destination may be damaged. The last fixture adds a tiny file system to make writes fail for
 * lack of space.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "call_command.h"
#include "commands/config/keybindings.h"
#include "commands/copy_with_assets.h"
#include "commands/registry.h"
#include "commands/text_file.h"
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
    // Stays empty when the variable was unset, so TearDown can tell whether to restore a value or
    // remove the variable.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_env_ = old;
    root_ = make_temp_dir("wexa-keys");
    ASSERT_FALSE(root_.empty());
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    // Only the path is formed here. Neither the folder nor the file exists yet, which is the state
    // the first-use test needs.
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
  // The line ends are part of the template's bytes, so the returned text and the file below must
  // match it without any conversion.
  EXPECT_EQ(kKeybindingsTemplate.substr(kKeybindingsTemplate.size() - 2), "\r\n");
  auto answer = load_keybindings();
  ASSERT_TRUE(answer) << answer.error();
  // The answer is a pair, with the path of the file first and its text second.
  EXPECT_EQ(answer.value()[0], file_.string());
  EXPECT_EQ(answer.value()[1], std::string(kKeybindingsTemplate));
  EXPECT_EQ(slurp(file_), std::string(kKeybindingsTemplate));
}

TEST_F(Keybindings, AnExistingFileIsReadAndNeverRewritten) {
  // The loader would create this folder on first use, but here the file has to be in place before
  // it runs.
  fs::create_directories(file_.parent_path());
  put(file_, "save: ctrl+alt+s\n");
  auto answer = load_keybindings();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value()[1], "save: ctrl+alt+s\n");
  EXPECT_EQ(slurp(file_), "save: ctrl+alt+s\n");
}

TEST_F(Keybindings, UnreadableFilesAnswerAnErrorInsteadOfHanging) {
  fs::create_directories(file_.parent_path());
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
  // loader that opened the path without care would hang the test.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_FALSE(load_keybindings());
  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_FALSE(load_keybindings());
  fs::remove(file_);
  // The bytes FF and FE occur nowhere in valid UTF-8, so this file can be opened and read but its
  // text must be refused.
  put(file_, "save: \xff\xfe\n");
  EXPECT_FALSE(load_keybindings());
}

TEST_F(Keybindings, AFileNoRealOneReachesIsRefusedBeforeItIsRead) {
  fs::create_directories(file_.parent_path());
  // Valid lines all the way: only the size tells it apart.
  const std::string line = "save: ctrl+s\n";
  // Whole lines of 13 bytes fill the text up to the bound, and the gap of at most 12 bytes is
  // padded with '#', which YAML reads as a comment. The result has exactly the permitted size, so
  // the bound itself is shown to be allowed and one more newline is too much.
  std::string at_bound;
  while (at_bound.size() + line.size() <= kMaxOwnFileBytes) at_bound += line;
  at_bound.append(kMaxOwnFileBytes - at_bound.size(), '#');
  const struct {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"at the bound", at_bound, true},
      {"one byte past it", at_bound + "\n", false},
  };
  for (const auto& c : cases) {
    put(file_, c.text);
    auto answer = load_keybindings();
    ASSERT_EQ(static_cast<bool>(answer), c.read) << c.what;
    if (!c.read) {
      EXPECT_EQ(answer.error(), kTooLargeOwnFile) << c.what;
    }
  }
}

// A ".." counts as soon as it is a whole path part, wherever the path ends up: "assets\..\x.png"
// would come back to the deck's folder and is still skipped. Dots inside a name, as in "x..y.png",
// do not count. Drive letters, network paths and backslashes are recognised although the tests run
// on a POSIX system.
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

// Provides a deck with three images in one folder and an empty destination beside it. The images
// have distinct contents, so a mix-up would show in the comparisons.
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

  // The source is the fixture's deck, but the text of the copy is passed separately, as an editor
  // with unsaved changes would do. The default text differs from the deck's, so a test can tell
  // which of the two was written.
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
  // The last reference names an existing image, but it leaves the deck's folder and comes back. It
  // is skipped without failing the copy.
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
  // Each image's source and destination are the same file here. Opening the destination for
  // writing first would empty it before it could be read.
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
  // The destination path differs from the source path but leads to the same file, so comparing
  // path strings is not enough. Writing through the link would destroy the source.
  fs::create_symlink(src_ / "assets" / "a.png", out_ / "assets" / "a.png");
  ASSERT_TRUE(call((out_ / "deck.md").string(), {"assets/a.png"}));
  EXPECT_EQ(slurp(src_ / "assets" / "a.png"), "AAAA");
}

TEST_F(CopyWithAssets, FailuresAnswerTheirTextAndKeepWhatWasDone) {
  // A missing image after an earlier one: the deck and the first image stay,
  // and the folder made for the missing one too.
  auto missing = call((out_ / "c.md").string(), {"assets/a.png", "pics/gone.png"});
  ASSERT_FALSE(missing);
  // The rest of the message is the system's own reason, so these checks compare just the fixed
  // start.
  EXPECT_EQ(missing.error().rfind("Failed to read file: ", 0), 0u) << missing.error();
  EXPECT_TRUE(fs::exists(out_ / "c.md"));
  EXPECT_EQ(slurp(out_ / "assets" / "a.png"), "AAAA");
  EXPECT_TRUE(fs::is_directory(out_ / "pics"));

  // The command creates missing folders for images, but not the folder of the deck copy itself, so
  // the second case fails.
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

TEST_F(CopyWithAssets, APictureNeverReplacesADifferentFileOfItsName) {
  // Another deck in the destination already shows pictures of these names.
  fs::create_directories(out_ / "assets");
  put(out_ / "assets" / "a.png", "OTHER DECK");
  put(out_ / "assets" / "my photo.png", "OTHER PHOTO");
  // Equal contents decide whether a file may be shared. This one is reused under its name, while
  // the two that differ push the new pictures to "-1" names.
  put(out_ / "assets" / "b.png", "BBBB");  // the very same picture
  const std::string text =
      "![one](assets/a.png) <img alt='x' src='assets/a.png'>\n"
      "![two](assets/my%20photo.png) ![three](assets/b.png) ![web](https://x/assets/a.png)\n";
  auto r = call((out_ / "copy.md").string(), {"assets/a.png", "assets/my photo.png", "assets/b.png"}, text);
  ASSERT_TRUE(r) << r.error();
  // A null answer means that no reference was skipped. A renamed picture is not reported, because
  // the text already points to its new name.
  EXPECT_EQ(r.value(), Json(nullptr));
  EXPECT_EQ(slurp(out_ / "assets" / "a.png"), "OTHER DECK");
  EXPECT_EQ(slurp(out_ / "assets" / "my photo.png"), "OTHER PHOTO");
  EXPECT_EQ(slurp(out_ / "assets" / "a-1.png"), "AAAA");
  EXPECT_EQ(slurp(out_ / "assets" / "my photo-1.png"), "PHOTO");
  EXPECT_FALSE(fs::exists(out_ / "assets" / "b-1.png"));
  // The reference "my%20photo.png" is matched in decoded form and written back encoded. The web
  // address ends in the same path but is a different target, so it stays.
  EXPECT_EQ(slurp(out_ / "copy.md"),
            "![one](assets/a-1.png) <img alt='x' src='assets/a-1.png'>\n"
            "![two](assets/my%20photo-1.png) ![three](assets/b.png) ![web](https://x/assets/a.png)\n");

  // A second copy finds its pictures already there under the new names.
  ASSERT_TRUE(call((out_ / "again.md").string(), {"assets/a.png"}, "![](assets/a.png)"));
  // "a.png" is taken by other contents, but "a-1.png" already holds this picture. The search stops
  // there and the text is pointed to it, so repeated copies do not pile up files.
  EXPECT_EQ(slurp(out_ / "again.md"), "![](assets/a-1.png)");
  EXPECT_FALSE(fs::exists(out_ / "assets" / "a-2.png"));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(out_ / "assets")) files += e.is_regular_file() ? 1 : 0;
  // The five are the three files put there at the start and the two "-1" pictures.
  EXPECT_EQ(files, 5u) << "no temporary file is left";
}

TEST(RewriteImageReferences, OnlyTheRenamedTargetsChange) {
  // The keys are decoded paths. The text may spell them with escapes, so "a%2Epng" matches "a.png"
  // and is written back in plain form, while the encoded space and parentheses of the second entry
  // stay encoded. A bare closing parenthesis could otherwise end the image target too early.
  const std::map<std::string, std::string> renamed{{"assets/a.png", "assets/a-1.png"},
                                                   {"assets/my (1).png", "assets/my (1)-1.png"}};
  const struct {
    const char* text;
    const char* rewritten;
  } cases[] = {
      {"![](assets/a.png)", "![](assets/a-1.png)"},
      {"![x](assets/a%2Epng) ![y](assets/b.png)", "![x](assets/a-1.png) ![y](assets/b.png)"},
      {"<IMG class=\"w\" SRC = \"assets/a.png\">", "<IMG class=\"w\" SRC = \"assets/a-1.png\">"},
      {"<img width=3 src='assets/a.png'>", "<img width=3 src='assets/a-1.png'>"},
      // The page reads this tag's source as "z", so that is what it names.
      {"<img data-src=\"z\" src='assets/a.png'>", "<img data-src=\"z\" src='assets/a.png'>"},
      {"![](assets/my%20%281%29.png)", "![](assets/my%20%281%29-1.png)"},
      {"[link](assets/a.png) !video[v](assets/a.png) <image src=\"assets/a.png\">",
       "[link](assets/a.png) !video[v](assets/a.png) <image src=\"assets/a.png\">"},
      {"![](assets/a.png \"title\") ![](assets/%zz)", "![](assets/a.png \"title\") ![](assets/%zz)"},
      {"![unclosed](assets/a.png", "![unclosed](assets/a.png"},
  };
  // Plain links, other tags, a target with a title, a broken escape and an unclosed image must
  // come back byte for byte.
  for (const auto& c : cases) EXPECT_EQ(rewrite_image_references(c.text, renamed), c.rewritten) << c.text;
}

TEST_F(CopyWithAssets, ALinkOutOfTheDeckIsNeverFollowed) {
  put(root_ / "secret.png", "SECRET");
  // Neither reference to the secret contains "..", so the textual check cannot catch them. They
  // leave the folder only when the links are resolved, one through the file itself and the other
  // through a folder on the way.
  fs::create_symlink(root_ / "secret.png", src_ / "assets" / "link.png");
  fs::create_symlink(root_, src_ / "outside");
  fs::create_symlink(src_ / "assets" / "a.png", src_ / "assets" / "inner.png");
  auto r = call((out_ / "copy.md").string(), {"assets/link.png", "outside/secret.png", "assets/inner.png", "assets/b.png"});
  ASSERT_TRUE(r) << r.error();
  // The skipped references are returned in the order they were asked for, and the call still
  // succeeds with the remaining images copied.
  EXPECT_EQ(r.value(), Json(std::vector<std::string>{"assets/link.png", "outside/secret.png"}));
  EXPECT_FALSE(fs::exists(out_ / "assets" / "link.png"));
  EXPECT_FALSE(fs::exists(out_ / "outside" / "secret.png"));
  // A link that stays inside the deck's folder shows the deck's own picture.
  EXPECT_EQ(slurp(out_ / "assets" / "inner.png"), "AAAA");
  EXPECT_EQ(slurp(out_ / "assets" / "b.png"), "BBBB");
}

// A destination on a tiny file system of its own, which a test can fill.
class CopyOntoAFullDisk : public CopyWithAssets {
 protected:
  void SetUp() override {
    CopyWithAssets::SetUp();
    disk_ = root_ / "disk";
    fs::create_directories(disk_);
    // Mounting needs privileges that a test run may lack, so the tests are then skipped and not
    // failed. TearDown still runs after a skip, which is why the mount is tracked by a flag.
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    // Has to come before the base class removes the tree, because a directory cannot be deleted
    // while something is mounted on it. Detaching works even if the file system is still busy.
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    CopyWithAssets::TearDown();
  }
  fs::path disk_;
  bool mounted_ = false;
};

TEST_F(CopyOntoAFullDisk, SaysSoAndRemovesWhatItWrote) {
  // 400 KiB cannot fit on a 256 KiB disk, whereas the deck and the first picture can. The failure
  // thus comes after part of the work is done.
  put(src_ / "assets" / "big.png", std::string(400 * 1024, 'x'));
  auto r = call((disk_ / "copy.md").string(), {"assets/a.png", "assets/big.png"}, "![](assets/a.png)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot copy assets/big.png: the disk is full");
  // A full disk undoes the whole copy, unlike a missing image, after which the files already
  // written are kept.
  EXPECT_TRUE(fs::is_empty(disk_)) << "the deck, the first picture, the folder and the torn one are gone";

  // A deck that cannot be written at all says the same.
  put(disk_ / "filler", std::string(256 * 1024, 'f'));
  auto deck = call((disk_ / "copy.md").string(), {}, std::string(64 * 1024, 'd'));
  ASSERT_FALSE(deck);
  EXPECT_EQ(deck.error(), "Cannot write destination: the disk is full");
  // The filler belongs to the test. Once it is gone, an empty disk shows that the failed deck left
  // nothing behind, not even a temporary file.
  fs::remove(disk_ / "filler");
  EXPECT_TRUE(fs::is_empty(disk_));
}

}  // namespace
}  // namespace wexa
