/*
 * Drives the two picture-storing commands, write_asset_bytes and copy_image_to_assets, through the
 * command table against a real deck folder on disk. Both put files in the deck's assets folder and
 * answer the stored name: the cleaned name if it is free or already holds the same bytes,
 * otherwise the next numbered candidate that fits. The tests pin down that naming, the point at
 * which failures are noticed, and that links never lead a write outside the folder. Many steps
 * build on files left by earlier steps of the same test, so their order matters.
 */
#include "commands/assets/media_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "call_command.h"
#include "commands/base64.h"
#include "commands/registry.h"
#include "fake_app.h"
#include "lib/dispatcher.h"
#include "test_files.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;

class MediaStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("wexa-assets");
    ASSERT_FALSE(dir_.empty());
    deck_ = dir_ / "deck";
    // The assets folder itself is left uncreated, because making it is part of what the commands
    // are tested for.
    fs::create_directory(deck_);
    register_all_commands(table_);
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes write permission away, which would stop files inside from being removed.
    // Errors are ignored, since a test may leave no assets folder.
    fs::permissions(deck_ / "assets", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  // JSON carries the bytes as base64 text, so any byte values can be stored.
  Result<Json> write_bytes(const std::string& bytes, const std::string& filename) {
    return testing::call_command(table_, ctx_, "write_asset_bytes",
                                 {{"data", base64_encode(bytes)}, {"filename", filename}, {"destDir", deck_.string()}});
  }
  Result<Json> copy(const fs::path& src) {
    return testing::call_command(table_, ctx_, "copy_image_to_assets",
                                 {{"src", src.string()}, {"destDir", deck_.string()}});
  }
  // Names in the assets folder, temporary files included.
  std::set<std::string> stored() const {
    std::set<std::string> names;
    std::error_code ec;
    // A missing folder sets ec and gives an empty set instead of throwing.
    for (const auto& entry : fs::directory_iterator(deck_ / "assets", ec)) names.insert(entry.path().filename());
    return names;
  }

  fs::path dir_, deck_;
  CommandTable table_;
  testing::FakeApp app_;
  AppState state_;
  // Built from app_ and state_, so it must stay declared after them.
  CommandContext ctx_{app_, state_};
};

TEST_F(MediaStore, NamesComeFromTheGivenFileName) {
  struct Case {
    const char* filename;
    const char* stored;
  };
  // Each replaced character becomes one underscore, so ") [" in the second row gives three. Only
  // the last path component counts, a trailing slash aside, and a name with nothing usable becomes
  // image.png. The extension begins at the last dot, but a leading dot starts none: ".png" is all
  // stem and gets the default png, while "..png" already has one. Only the stem is cleaned, as
  // "odd.my (ext)" shows.
  const Case cases[] = {
      {"paste-1765890000123.png", "paste-1765890000123.png"},
      {"my (1) [final].png", "my__1___final_.png"},
      {"say \"hi\" 'now'.gif", "say__hi___now_.gif"},
      {"tab\there\nline.png", "tab_here_line.png"},
      {"no\u00a0break.png", "no_break.png"},
      {"ideo\u3000graphic.png", "ideo_graphic.png"},
      {"thin\u2009and\u202fnarrow.png", "thin_and_narrow.png"},
      {"keeps!\\:#%\u010d\u00e9.png", "keeps!\\:#%\u010d\u00e9.png"},
      {"clip", "clip.png"},
      {"", "image.png"},
      {"photo.JPG", "photo.JPG"},
      {"archive.tar.gz", "archive.tar.gz"},
      {".png", ".png.png"},
      {"..png", "..png"},
      {"trailing.", "trailing."},
      {"a/b/c.gif", "c.gif"},
      {"a/b/", "b.png"},
      {"../../up.png", "up.png"},
      {"..", "image.png"},
      {"odd.my (ext)", "odd.my (ext)"},
  };
  std::set<std::string> names;
  for (const Case& c : cases) {
    // Bytes by stored name: two names that store alike share one file.
    const std::string bytes = std::string("bytes of ") + c.stored;
    names.insert(c.stored);
    auto answer = write_bytes(bytes, c.filename);
    ASSERT_TRUE(answer.ok()) << c.filename << ": " << answer.error();
    EXPECT_EQ(answer.value(), Json(c.stored)) << c.filename;
    EXPECT_EQ(slurp(deck_ / "assets" / c.stored), bytes) << c.filename;
  }
  // Nothing but the stored files: no temporary file stays behind, nothing
  // lands outside the folder.
  EXPECT_EQ(stored(), names);
  // From deck/assets, ../../up.png would land exactly here.
  EXPECT_FALSE(fs::exists(dir_ / "up.png"));

  // A NUL inside the JSON text cannot end the name early.
  auto nul = write_bytes("nul", std::string("a\0b.png", 7));
  ASSERT_TRUE(nul.ok()) << nul.error();
  EXPECT_EQ(nul.value(), Json("a_b.png"));
}

TEST_F(MediaStore, SameBytesReuseANameAndOtherBytesMoveOn) {
  struct Step {
    const char* bytes;
    const char* stored;
  };
  // "second" finds pic.png taken by other bytes and gets pic-1.png; stored again, it stops at that
  // same file. "first!" differs from all three files by then and takes pic-3.png.
  const Step steps[] = {
      {"first", "pic.png"},  {"first", "pic.png"},  {"second", "pic-1.png"},
      {"third", "pic-2.png"}, {"second", "pic-1.png"}, {"first!", "pic-3.png"},  // same length is not enough
  };
  for (const Step& s : steps) {
    auto answer = write_bytes(s.bytes, "pic.png");
    ASSERT_TRUE(answer.ok()) << s.bytes << ": " << answer.error();
    EXPECT_EQ(answer.value(), Json(s.stored)) << s.bytes;
  }
  EXPECT_EQ(stored(), (std::set<std::string>{"pic.png", "pic-1.png", "pic-2.png", "pic-3.png"}));

  // A folder, a link and an unreadable entry under a candidate are simply
  // different from the bytes.
  fs::create_directory(deck_ / "assets" / "odd.png");
  put(dir_ / "outside.png", "same");
  // The link's target holds the very bytes to be stored, so a comparison that followed the link
  // would answer odd-1.png.
  fs::create_symlink(dir_ / "outside.png", deck_ / "assets" / "odd-1.png");
  auto moved_on = write_bytes("same", "odd.png");
  ASSERT_TRUE(moved_on.ok()) << moved_on.error();
  EXPECT_EQ(moved_on.value(), Json("odd-2.png"));
}

// Comparisons run block by block; files of several blocks that differ only
// at one end must still tell apart, and equal ones must still match.
TEST_F(MediaStore, BigFilesAreComparedBlockByBlock) {
  // 786,439 bytes: three times 256 KiB and a tail of 7, so the length is no whole number of such
  // pieces.
  const std::string big(3 * 256 * 1024 + 7, 'x');
  std::string last = big, first = big;
  last.back() = 'y';
  first.front() = 'y';
  put(dir_ / "big.png", big);
  // Separate folders let both variants keep the name big.png and compete for the same candidates.
  fs::create_directory(dir_ / "last");
  fs::create_directory(dir_ / "first");
  put(dir_ / "last" / "big.png", last);
  put(dir_ / "first" / "big.png", first);
  struct Step {
    const char* what;
    std::function<Result<Json>()> store;
    const char* stored;
  };
  // Copies and writes are mixed because a file stored by one command must be recognised by the
  // other. The shorter one is all 'x' like the first file, so only its length tells them apart.
  const Step steps[] = {
      {"copy", [&] { return copy(dir_ / "big.png"); }, "big.png"},
      {"copy again", [&] { return copy(dir_ / "big.png"); }, "big.png"},
      {"bytes again", [&] { return write_bytes(big, "big.png"); }, "big.png"},
      {"last byte differs", [&] { return copy(dir_ / "last" / "big.png"); }, "big-1.png"},
      {"first byte differs", [&] { return write_bytes(first, "big.png"); }, "big-2.png"},
      {"one byte shorter", [&] { return write_bytes(big.substr(1), "big.png"); }, "big-3.png"},
      {"last again", [&] { return write_bytes(last, "big.png"); }, "big-1.png"},
      {"first again", [&] { return copy(dir_ / "first" / "big.png"); }, "big-2.png"},
  };
  for (const Step& s : steps) {
    auto answer = s.store();
    ASSERT_TRUE(answer.ok()) << s.what << ": " << answer.error();
    EXPECT_EQ(answer.value(), Json(s.stored)) << s.what;
  }
  EXPECT_EQ(slurp(deck_ / "assets" / "big-1.png"), last);
  EXPECT_EQ(stored().size(), 4u);
  // Storing a picture of any size never holds the window.
  for (const char* name : {"write_asset_bytes", "copy_image_to_assets"})
    EXPECT_EQ(table_.find(name)->mode, Mode::Async) << name;
}

TEST_F(MediaStore, LinksPlantedInAssetsAreNeverWrittenThrough) {
  fs::create_directory(deck_ / "assets");
  put(dir_ / "target.png", "precious");
  fs::create_symlink(dir_ / "target.png", deck_ / "assets" / "x.png");
  // An existence check that follows links would call this name free, and a plain creating open
  // would then make the file outside.
  fs::create_symlink(dir_ / "created-outside.png", deck_ / "assets" / "y.png");  // dangling

  auto x = write_bytes("new", "x.png");
  ASSERT_TRUE(x.ok()) << x.error();
  EXPECT_EQ(x.value(), Json("x-1.png"));
  auto y = write_bytes("new", "y.png");
  ASSERT_TRUE(y.ok()) << y.error();
  EXPECT_EQ(y.value(), Json("y-1.png"));
  EXPECT_EQ(slurp(dir_ / "target.png"), "precious");
  EXPECT_FALSE(fs::exists(dir_ / "created-outside.png"));

  // The copy takes the same road.
  put(dir_ / "x.png", "copied");
  auto copied = copy(dir_ / "x.png");
  ASSERT_TRUE(copied.ok()) << copied.error();
  // x.png is the link and x-1.png holds "new", so the third candidate is the first one free.
  EXPECT_EQ(copied.value(), Json("x-2.png"));
  EXPECT_EQ(slurp(dir_ / "target.png"), "precious");
}

TEST_F(MediaStore, AssetsMustBeARealFolder) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_symlink(elsewhere, deck_ / "assets");
  auto linked = write_bytes("x", "a.png");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), "Cannot create assets dir: assets is a symbolic link, not a folder");
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // Removes the link itself, not the folder it points to.
  fs::remove(deck_ / "assets");
  put(deck_ / "assets", "a file");
  auto file = write_bytes("x", "a.png");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), std::string("Cannot create assets dir: ") + std::strerror(EEXIST));
}

TEST_F(MediaStore, FailuresAnswerTheirTextAndLeaveNoFile) {
  struct Case {
    const char* what;
    Json args;
    std::string error;
    bool before_the_folder;  // fails before assets is created
  };
  const std::string deck = deck_.string();
  // "aGk=" is valid base64 for "hi", so the last two rows fail for their folder and their name
  // alone. The name row must stay last: it gets as far as creating assets, and the rows before it
  // check that assets does not exist.
  const Case cases[] = {
      {"not base64", {{"data", "a$=="}, {"filename", "a.png"}, {"destDir", deck}},
       "Base64 decode error: invalid symbol '$' at offset 1", true},
      {"no padding", {{"data", "aGk"}, {"filename", "a.png"}, {"destDir", deck}},
       "Base64 decode error: invalid length 3, not a multiple of 4", true},
      {"missing deck folder", {{"data", "aGk="}, {"filename", "a.png"}, {"destDir", deck + "/gone"}},
       std::string("Cannot access destination directory: ") + std::strerror(ENOENT), true},
      {"name too long", {{"data", "aGk="}, {"filename", std::string(300, 'n') + ".png"}, {"destDir", deck}},
       std::string("Cannot write asset: ") + std::strerror(ENAMETOOLONG), false},
  };
  for (const Case& c : cases) {
    auto answer = testing::call_command(table_, ctx_, "write_asset_bytes", c.args);
    ASSERT_FALSE(answer.ok()) << c.what;
    EXPECT_EQ(answer.error(), c.error) << c.what;
    if (c.before_the_folder) {
      EXPECT_FALSE(fs::exists(deck_ / "assets")) << c.what;
    }
  }
  EXPECT_TRUE(stored().empty());

  // Root is not held back by permission bits, so the write would succeed there. Read and search
  // permission still let the command look into assets, which the long-name row created, but not
  // add a file.
  if (::geteuid() != 0) {
    fs::permissions(deck_ / "assets", fs::perms::owner_read | fs::perms::owner_exec);
    auto locked = write_bytes("x", "a.png");
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error(), std::string("Cannot write asset: ") + std::strerror(EACCES));
  }
}

TEST_F(MediaStore, CopiesAreNamedAfterTheResolvedSource) {
  put(dir_ / "Holiday photo (2).JPG", "sunny");
  fs::create_symlink(dir_ / "Holiday photo (2).JPG", dir_ / "link.png");
  struct Step {
    fs::path src;
    const char* stored;
  };
  const Step steps[] = {
      {dir_ / "Holiday photo (2).JPG", "Holiday_photo__2_.JPG"},
      {dir_ / "link.png", "Holiday_photo__2_.JPG"},  // same file again: no second copy
  };
  for (const Step& s : steps) {
    auto answer = copy(s.src);
    ASSERT_TRUE(answer.ok()) << s.src << ": " << answer.error();
    EXPECT_EQ(answer.value(), Json(s.stored)) << s.src;
  }
  fs::create_directory(dir_ / "other");
  put(dir_ / "other" / "Holiday photo (2).JPG", "rainy");
  auto other = copy(dir_ / "other" / "Holiday photo (2).JPG");
  ASSERT_TRUE(other.ok()) << other.error();
  // The number goes between the cleaned stem and the extension.
  EXPECT_EQ(other.value(), Json("Holiday_photo__2_-1.JPG"));
  EXPECT_EQ(slurp(deck_ / "assets" / "Holiday_photo__2_.JPG"), "sunny");
  EXPECT_EQ(slurp(deck_ / "assets" / "Holiday_photo__2_-1.JPG"), "rainy");
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(MediaStore, CopyFailuresAnswerTheirText) {
  auto missing = copy(dir_ / "gone.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::string("Failed to read file: ") + std::strerror(ENOENT));
  // A source that cannot be found fails before assets is created.
  EXPECT_FALSE(fs::exists(deck_ / "assets"));

  // A folder or a pipe with a picture's name is not copied, and leaves no
  // file behind under the name; a pipe never stalls the call.
  fs::create_directory(dir_ / "folder.png");
  auto folder = copy(dir_ / "folder.png");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), std::string("Cannot copy image: ") + std::strerror(EISDIR));
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  // The pipe has no writer, so an ordinary blocking open for reading would wait here for ever.
  auto pipe = copy(dir_ / "pipe.png");
  ASSERT_FALSE(pipe.ok());
  EXPECT_EQ(pipe.error(), std::string("Cannot copy image: ") + std::strerror(EINVAL));
  EXPECT_TRUE(stored().empty());

  // With the name taken, the source has to be read for comparison before any copying, so the same
  // EINVAL comes back under a different prefix.
  put(deck_ / "assets" / "pipe.png", "taken");
  auto compared = copy(dir_ / "pipe.png");
  ASSERT_FALSE(compared.ok());
  EXPECT_EQ(compared.error(), std::string("Cannot read source file: ") + std::strerror(EINVAL));
}

TEST_F(MediaStore, TenThousandDifferentFilesUnderANameAreTheLimit) {
  fs::create_directory(deck_ / "assets");
  // Candidate 0 is full.png and 9999 is full-9999.png, 10,000 names in all. Every one holds other
  // bytes, so the search runs to its end.
  for (int n = 0; n < 10000; ++n) put(deck_ / "assets" / asset_candidate({"full", "png"}, n), "other");
  auto answer = write_bytes("mine", "full.png");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), kTooManyAssetNames);
  put(dir_ / "full.png", "mine");
  auto copied = copy(dir_ / "full.png");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), kTooManyAssetNames);
  EXPECT_EQ(stored().size(), 10000u);
  EXPECT_FALSE(fs::exists(deck_ / "assets" / "full-10000.png"));

  // The last candidate still counts.
  put(deck_ / "assets" / "full-9999.png", "mine");
  auto last = write_bytes("mine", "full.png");
  ASSERT_TRUE(last.ok()) << last.error();
  // Now the final candidate holds the same bytes, so its name is reused instead of the limit being
  // reported.
  EXPECT_EQ(last.value(), Json("full-9999.png"));
}

}  // namespace
}  // namespace wexa
