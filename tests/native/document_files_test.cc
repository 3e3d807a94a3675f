#include "commands/document_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "commands/base64.h"
#include "commands/binary_write.h"
#include "commands/text_file.h"
#include "fake_app.h"
#include "call_command.h"
#include "test_files.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::put;
using testing::FakeApp;

std::set<std::string> temp_files(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 9 && name.ends_with(".wexa-tmp")) out.insert(name);
  }
  return out;
}

class DocumentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("wexa-docs");
    ASSERT_FALSE(dir_.empty());
    register_document_commands(table_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  Result<Json> call(const std::string& name, const Json& args) {
    return testing::call_command(table_, ctx_, name, args);
  }

  fs::path dir_;
  CommandTable table_;
  FakeApp app_;
  AppState state_;
  CommandContext ctx_{app_, state_};
};

TEST_F(DocumentFiles, ResolverAnswersTargetsAndErrorTexts) {
  struct Case {
    std::string path;
    std::string want;  // the target, or the error text (a prefix when it ends in ": ")
    bool ok;
  };
  const std::string d = dir_.string();
  fs::create_directory(dir_ / "sub");
  const Case cases[] = {
      {"", "Invalid path: no parent directory", false},
      {"/", "Invalid path: no parent directory", false},
      {"//", "Invalid path: no parent directory", false},
      {d + "/sub/..", "Invalid path: no filename", false},
      {"..", "Invalid path: no filename", false},
      {"deck.md", "Failed to write file: ", false},  // bare name: empty parent
      {d + "/missing/deck.md", "Failed to write file: ", false},
      {d + "/deck.md", d + "/deck.md", true},
      {d + "/sub/../deck.md", d + "/deck.md", true},
      {d + "/./sub//deck.md/", d + "/sub/deck.md", true},
      {d + "/sub/deck.md/.", d + "/sub/deck.md", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path: '" + c.path + "'");
    auto got = resolve_write_target(c.path);
    ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? got.value() : got.error());
    if (c.ok) {
      EXPECT_EQ(got.value(), c.want);
    } else if (c.want.ends_with(": ")) {
      EXPECT_TRUE(got.error().starts_with(c.want)) << got.error();
      EXPECT_GT(got.error().size(), c.want.size()) << "system message missing";
    } else {
      EXPECT_EQ(got.error(), c.want);
    }
  }
}

TEST_F(DocumentFiles, TemporarySiblingIsNamedByTheProcessCounter) {
  EXPECT_EQ(temp_sibling_path("/d/deck.md", 0), "/d/deck.md.0.wexa-tmp");
  EXPECT_EQ(temp_sibling_path("/d/deck.md", 1234), "/d/deck.md.1234.wexa-tmp");
  // A name that is no UTF-8 keeps its bytes: the sibling is in the same
  // form as any other and is no longer than it must be.
  EXPECT_EQ(temp_sibling_path("/d/a\xff" "b.md", 3), "/d/a\xff" "b.md.3.wexa-tmp");

  // Each write takes one counter value, whatever the file.
  const fs::path deck = dir_ / "deck.md";
  uint64_t before = temp_file_counter();
  ASSERT_TRUE(call("write_file", {{"path", deck.string()}, {"content", "one"}}).ok());
  ASSERT_TRUE(call("write_file", {{"path", (dir_ / "other.md").string()}, {"content", "x"}}).ok());
  EXPECT_EQ(temp_file_counter(), before + 2);

  // A sibling name that is already taken (a killed run, another instance)
  // is neither opened nor removed; the write moves on to the next value.
  before = temp_file_counter();
  const fs::path taken = temp_sibling_path(deck.string(), before);
  put(taken, "someone else's");
  ASSERT_TRUE(call("write_file", {{"path", deck.string()}, {"content", "two"}}).ok());
  EXPECT_EQ(temp_file_counter(), before + 2);
  EXPECT_EQ(slurp(taken), "someone else's");
  EXPECT_EQ(slurp(deck), "two");
  EXPECT_EQ(temp_files(dir_), std::set<std::string>{taken.filename().string()});
}

TEST_F(DocumentFiles, WriteReplacesWholeAndMovesTheDeadlineEvenOnFailure) {
  const fs::path deck = dir_ / "deck.md";
  put(deck, "a much longer old text than the new one\n");
  ASSERT_TRUE(call("write_file", {{"path", deck.string()}, {"content", "new\r\n"}}).ok());
  EXPECT_EQ(slurp(deck), "new\r\n");
  ASSERT_TRUE(call("write_file", {{"path", deck.string()}, {"content", ""}}).ok());
  EXPECT_TRUE(fs::exists(deck));
  EXPECT_EQ(fs::file_size(deck), 0u);

  const uint64_t before = wall_clock_ms();
  auto failed =
      call("write_file", {{"path", (dir_ / "missing" / "deck.md").string()}, {"content", "x"}});
  const uint64_t after = wall_clock_ms();
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("Failed to write file: ")) << failed.error();
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_GE(state_.suppress_until_ms->load(), before + 500);
  EXPECT_LE(state_.suppress_until_ms->load(), after + 500);
  EXPECT_GT(state_.suppress_until_steady_ms->load(), 0u);
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(DocumentFiles, ReadKeepsBytesAndRefusesInvalidUtf8) {
  const fs::path deck = dir_ / "deck.md";
  const std::string stored = "\xEF\xBB\xBF# Title\r\n\r\n\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n";
  put(deck, stored);
  auto text = call("read_file", {{"path", deck.string()}});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value().get<std::string>(), stored);

  const char* invalid[] = {
      "\xFF",              // never a UTF-8 byte
      "ab\xC3",            // cut short at the end
      "\xE2\x82x",         // cut short in the middle
      "\xC0\xAF",          // overlong
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\x80",              // lone continuation
  };
  for (const char* bytes : invalid) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    put(deck, bytes);
    auto got = call("read_file", {{"path", deck.string()}});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Failed to read file: stream did not contain valid UTF-8");
  }

  for (const std::string& path : {(dir_ / "missing.md").string(), dir_.string()}) {
    auto got = call("read_file", {{"path", path}});
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_TRUE(got.error().starts_with("Failed to read file: ")) << got.error();
  }
}

TEST_F(DocumentFiles, ReadRefusesWhatCouldStallOrExhaustTheProgram) {
  const fs::path fifo = dir_ / "pipe.md", big = dir_ / "big.md", limit = dir_ / "limit.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse files: their size is what counts, no disk is used.
  ASSERT_EQ(::truncate((put(big, ""), big).c_str(), off_t(kMaxTextFileBytes) + 1), 0);
  ASSERT_EQ(::truncate((put(limit, ""), limit).c_str(), off_t(kMaxTextFileBytes)), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {fifo.string(), "Failed to read file: not a regular file"},  // no writer: would wait for ever
      {"/dev/zero", "Failed to read file: not a regular file"},    // never ends
      {big.string(), "Failed to read file: the file is larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = call("read_file", {{"path", c.path}});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  auto at_limit = call("read_file", {{"path", limit.string()}});
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(at_limit.value().get<std::string>().size(), kMaxTextFileBytes);
}

// A large deck read in pieces gives back its bytes whole, a character cut
// at a piece's end included, and is refused exactly as read_file refuses it.
TEST_F(DocumentFiles, ReadInPiecesGivesTheBytesAndTheReadsRefusals) {
  const fs::path deck = dir_ / "deck.md";
  const std::string stored = "# \xC3\xA9t\xC3\xA9\n\xF0\x9F\x98\x80 end\n";
  put(deck, stored);
  std::string joined;
  for (double offset = 0; offset < stored.size(); offset += 3) {
    auto piece = call("read_text_chunk_b64", {{"path", deck.string()}, {"offset", offset}, {"length", 3}});
    ASSERT_TRUE(piece.ok()) << piece.error();
    EXPECT_EQ(piece.value()["size"].get<double>(), static_cast<double>(stored.size()));
    EXPECT_GT(piece.value()["mtimeMs"].get<double>(), 0);
    auto bytes = base64_decode_strict(piece.value()["data"].get<std::string>());
    ASSERT_TRUE(bytes.ok());
    joined += bytes.value();
  }
  EXPECT_EQ(joined, stored);
  auto past = call("read_text_chunk_b64", {{"path", deck.string()}, {"offset", 1000}, {"length", 3}});
  ASSERT_TRUE(past.ok()) << past.error();
  EXPECT_EQ(past.value()["data"].get<std::string>(), "");

  const fs::path fifo = dir_ / "pipe.md", big = dir_ / "big.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::truncate((put(big, ""), big).c_str(), off_t(kMaxTextFileBytes) + 1), 0);
  for (const std::string& path : {fifo.string(), big.string(), dir_.string(), (dir_ / "missing.md").string()}) {
    SCOPED_TRACE(path);
    auto whole = call("read_file", {{"path", path}});
    auto piece = call("read_text_chunk_b64", {{"path", path}, {"offset", 0}, {"length", 0}});
    ASSERT_FALSE(whole.ok());
    ASSERT_FALSE(piece.ok());
    EXPECT_EQ(piece.error(), whole.error());
  }
  auto backwards = call("read_text_chunk_b64", {{"path", deck.string()}, {"offset", -1}, {"length", 3}});
  ASSERT_FALSE(backwards.ok());
  EXPECT_EQ(backwards.error(), "Failed to read file: invalid range");
}

// The pieces give the page no byte that the whole read refuses: a program
// file, or a text whose one bad byte lies far past the first piece, is
// refused with the whole read's own text from the first piece on.
TEST_F(DocumentFiles, ReadInPiecesRefusesWhatTheWholeReadRefuses) {
  const fs::path program = dir_ / "ls.md", late = dir_ / "late.md", cut = dir_ / "cut.md";
  fs::copy_file("/bin/ls", program);
  put(late, std::string(kMaxTextChunk + 5, 'a') + "\xE9 caf\xE9\n");
  // A character cut at the end of the file is no character.
  put(cut, std::string(kMaxTextChunk, 'b') + "\xE2\x82");
  for (const fs::path& file : {program, late, cut}) {
    SCOPED_TRACE(file.filename().string());
    auto whole = call("read_file", {{"path", file.string()}});
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error(), "Failed to read file: stream did not contain valid UTF-8");
    for (double offset : {0.0, 4096.0, double(kMaxTextChunk)}) {
      auto piece = call("read_text_chunk_b64", {{"path", file.string()}, {"offset", offset}, {"length", 4096}});
      ASSERT_FALSE(piece.ok()) << offset;
      EXPECT_EQ(piece.error(), whole.error());
    }
  }
  // Mended, the same file reads in pieces again.
  put(late, std::string(kMaxTextChunk + 5, 'a') + "\xE2\x82\xAC caf\xC3\xA9\n");
  auto last = call("read_text_chunk_b64", {{"path", late.string()}, {"offset", double(kMaxTextChunk)}, {"length", 64}});
  ASSERT_TRUE(last.ok()) << last.error();
  EXPECT_EQ(base64_decode_strict(last.value()["data"].get<std::string>()).value(), "aaaaa\xE2\x82\xAC caf\xC3\xA9\n");
}

TEST_F(DocumentFiles, OpeningOrSavingRemovesOnlyTheDecksStaleTemporaryFiles) {
  const fs::path deck = dir_ / "deck.md";
  const auto age = [](const fs::path& p, int64_t seconds) {
    const struct timespec then[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), then, AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  const int64_t stale = kStaleTempSeconds + 60, young = kStaleTempSeconds - 60;
  struct Case {
    std::string name;
    int64_t age_s;
    bool removed;
  };
  const Case cases[] = {
      {"deck.md.17.wexa-tmp", stale, true},
      {"deck.md.18.wexa-tmp", young, false},  // may be a save in progress
      {"deck.md", stale, false},
      {"other.md.17.wexa-tmp", stale, false},
      {"deck.md.x17.wexa-tmp", stale, false},
      {"deck.md.wexa-tmp", stale, false},
      {"deck.md.17.wexa-tmp.bak", stale, false},
      {"xdeck.md.17.wexa-tmp", stale, false},
  };
  for (const char* command : {"read_file", "write_file", "read_text_chunk_b64"}) {
    SCOPED_TRACE(command);
    for (const auto& c : cases) {
      put(dir_ / c.name, "left over");
      age(dir_ / c.name, c.age_s);
    }
    fs::create_directory(dir_ / "deck.md.19.wexa-tmp");
    age(dir_ / "deck.md.19.wexa-tmp", stale);
    fs::create_symlink("deck.md", dir_ / "deck.md.20.wexa-tmp");
    age(dir_ / "deck.md.20.wexa-tmp", stale);

    Json args = {{"path", deck.string()}};
    if (std::string(command) == "write_file") args["content"] = "new";
    if (std::string(command) == "read_text_chunk_b64") {
      // The last piece of the deck, as a reader in pieces asks for it.
      args["offset"] = 0;
      args["length"] = double(kMaxTextChunk);
    }
    auto done = call(command, args);
    ASSERT_TRUE(done.ok()) << done.error();
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir_ / "deck.md.19.wexa-tmp"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "deck.md.20.wexa-tmp"));
    fs::remove(dir_ / "deck.md.19.wexa-tmp");
    fs::remove(dir_ / "deck.md.20.wexa-tmp");
  }
}

// Every form of temporary file the program writes is known to the sweep,
// beside the deck and beside the files its exports are offered under; a
// stale one of each goes, a young one (a write in progress) and anything of
// another name or form stays.
TEST_F(DocumentFiles, TheSweepKnowsEveryTemporaryFileTheProgramWrites) {
  const fs::path deck = dir_ / "talk.md";
  put(deck, "# Talk");
  const auto age = [](const fs::path& p, int64_t seconds) {
    const struct timespec then[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), then, AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  const int64_t stale = kStaleTempSeconds + 60, young = kStaleTempSeconds - 60;
  const struct {
    const char* name;
    int64_t age_s;
    bool removed;
  } cases[] = {
      {"talk.md.8812.wexa-tmp", stale, true},               // a save
      {"talk.pdf.print-1766000000000.wexa-tmp", stale, true},  // a PDF export's scratch file
      {"talk.pdf.print-1766000000000-3.wexa-tmp", stale, true},
      {"talk.pdf.17.wexa-tmp", stale, true},                // the PDF written over its target
      {"talk.html.17.wexa-tmp", stale, true},               // the HTML file
      {"talk.pptx.17.wexa-tmp", stale, true},               // the PowerPoint file
      {"talk.pdf.print-1766000000000.wexa-tmp.part", stale, false},
      {"talk.pdf.print-.wexa-tmp", stale, false},
      {"talk.pdf.print-12x.wexa-tmp", stale, false},
      {"talk.pdf.print-1766000000001.wexa-tmp", young, false},  // an export in progress
      {"other.pdf.print-1766000000000.wexa-tmp", stale, false},
      {"talk.docx.17.wexa-tmp", stale, false},
      // The user's own files, or another program's, that only look like ours.
      {"talk.md.2024.tmp", stale, false},
      {"talk.pdf.3.tmp", stale, false},
      {"talk.pptx.5.tmp", stale, false},
      {"talk.html.77.tmp", stale, false},
      {"talk.md.1.wexa-update", stale, false},
      {"talk.pdf.1.wexa-update", stale, false},
      {"talk.md.4242.7.tmp", stale, false},
      {"talk.md.17.wexa-tmp.tmp", stale, false},
      {"talk.md.17.WEXA-TMP", stale, false},
  };
  for (const auto& c : cases) {
    put(dir_ / c.name, "left over");
    age(dir_ / c.name, c.age_s);
  }
  // Folders and links under the program's own names are never its files.
  for (const char* name : {"talk.md.91.wexa-tmp", "talk.pdf.print-1766000000009.wexa-tmp"}) {
    fs::create_directory(dir_ / name);
    age(dir_ / name, stale);
  }
  fs::create_symlink("talk.md", dir_ / "talk.md.92.wexa-tmp");
  age(dir_ / "talk.md.92.wexa-tmp", stale);
  auto read = call("read_file", {{"path", deck.string()}});
  ASSERT_TRUE(read.ok()) << read.error();
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir_ / "talk.md.91.wexa-tmp"));
  EXPECT_TRUE(fs::is_directory(dir_ / "talk.pdf.print-1766000000009.wexa-tmp"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "talk.md.92.wexa-tmp"));

  // The other forms, each where the program writes it, swept for their
  // own target or in the program's own folders.
  const fs::path own = dir_ / "own";
  fs::create_directory(own);
  const struct {
    const char* name;
    bool removed;
  } own_cases[] = {
      {"photo.png.3.wexa-tmp", true},                  // a new or copied asset
      {"0123abcd.woff2.4242.7.wexa-tmp", true},        // the font cache
      {"photo.png", false},
      {"photo.png.3.wexa-tmp~", false},
      {"notes.txt", false},
  };
  for (const auto& c : own_cases) {
    put(own / c.name, "x");
    age(own / c.name, stale);
  }
  remove_stale_temp_files(own.string());
  for (const auto& c : own_cases) EXPECT_EQ(fs::exists(own / c.name), !c.removed) << c.name;

  const struct {
    const char* target;
    const char* name;
    bool removed;
  } sibling_cases[] = {
      {"window-state.json", "window-state.json.4242.tmp", true},  // the window state
      {"wexa", "wexa.3735928559.wexa-update", true},               // an update of the program
      {"window-state.json", "window-state.json.tmp", false},
      {"window-state.json", "window-state.json.4242.wexa-update", false},
      {"wexa", "wexa.new.wexa-update", false},
      {"wexa", "wexa.3735928559.tmp", false},
  };
  for (const auto& c : sibling_cases) {
    put(own / c.name, "x");
    age(own / c.name, stale);
  }
  remove_stale_numbered_siblings((own / "window-state.json").string(), ".tmp");
  remove_stale_numbered_siblings((own / "wexa").string(), ".wexa-update");
  for (const auto& c : sibling_cases) EXPECT_EQ(fs::exists(own / c.name), !c.removed) << c.name;
}

// A deck whose name is as long as the file system allows saves under it,
// and so do its exports; the temporary sibling is shortened to fit, never
// through a character, and the sweep knows the shortened form exactly.
TEST_F(DocumentFiles, ANameAtTheFileSystemsBoundSavesAndExports) {
  register_binary_write_commands(table_);
  std::string accented;
  for (int i = 0; i < 123; ++i) accented += "\xC3\xA9";  // é
  for (const std::string& stem : {std::string(247, 'a'), accented + "x"}) {
    const std::string name = stem + ".md";
    ASSERT_EQ(name.size(), 250u);
    SCOPED_TRACE(name.substr(0, 8));
    const fs::path deck = dir_ / name;
    for (const char* content : {"# first", "# second"}) {
      auto saved = call("write_file", {{"path", deck.string()}, {"content", content}});
      ASSERT_TRUE(saved.ok()) << saved.error();
      EXPECT_EQ(slurp(deck), content);
    }
    for (const char* extension : {".pdf", ".html", ".pptx"}) {
      auto exported = call("write_file_bytes", {{"path", (dir_ / (stem + extension)).string()}, {"data", "UEs="}});
      ASSERT_TRUE(exported.ok()) << extension << ": " << exported.error();
      EXPECT_EQ(slurp(dir_ / (stem + extension)), "PK");
    }
    EXPECT_TRUE(temp_files(dir_).empty());

    const std::string temp = fs::path(temp_sibling_path(deck.string(), 123456789012345)).filename().string();
    EXPECT_LE(temp.size(), 255u);
    EXPECT_TRUE(is_valid_utf8(temp)) << "cut before a character, not through it";
    EXPECT_TRUE(temp.ends_with(".123456789012345.wexa-tmp"));
    EXPECT_EQ(name.substr(0, temp.size() - 25), temp.substr(0, temp.size() - 25));

    // A stale one of ours goes; a name cut anywhere else is not ours.
    const std::string other = name.substr(0, 200) + ".5.wexa-tmp";
    for (const std::string& left : {temp, other}) {
      put(dir_ / left, "left over");
      const struct timespec then[2] = {{std::time(nullptr) - kStaleTempSeconds - 60, 0},
                                       {std::time(nullptr) - kStaleTempSeconds - 60, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / left).c_str(), then, 0), 0);
    }
    ASSERT_TRUE(call("read_file", {{"path", deck.string()}}).ok());
    EXPECT_FALSE(fs::exists(dir_ / temp));
    EXPECT_TRUE(fs::exists(dir_ / other));
    fs::remove(dir_ / other);
  }
}

TEST_F(DocumentFiles, LeftoversOfEarlierRunsDoNotBlockTheNextSave) {
  // What runs that each started counting at 0 and were killed mid-save leave
  // behind. Young, so the clean-up keeps them; a process that counted from 0
  // as well would meet them on every try.
  const fs::path deck = dir_ / "deck.md";
  put(deck, "old");
  for (uint64_t n = 0; n < 2000; ++n) put(temp_sibling_path(deck.string(), n), "x");
  auto saved = call("write_file", {{"path", deck.string()}, {"content", "new"}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(slurp(deck), "new");
  EXPECT_EQ(temp_files(dir_).size(), 2000u);
}

TEST_F(DocumentFiles, FailedRenameOntoAFolderLeavesNoTemporaryFile) {
  // The target is a folder: the rename fails after the sibling was written.
  fs::create_directory(dir_ / "deck.md");
  auto onto_folder = call("write_file", {{"path", (dir_ / "deck.md").string()}, {"content", "x"}});
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_TRUE(onto_folder.error().starts_with("Failed to save file: ")) << onto_folder.error();
  EXPECT_TRUE(fs::is_directory(dir_ / "deck.md"));
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(DocumentFiles, WriteIntoReadOnlyFolderLeavesNoTemporaryFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  put(locked / "deck.md", "old");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  auto denied = call("write_file", {{"path", (locked / "deck.md").string()}, {"content", "new"}});
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_FALSE(denied.ok());
  EXPECT_TRUE(denied.error().starts_with("Failed to write file: ")) << denied.error();
  EXPECT_EQ(slurp(locked / "deck.md"), "old");
  EXPECT_TRUE(temp_files(locked).empty());
}

TEST_F(DocumentFiles, ReplacedDeckKeepsPermissionsAndItsSymbolicLink) {
  const fs::path deck = dir_ / "deck.md";
  put(deck, "old");
  ASSERT_EQ(::chmod(deck.c_str(), 0640), 0);
  ASSERT_TRUE(call("write_file", {{"path", deck.string()}, {"content", "new"}}).ok());
  struct stat st;
  ASSERT_EQ(::stat(deck.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::create_directory(dir_ / "real");
  const fs::path real = dir_ / "real" / "talk.md";
  const fs::path link = dir_ / "talk.md";
  put(real, "old");
  fs::create_symlink("real/talk.md", link);
  ASSERT_TRUE(call("write_file", {{"path", link.string()}, {"content", "through the link"}}).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real/talk.md");
  EXPECT_EQ(slurp(real), "through the link");
  EXPECT_TRUE(temp_files(dir_).empty());
  EXPECT_TRUE(temp_files(dir_ / "real").empty());

  // A link whose file went away (a synced folder, a deleted copy) stays a
  // link; the file it names is written, through a second link as well.
  const fs::path gone = dir_ / "real" / "gone.md", hop = dir_ / "real" / "hop.md";
  const fs::path dangling = dir_ / "dangling.md";
  fs::create_symlink("gone.md", hop);
  fs::create_symlink("real/hop.md", dangling);
  ASSERT_TRUE(call("write_file", {{"path", dangling.string()}, {"content", "recreated"}}).ok());
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_TRUE(fs::is_symlink(hop));
  EXPECT_EQ(slurp(gone), "recreated");
  // A link into a folder that does not exist is refused, not replaced.
  const fs::path nowhere = dir_ / "nowhere.md";
  fs::create_symlink("missing/deck.md", nowhere);
  auto refused = call("write_file", {{"path", nowhere.string()}, {"content", "x"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("Failed to write file: ")) << refused.error();
  EXPECT_TRUE(fs::is_symlink(nowhere));
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(DocumentFiles, RenameMovesTheDeckButNeverReplacesAFile) {
  const fs::path deck = dir_ / "deck.md", other = dir_ / "other.md", renamed = dir_ / "talk.md";
  put(deck, "deck");
  put(other, "other");

  auto clash = call("rename_file", {{"oldPath", deck.string()}, {"newPath", other.string()}});
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error(), "A file with that name already exists");
  EXPECT_EQ(slurp(deck), "deck");
  EXPECT_EQ(slurp(other), "other");

  ASSERT_TRUE(call("rename_file", {{"oldPath", deck.string()}, {"newPath", renamed.string()}}).ok());
  EXPECT_FALSE(fs::exists(deck));
  EXPECT_EQ(slurp(renamed), "deck");
  // Renaming to its own name changes nothing.
  ASSERT_TRUE(
      call("rename_file", {{"oldPath", renamed.string()}, {"newPath", renamed.string()}}).ok());
  EXPECT_EQ(slurp(renamed), "deck");

  // The old path is looked at first, whatever the new one is.
  auto missing = call("rename_file", {{"oldPath", deck.string()}, {"newPath", ""}});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("Failed to read file: ")) << missing.error();
  auto bad_new = call("rename_file", {{"oldPath", renamed.string()}, {"newPath", "/"}});
  ASSERT_FALSE(bad_new.ok());
  EXPECT_EQ(bad_new.error(), "Invalid path: no parent directory");
}

TEST_F(DocumentFiles, ShowInFileManagerRefusesAMissingPath) {
  auto got = call("show_in_file_manager", {{"path", (dir_ / "missing.md").string()}});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("Invalid path: ")) << got.error();
}

// Only an exported file opens with the desktop's program for it: never a
// script, a program, a folder or a missing file.
TEST_F(DocumentFiles, OpenExportedFileRefusesAnythingButAnExport) {
  const fs::path script = dir_ / "run.sh";
  const fs::path disguised = dir_ / "talk.pdf.desktop";
  for (const auto& p : {script, disguised}) {
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  struct Case {
    fs::path path;
    std::string starts;
  } cases[] = {
      {script, "refused: "},
      {disguised, "refused: "},
      {dir_, "Not a file: "},
      {dir_ / "missing.pdf", "Invalid path: "},
  };
  for (const auto& c : cases) {
    auto got = call("open_exported_file", {{"path", c.path.string()}});
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_TRUE(got.error().starts_with(c.starts)) << c.path << ": " << got.error();
  }
}

// A save killed at any moment leaves the old text or the new text, whole.
TEST_F(DocumentFiles, KilledSavesNeverLeaveAMixedOrEmptyDeck) {
  const fs::path deck = dir_ / "deck.md";
  const std::string a(256 * 1024, 'a'), b = std::string(100 * 1024, 'b') + "\n";
  ASSERT_TRUE(atomic_write_file(deck.string(), a).ok());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pause_us(0, 20000);
  for (int kill_no = 0; kill_no < 30; ++kill_no) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 10000; ++i) (void)atomic_write_file(deck.string(), i % 2 ? a : b);
      ::_exit(0);
    }
    ::usleep(pause_us(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string now = slurp(deck);
    ASSERT_TRUE(now == a || now == b) << "after kill " << kill_no << ": " << now.size() << " bytes";
  }

  // A killed run may leave its sibling; a save that completes leaves none of its own.
  const auto stale = temp_files(dir_);
  ASSERT_TRUE(atomic_write_file(deck.string(), "final").ok());
  EXPECT_EQ(slurp(deck), "final");
  EXPECT_EQ(temp_files(dir_), stale);
}

}  // namespace
}  // namespace wexa
