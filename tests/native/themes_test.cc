/*
 * Runs the theme commands on real files and checks both their answers and what they leave on disk.
 * The fixture points XDG_CONFIG_HOME at a fresh folder, under which the commands find
 * "wexa/themes", and restores the variable afterwards. Calls bypass the dispatcher: the command is
 * looked up by name and its body runs at once with a new app and state, so the files are what
 * links one call to the next.
 */
#include "commands/config/themes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "commands/registry.h"
#include "commands/text_file.h"
#include "fake_app.h"
#include "test_files.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::put;

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first: 0xbc gives 11 and 12, written "bc".
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Each test gets its own configuration folder through XDG_CONFIG_HOME.
class ThemeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. An empty optional
    // records that the variable was unset, which TearDown restores as unset, not as an empty
    // string.
    if (old) old_env_ = old;
    root_ = fs::temp_directory_path() /
            ("wexa-themes-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id and test name may have left.
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    themes_ = root_ / "wexa" / "themes";
    register_all_commands(table_);
  }
  void TearDown() override {
    if (old_env_) ::setenv("XDG_CONFIG_HOME", old_env_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  Result<Json> call(const std::string& name, std::vector<Args::Value> args = {}) {
    const Command* cmd = table_.find(name);
    // An unknown name becomes a failed result, so the test reports it instead of following a null
    // pointer.
    if (!cmd) return fail("not registered: " + name);
    testing::FakeApp app;
    AppState state;
    CommandContext ctx{app, state};
    return cmd->body(Args(std::move(args)), ctx);
  }

  // The ids of one listing, in order.
  std::vector<std::string> listed_ids() {
    auto r = call("load_custom_themes");
    // A fatal assertion cannot be used in a function that returns a value, so a failed listing is
    // reported and gives an empty list.
    EXPECT_TRUE(r.ok()) << r.error();
    std::vector<std::string> ids;
    if (r.ok())
      for (const auto& pair : r.value()[1]) ids.push_back(pair[0].get<std::string>());
    return ids;
  }

  std::optional<std::string> old_env_;
  fs::path root_, themes_;
  CommandTable table_;
};

TEST_F(ThemeFiles, FreshFolderGetsTheExampleOnceAndNeverListsIt) {
  auto first = call("load_custom_themes");
  ASSERT_TRUE(first.ok()) << first.error();
  // With nothing left out, the answer is just the folder and the list of pairs, here empty.
  EXPECT_EQ(first.value(), Json::array({themes_.string(), Json::array()}));

  const std::string example = slurp(themes_ / "example.yaml");
  EXPECT_EQ(example, kExampleThemeYaml);
  // The size and digest pin the example's exact bytes; comparing with the constant alone would let
  // an accidental edit of it pass.
  EXPECT_EQ(example.size(), 1557u);
  EXPECT_EQ(sha256_hex(example), "bc7687a11fee049c1735cd5ea1c278bf62f3cf849711a6ac49e6f91c8d4cbfcf");

  // A copy under another stem is listed; the example itself never is.
  put(themes_ / "mine.yaml", example);
  auto second = call("load_custom_themes");
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second.value()[1].size(), 1u);
  EXPECT_EQ(second.value()[1][0], Json::array({"mine", example}));

  // Once the folder exists, a deleted example is not written again.
  fs::remove(themes_ / "example.yaml");
  ASSERT_TRUE(call("load_custom_themes").ok());
  EXPECT_FALSE(fs::exists(themes_ / "example.yaml"));
}

TEST_F(ThemeFiles, ListsThemeExtensionsSortedByFileName) {
  fs::create_directories(themes_ / "sub");
  fs::create_directories(themes_ / "folder.txt");
  for (const char* name : {"c.yml", "a.yaml", "b.YML", "notes.txt", ".yaml", "example.yml",
                           "Example.yaml", "z.yml", "z.yaml", "my theme.yaml", "x.tar.yaml"})
    put(themes_ / name, std::string("name: ") + name + "\n");

  // Byte order of the names: capitals first, and for one stem ".yaml"
  // before ".yml", so the theme list's first match is stable.
  const std::vector<std::string> expected = {"Example", "a", "c", "my theme", "x.tar", "z", "z"};
  // "b.YML" is missing because the extension's case counts, ".yaml" because it has no stem, and
  // "example.yml" because the example is left out by stem. "Example.yaml" differs in case and
  // stays.
  EXPECT_EQ(listed_ids(), expected);

  auto r = call("load_custom_themes");
  ASSERT_TRUE(r.ok());
  // Positions 5 and 6 are the two entries named "z"; their texts show which file each came from.
  EXPECT_EQ(r.value()[1][5][1], "name: z.yaml\n");
  EXPECT_EQ(r.value()[1][6][1], "name: z.yml\n");
}

TEST_F(ThemeFiles, OneUnreadableFileDoesNotHideTheOthers) {
  fs::create_directories(themes_ / "dir.yaml");
  put(themes_ / "good.yaml", "name: Good\n");
  put(themes_ / "latin1.yaml", "name: Caf\xe9\n");
  put(themes_ / "other.yml", "name: Other\n");
  put(themes_ / "\xff\xfe.yaml", "name: Odd stem\n");
  // A theme file no real one comes near in size is skipped unread.
  put(themes_ / "huge.yaml", "name: Huge\n" + std::string(kMaxOwnFileBytes, '#'));
  // A stem that is not valid UTF-8 is listed as "custom", and last, because byte 0xFF sorts after
  // ASCII. The huge file is 11 bytes over the limit, the length of its first line.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"good", "other", "custom"}));

  // Each file left out is named with the reason; the listed ones by their own names.
  auto r = call("load_custom_themes");
  ASSERT_TRUE(r.ok()) << r.error();
  // Each of the two invalid bytes in the name becomes one U+FFFD.
  EXPECT_EQ(r.value()[2], Json::array({"good.yaml", "other.yml", "\uFFFD\uFFFD.yaml"}));
  EXPECT_EQ(r.value()[3], Json::array({Json::array({"dir.yaml", "Is a directory"}),
                                       Json::array({"huge.yaml", kTooLargeOwnFile}),
                                       Json::array({"latin1.yaml", "the file is not valid UTF-8 text"})}));
}

TEST_F(ThemeFiles, FolderThatIsAFileFailsWithTheSystemMessage) {
  fs::create_directories(themes_.parent_path());
  // A plain file now stands where the folder belongs, so it can be neither created nor listed.
  put(themes_, "not a folder");
  auto r = call("load_custom_themes");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_NE(r.error(), "invalid theme id");
}

TEST_F(ThemeFiles, ThemeIdRule) {
  // Letters and numbers of any script pass, including a superscript two and a Roman numeral, along
  // with "-" and "_".
  const char* accepted[] = {"my-theme_2", "Caf\u00e9", "\u65e5\u672c\u8a9e", "x\u00b2",
                            "\u216b", "\u0430\u0431\u0432", "2024"};
  for (const char* id : accepted) EXPECT_TRUE(is_valid_theme_id(id)) << id;

  // Dots, slashes and colons are refused, so an id stays a single file stem. Spaces of any kind,
  // control characters, symbols and invalid UTF-8 are refused too.
  const char* refused[] = {"", "a.b", "a/b", "a\\b", "a b", "..", "a:b", "\xff", "a\n",
                           "tab\t", "x\u00a0y", "emoji\U0001F600", "a%2Fb"};
  for (const char* id : refused) {
    EXPECT_FALSE(is_valid_theme_id(id)) << id;
    // Saving and deleting must both apply the rule, each with the same message.
    auto saved = call("save_theme", {std::string(id), std::string("name: x\n")});
    ASSERT_FALSE(saved.ok()) << id;
    EXPECT_EQ(saved.error(), "invalid theme id");
    auto deleted = call("delete_theme", {std::string(id)});
    ASSERT_FALSE(deleted.ok()) << id;
    EXPECT_EQ(deleted.error(), "invalid theme id");
  }
  // Refused before any folder is resolved, so nothing was created.
  EXPECT_FALSE(fs::exists(root_ / "wexa"));
}

TEST_F(ThemeFiles, SaveCreatesTheFolderWithoutExampleAndReplacesContent) {
  auto saved = call("save_theme", {std::string("Caf\u00e9-1"), std::string("name: A long first text\n")});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved.value().is_null());
  EXPECT_FALSE(fs::exists(themes_ / "example.yaml"));

  ASSERT_TRUE(call("save_theme", {std::string("Caf\u00e9-1"), std::string("name: B\n")}).ok());
  // The second text is shorter than the first, so any bytes left from the old content would show
  // here.
  EXPECT_EQ(slurp(themes_ / "Caf\u00e9-1.yaml"), "name: B\n");
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"Caf\u00e9-1"}));
}

TEST_F(ThemeFiles, DeleteRemovesTheFileTheThemeWasLoadedFrom) {
  fs::create_directories(themes_);
  put(themes_ / "both.yaml", "name: Y\n");
  put(themes_ / "both.yml", "name: Z\n");
  put(themes_ / "short.yml", "name: S\n");

  struct Case {
    const char* id;
    std::vector<std::string> left;
  };
  // The rows run in order on one folder, each starting from what the last one left. The first
  // "both" removes both.yaml and the id stays listed through both.yml; the second removes that
  // too.
  const Case cases[] = {
      {"both", {"both", "short"}},  // the .yaml, which the list chose, goes first
      {"both", {"short"}},
      {"short", {}},
      {"missing", {}},  // nothing to remove is still success
  };
  for (const auto& c : cases) {
    auto r = call("delete_theme", {std::string(c.id)});
    ASSERT_TRUE(r.ok()) << c.id << ": " << r.error();
    EXPECT_TRUE(r.value().is_null());
    EXPECT_EQ(listed_ids(), c.left) << c.id;
  }
}

TEST_F(ThemeFiles, DeleteNeverCreatesTheFolder) {
  ASSERT_TRUE(call("delete_theme", {std::string("nothing")}).ok());
  // Looks at the disk directly, because a listing would itself create the folder.
  EXPECT_FALSE(fs::exists(themes_));
}

}  // namespace
}  // namespace wexa
