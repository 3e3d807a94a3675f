/*
 * Exercises the search for "assets/" references in two ways: through the registered
 * scan_asset_refs command on files, and by calling find_asset_refs on short strings. The fixture
 * makes a temporary folder and fills the command table before each test, then removes the folder.
 * A test writes a deck, passes its path as filePath and compares the returned JSON array, as a set
 * where the order is left open. Unreadable paths and paths through symbolic links are covered at
 * the end.
 */
#include "commands/assets/scan_asset_refs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "commands/registry.h"
#include "fake_app.h"
#include "call_command.h"
#include "test_files.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using Refs = std::set<std::string>;

Refs as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// A deck holding every case of the scan at once.
constexpr const char* kFixtureDeck =
    "# Media\n"
    "![](assets/a.png) and <img src=\"assets/a.png\"> again\n"
    "![Logo](assets/logo.svg \"Logo\")\n"
    "<img src='assets/single.png'>\n"
    "myassets/x.png\n"
    "assets/assets/deep.png\n"
    "![](assets/a%20b.png)\n"
    "[x](assets/odd],>;.png)\n"
    "Assets/capital.png\n"
    "tab\tassets/t.png\tafter\r\n"
    "assets/ alone, then assets/\" and assets/' and assets/)\n"
    "last assets/end.png";

class AssetScan : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("wexa-scan");
    // A fatal failure here keeps the test body from running, so no test writes through an empty
    // dir_.
    ASSERT_FALSE(dir_.empty());
    register_all_commands(table_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the clean-up.
    fs::remove_all(dir_, ec);
  }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the command finds the whole
    // file on disk.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p;
  }

  Result<Json> call(const Json& args) {
    return testing::call_command(table_, ctx_, "scan_asset_refs", args);
  }

  fs::path dir_;
  CommandTable table_;
  FakeApp app_;
  AppState state_;
  // Takes app_ and state_, and members are initialised in declaration order, so it must stay below
  // them.
  CommandContext ctx_{app_, state_};
};

TEST_F(AssetScan, FindsEveryDistinctReferenceAsWritten) {
  const fs::path deck = write("deck.md", kFixtureDeck);
  auto answer = call({{"filePath", deck.string()}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_TRUE(answer.value().is_array());
  const Refs got = answer.value().get<Refs>();
  // "myassets/x.png" gives "assets/x.png" because a match needs no word boundary, and
  // "assets/assets/deep.png" gives both itself and its inner reference. "Assets/capital.png" is
  // absent because case counts, and a bare "assets/" has no name to report.
  EXPECT_EQ(got, (Refs{
                     "assets/a.png",
                     "assets/logo.svg",
                     "assets/single.png",
                     "assets/x.png",
                     "assets/assets/deep.png",
                     "assets/deep.png",
                     "assets/a%20b.png",
                     "assets/odd],>;.png",
                     "assets/t.png",
                     "assets/end.png",
                 }));
  // The set swallows repeats, so the sizes are compared as well: "assets/a.png" stands twice in
  // the deck and must come back once.
  EXPECT_EQ(answer.value().size(), got.size()) << "duplicates in the answer";
}

TEST_F(AssetScan, EdgesOfOneReference) {
  struct Case {
    const char* text;
    Refs refs;
  };
  const Case cases[] = {
      {"", {}},
      {"assets/", {}},
      {"assets/x", {"assets/x"}},
      {"assets/\nassets/y", {"assets/y"}},
      {"(assets/q.png)", {"assets/q.png"}},
      {"assets/a.png assets/a.png", {"assets/a.png"}},
      {"assets/A.png assets/a.png", {"assets/A.png", "assets/a.png"}},
      {"assets/日本.png", {"assets/日本.png"}},
  };
  for (const Case& c : cases) EXPECT_EQ(as_set(find_asset_refs(c.text)), c.refs) << c.text;
}

TEST_F(AssetScan, SampleDeckNamesItsMedia) {
  auto answer = call({{"filePath", std::string(WEXA_SOURCE_DIR) + "/examples/sample-deck.md"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Refs got = answer.value().get<Refs>();
  EXPECT_EQ(got, (Refs{"assets/logo.svg", "assets/chart.svg", "assets/landscape.svg",
                       "assets/pattern.svg", "assets/clip.webm"}));
  for (const auto& ref : got)
    EXPECT_TRUE(fs::exists(fs::path(WEXA_SOURCE_DIR) / "examples" / ref)) << ref;
}

TEST_F(AssetScan, ReadFailuresAnswerTheReadersText) {
  // A lone 0xE9 byte before a space is not valid UTF-8. The reference after it shows that such a
  // file fails as a whole, with no partial answer.
  const fs::path bad = write("latin1.md", "caf\xe9 assets/a.png");
  auto invalid = call({{"filePath", bad.string()}});
  ASSERT_FALSE(invalid.ok());
  EXPECT_TRUE(invalid.error().starts_with("Failed to read file: ")) << invalid.error();
  EXPECT_GT(invalid.error().size(), std::strlen("Failed to read file: "));

  auto missing = call({{"filePath", (dir_ / "nope.md").string()}});
  ASSERT_FALSE(missing.ok());
  // A missing file has a fixed errno, so its text is compared in full.
  EXPECT_EQ(missing.error(), std::string("Failed to read file: ") + std::strerror(ENOENT));

  auto folder = call({{"filePath", dir_.string()}});
  ASSERT_FALSE(folder.ok());
  EXPECT_TRUE(folder.error().starts_with("Failed to read file: ")) << folder.error();

  auto untyped = call({{"filePath", 3}});
  EXPECT_FALSE(untyped.ok());
}

TEST_F(AssetScan, ReadsThroughLinksAndDotSegments) {
  write("deck.md", "![](assets/via-link.png)");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink(dir_ / "deck.md", dir_ / "sub" / "link.md");
  // The path leaves "sub", enters it again and ends at a link, so dots and link are resolved in
  // one read.
  auto answer = call({{"filePath", (dir_ / "sub" / ".." / "sub" / "link.md").string()}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), Json::array({"assets/via-link.png"}));
}

}  // namespace
}  // namespace wexa
