#include "shell/bridge_json.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "call_command.h"
#include "commands/document_files.h"
#include "commands/lifecycle.h"
#include "commands/registry.h"
#include "fake_app.h"
#include "lib/dispatcher.h"
#include "test_files.h"

namespace wexa::shell {
namespace {

namespace fs = std::filesystem;

// What the page's JSON writer sends for a string it was given: the same
// escapes, so the text the page got is the text it sends back.
TEST(BridgeJson, ANameThatIsNoUtf8CrossesBothWaysByteForByte) {
  struct Case {
    std::string bytes;  // as the native side holds it
    std::string text;   // as it crosses
  };
  const Case cases[] = {
      {"/d/caf\xE9.md", "\"/d/caf\\udce9.md\""},          // Latin-1
      {"\xFF\x80x", "\"\\udcff\\udc80x\""},                // bytes side by side
      {"/d/caf\xC3\xA9 \xF0\x9F\x98\x80.md", "\"/d/caf\xC3\xA9 \xF0\x9F\x98\x80.md\""},  // UTF-8 stays
      {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},       // an encoded surrogate is no UTF-8
      {"\xC3", "\"\\udcc3\""},                             // a character cut short
      {"q\"\\\n\x01\xE9", "\"q\\\"\\\\\\u000a\\u0001\\udce9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(page_json(Json(c.bytes)), c.text);
    const Json back = parse_page_json("{\"path\":" + c.text + "}");
    ASSERT_TRUE(back.is_object());
    EXPECT_EQ(back["path"].get<std::string>(), c.bytes);
  }
  // Keys and nested values too, with the other kinds as they were.
  const Json nested = {{"list", {Json("a\xE9"), 1, 2.5, true, nullptr}}, {"k\xE9y", "v"}};
  EXPECT_EQ(page_json(nested), "{\"k\\udce9y\":\"v\",\"list\":[\"a\\udce9\",1,2.5,true,null]}");
  EXPECT_EQ(parse_page_json(page_json(nested))["list"][0].get<std::string>(), "a\xE9");
}

TEST(BridgeJson, TheReaderKeepsEverythingElseAsTheJsonReaderReadsIt) {
  struct Case {
    const char* text;
    std::string value;
  };
  const Case cases[] = {
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},       // a pair is one character
      {"\"\\ud800 \\udc7f\"", "\xEF\xBF\xBD \xEF\xBF\xBD"},  // stands for no byte
      {"\"a\\u0000\\u00e9\\udce9\"", std::string("a\0\xC3\xA9\xE9", 5)},  // a real NUL, then é
      {"\"\\\\udce9\"", "\\udce9"},                     // an escaped backslash, not an escape
      {"\"\\u00e9\"", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Json value = parse_page_json(c.text);
    ASSERT_TRUE(value.is_string());
    EXPECT_EQ(value.get<std::string>(), c.value);
  }
  for (const char* malformed : {"{\"a\":", "\"\\udce9", "{\"a\":\"\\udcz9\"}"})
    EXPECT_TRUE(parse_page_json(malformed).is_discarded()) << malformed;
  EXPECT_EQ(display_text("caf\xE9.md"), "caf\xEF\xBF\xBD.md");
  EXPECT_EQ(display_text("caf\xC3\xA9.md"), "caf\xC3\xA9.md");
}

// A deck named in Latin-1 on the command line reaches the page, and the
// path the page sends back reads, saves and watches that very file.
TEST(BridgeJson, ALatin1DeckOpensSavesAndIsWatched) {
  const fs::path dir = testing::make_temp_dir("wexa-latin1");
  ASSERT_FALSE(dir.empty());
  const std::string deck = dir.string() + "/caf\xE9.md";
  testing::put(deck, "# Caf\xC3\xA9\n");

  AppState state;
  fill_pending_open(state, {"wexa", deck}, dir.string());
  CommandTable table;
  register_all_commands(table);
  testing::FakeApp app;
  CommandContext ctx{app, state};
  auto pending = testing::call_command(table, ctx, "take_pending_open", Json::object());
  ASSERT_TRUE(pending.ok()) << pending.error();
  const std::string sent = page_json(pending.value());
  EXPECT_EQ(sent, "[" + page_json(Json(deck)) + "]");
  EXPECT_NE(sent.find("caf\\udce9.md"), std::string::npos);

  // The page's calls, as its JSON writer spells them.
  const std::string path = page_json(Json(deck));
  auto args = [&](const std::string& rest) { return parse_page_json("{\"path\":" + path + rest + "}"); };
  auto read = testing::call_command(table, ctx, "read_file", args(""));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().get<std::string>(), "# Caf\xC3\xA9\n");
  auto saved = testing::call_command(table, ctx, "write_file", args(",\"content\":\"# Saved\\n\""));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(testing::slurp(deck), "# Saved\n");
  auto watched = testing::call_command(table, ctx, "start_watching", args(""));
  EXPECT_TRUE(watched.ok()) << watched.error();
  EXPECT_TRUE(testing::call_command(table, ctx, "stop_watching", Json::object()).ok());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace wexa::shell
