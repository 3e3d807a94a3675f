/*
 * Drives the write_file_bytes command against a temporary folder and checks that decoded bytes
 * replace the target whole, or that a refusal leaves the folder as it was. The fixture registers
 * the commands, call() reads a payload through the command's own argument list before running the
 * body, and names() shows what is in the folder afterwards. The app and state belong to the
 * fixture, so a test can set state before a call and look at it after.
 */
#include "commands/binary_write.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/base64.h"
#include "fake_app.h"
#include "test_files.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using namespace std::string_literals;

class BinaryWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("wexa-bytes");
    // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
    // folder path.
    ASSERT_FALSE(dir_.empty());
    register_binary_write_commands(table_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Through the registered command, as the page calls it.
  Result<Json> call(const std::string& path, const std::string& data) {
    const Command* command = table_.find("write_file_bytes");
    EXPECT_NE(command, nullptr);
    // The body is run directly on this thread below, which matches only a sync command.
    EXPECT_EQ(command->mode, Mode::Sync);
    Json payload{{"path", path}, {"data", data}};
    auto args = read_args(command->name, command->args, &payload);
    EXPECT_TRUE(args);
    CommandContext ctx{app_, state_};
    return command->body(args.value(), ctx);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory iteration has no set order; sorting lets the list be compared as a whole.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  CommandTable table_;
  testing::FakeApp app_;
  AppState state_;
};

TEST_F(BinaryWrite, DecodedBytesReplaceTheFileWhole) {
  const fs::path target = dir_ / "talk.pdf";
  // The old text is longer than the new bytes, so writing in place without truncation would leave
  // a visible tail. The unnamed stream closes at the end of the statement, before the command
  // runs.
  std::ofstream(target) << "an older and much longer export that must not survive in part";
  // The s suffix keeps the bytes after the NUL in the string.
  const std::string bytes = "%PDF-1.7\n\0\xff\x80 binary\r\n"s;
  auto answer = call(target.string(), base64_encode(bytes));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value(), Json(nullptr));
  EXPECT_EQ(slurp(target), bytes);
  EXPECT_EQ(names(), std::vector<std::string>{"talk.pdf"}) << "no temporary sibling is left";

  ASSERT_TRUE(call(target.string(), ""));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u) << "empty data writes an empty file";
}

TEST_F(BinaryWrite, RefusedBase64WritesNothing) {
  const fs::path kept = dir_ / "kept.pptx";
  std::ofstream(kept) << "old";
  // "aGk=" is "hi" and the rows are near misses of it. In "aGl=" the l is 37, binary 100101, whose
  // two unused low bits are 01 instead of 00.
  for (const std::string& data : {"aGk"s, "aGk=\n"s, "aGk= "s, "aG k="s, "aGk=aGk="s, "aGl="s, "aGk_"s}) {
    // Each text is tried on an existing file and on a new name: the first must keep its content,
    // the second must not appear.
    for (const fs::path& target : {kept, dir_ / "new.pptx"}) {
      auto answer = call(target.string(), data);
      ASSERT_FALSE(answer) << data;
      EXPECT_EQ(answer.error().rfind("Base64 decode error: ", 0), 0u) << answer.error();
    }
  }
  EXPECT_EQ(slurp(kept), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"kept.pptx"});
}

TEST_F(BinaryWrite, ResolverErrorsStandAsTheyAre) {
  // The data is valid, so an error can only come from the path or the write.
  const std::string data = base64_encode("x");
  const struct {
    std::string path, error;
  } cases[] = {
      {"", "Invalid path: no parent directory"},
      {"/", "Invalid path: no parent directory"},
      {(dir_ / "..").string(), "Invalid path: no filename"},
      {(dir_ / "missing" / "out.pdf").string(), "Failed to write file: No such file or directory"},
      {"out.pdf", "Failed to write file: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.path, data);
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(answer.error(), c.error) << c.path;
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_TRUE(names().empty());
}

// Exported files are not the deck: the watcher's quiet window stays shut.
TEST_F(BinaryWrite, LeavesTheWatcherDeadlineAlone) {
  // Any current clock reading in milliseconds is far above 42, so a write that moved the deadline
  // would show.
  state_.suppress_until_ms->store(42);
  ASSERT_TRUE(call((dir_ / "deck.md").string(), base64_encode("# hi\n")));
  EXPECT_EQ(state_.suppress_until_ms->load(), 42u);
}

}  // namespace
}  // namespace wexa
