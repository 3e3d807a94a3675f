/*
 * Checks the clipboard commands with a fake clipboard that answers with content, with nothing,
 * with an error or not at all. Each command body runs on a thread of its own and waits for the
 * main thread, which the test plays by draining the fake app until the future is ready. The first
 * test compares the answers of the text and image reads; the second follows an image into the
 * assets folder on disk.
 */
#include "commands/clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "call_command.h"
#include "commands/base64.h"
#include "commands/registry.h"
#include "fake_app.h"
#include "test_files.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

using testing::FakeApp;

// The length is given because the bytes hold a NUL, where the literal would otherwise end. The
// first eight are the PNG signature.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\x01", 10);

struct Case {
  const char* what;
  const char* command;
  // There are three levels: an empty outer optional is a request that is dropped, a ClipboardRead
  // may be an error, and one that holds nullopt is a clipboard without such content, which answers
  // null.
  std::optional<ClipboardRead> text, png;  // what the clipboard answers; empty: dropped
  Result<Json> expected;
};

TEST(Clipboard, ReadsOnTheMainThreadAndAnswersTheWorker) {
  // Image bytes must begin with the PNG signature, or the answer is null as if there were no
  // image: the seven bytes of the cut row fall one short of it.
  const Case cases[] = {
      {"text", "read_clipboard_text", ClipboardRead(std::optional<std::string>("h\u00e9llo\r\nworld")),
       std::nullopt, Json("h\u00e9llo\r\nworld")},
      {"no text", "read_clipboard_text", ClipboardRead(std::nullopt), std::nullopt, Json(nullptr)},
      {"text error", "read_clipboard_text", ClipboardRead(fail("no display")), std::nullopt, fail("no display")},
      {"text dropped", "read_clipboard_text", std::nullopt, std::nullopt, fail(kClipboardClosed)},
      {"image", "read_clipboard_image", std::nullopt, ClipboardRead(std::optional<std::string>(kPng)),
       Json(base64_encode(kPng))},
      // An owner that answers every request with its text.
      {"text offered as an image", "read_clipboard_image", std::nullopt,
       ClipboardRead(std::optional<std::string>("echo hello | xclip")), Json(nullptr)},
      {"a PNG cut short", "read_clipboard_image", std::nullopt, ClipboardRead(std::optional<std::string>(kPng.substr(0, 7))),
       Json(nullptr)},
      {"no image", "read_clipboard_image", std::nullopt, ClipboardRead(std::nullopt), Json(nullptr)},
      {"image error", "read_clipboard_image", std::nullopt, ClipboardRead(fail("bad pixbuf")), fail("bad pixbuf")},
      {"image dropped", "read_clipboard_image", std::nullopt, std::nullopt, fail(kClipboardClosed)},
  };
  CommandTable table;
  register_all_commands(table);
  for (const Case& c : cases) {
    // A new app and state for each case keep one clipboard's content from reaching the next.
    FakeApp app;
    AppState state;
    CommandContext ctx{app, state};
    app.clipboard_text = c.text;
    app.clipboard_png = c.png;
    ASSERT_EQ(table.find(c.command)->mode, Mode::Async) << c.what;
    // The body waits for the main thread, so it runs on a thread of its own
    // while this one plays the main loop.
    auto answer = std::async(std::launch::async, [&] { return testing::call_command(table, ctx, c.command, {}); });
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) app.drain();
    // get() blocks, so it comes only once the future is ready; called earlier, it would stop the
    // draining that the body waits for.
    auto got = answer.get();
    // This must be fatal: value() and error() below are read according to got alone, and expected
    // has to be of the same kind.
    ASSERT_EQ(got.ok(), c.expected.ok()) << c.what;
    if (got.ok()) {
      EXPECT_EQ(got.value(), c.expected.value()) << c.what;
    } else {
      EXPECT_EQ(got.error(), c.expected.error()) << c.what;
    }
  }
}

// A pasted picture goes from the clipboard to the deck's assets folder without
// crossing the bridge; only its stored name comes back.
TEST(Clipboard, StoresTheImageInTheAssetsFolder) {
  CommandTable table;
  register_all_commands(table);
  ASSERT_EQ(table.find("store_clipboard_image")->mode, Mode::Async);
  const auto deck = testing::make_temp_dir("wexa-clip-");
  const Json args = {{"filename", "paste-1.png"}, {"destDir", deck.string()}};
  // Each run has a new app but the same folder, so files stored by earlier runs remain and the
  // order of the calls below matters.
  const auto run = [&](std::optional<ClipboardRead> png) {
    FakeApp app;
    AppState state;
    CommandContext ctx{app, state};
    app.clipboard_png = std::move(png);
    // The async policy is needed: a deferred task never reports ready, and the loop below would
    // not end.
    auto answer = std::async(std::launch::async, [&] { return testing::call_command(table, ctx, "store_clipboard_image", args); });
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) app.drain();
    return answer.get();
  };

  auto stored = run(ClipboardRead(std::optional<std::string>(kPng)));
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored.value(), Json("paste-1.png"));
  EXPECT_EQ(testing::slurp(deck / "assets" / "paste-1.png"), kPng);
  // The same picture again is the file already there; another one gets a name of its own.
  EXPECT_EQ(run(ClipboardRead(std::optional<std::string>(kPng))).value(), Json("paste-1.png"));
  // One byte more makes it another picture, so the taken name gets "-1" before its extension.
  EXPECT_EQ(run(ClipboardRead(std::optional<std::string>(kPng + "x"))).value(), Json("paste-1-1.png"));

  EXPECT_EQ(run(ClipboardRead(std::nullopt)).value(), Json(nullptr));
  EXPECT_EQ(run(ClipboardRead(fail("bad pixbuf"))).error(), "bad pixbuf");
  EXPECT_EQ(run(std::nullopt).error(), kClipboardClosed);
  std::filesystem::remove_all(deck);
}

}  // namespace
}  // namespace wexa
