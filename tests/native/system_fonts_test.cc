/*
 * Checks the tidying of font family names, first on made-up lists and then on the machine's own
 * fonts. The second test sends list_system_fonts through a Dispatcher with an inline runner,
 * drains the fake app and inspects the answer caught by the callback.
 */
#include "commands/fonts/system_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "commands/registry.h"
#include "call_command.h"
#include "fake_app.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

using Names = std::vector<std::string>;

struct TidyCase {
  const char* what;
  Names raw;
  Names want;
};

TEST(TidyFontNames, CleansSortsAndDeduplicates) {
  // Sorting keeps the input order of equal names, so "arial" stays ahead of "ARIAL" and is the one
  // kept. Only ASCII case makes twins, which is why both accented spellings survive. Their
  // literals are split after the escape because a hex escape would otherwise take in the "c" that
  // follows.
  const TidyCase cases[] = {
      {"sorted by lower case, ASCII-case twins collapse to the first",
       {"Consolas", "Arial", "arial"}, {"Arial", "Consolas"}},
      {"the first of a twin run wins, wherever it stood", {"arial", "Consolas", "ARIAL"}, {"arial", "Consolas"}},
      {"trimmed at both ends, blanks dropped", {"  Fira Code \t", "", "   ", "\tInter"}, {"Fira Code", "Inter"}},
      {"line feeds split, a carriage return before one goes", {"Georgia\r\nVerdana\n\nTahoma\r"},
       {"Georgia", "Tahoma", "Verdana"}},
      {"non-ASCII case: sorted together, both kept, in input order",
       {"\xC3\x89" "cran", "Zeta", "\xC3\xA9" "cran", "alpha"},
       {"alpha", "Zeta", "\xC3\x89" "cran", "\xC3\xA9" "cran"}},
      {"Unicode white space is trimmed too", {"\xE2\x80\x83Noto Sans\xC2\xA0"}, {"Noto Sans"}},
      {"invalid UTF-8 becomes U+FFFD", {"Bad\xFFName"}, {"Bad\xEF\xBF\xBDName"}},
      {"nothing in, nothing out", {}, {}},
  };
  for (const TidyCase& c : cases) EXPECT_EQ(tidy_font_names(c.raw), c.want) << c.what;
}

using testing::InlineRunner;

TEST(ListSystemFonts, AnswersTheMachinesFamiliesThroughTheAsyncPath) {
  CommandTable table;
  register_all_commands(table);
  const Command* command = table.find("list_system_fonts");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->mode, Mode::Async);

  testing::FakeApp app;
  AppState state;
  InlineRunner runner;
  Dispatcher dispatcher(table, app, state, runner);
  // Stays empty until the callback runs, which tells a reply that never came from one that failed.
  std::optional<Result<Json>> answer;
  const Json args = Json::object();
  dispatcher.call("list_system_fonts", &args, [&](Result<Json> r) { answer.emplace(std::move(r)); });
  app.drain();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok()) << answer->error();
  ASSERT_TRUE(answer->value().is_array());

  // The set-up installs the DejaVu fonts.
  const Names names = answer->value().get<Names>();
  for (const char* family : {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), family), names.end()) << family;
  }
  // Tidying again must change nothing, which shows the answer is already trimmed, sorted and free
  // of twins.
  EXPECT_EQ(names, tidy_font_names(names)) << "the answer is already tidy";
}

}  // namespace
}  // namespace wexa
