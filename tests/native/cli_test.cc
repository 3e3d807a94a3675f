/*
 * Checks which command lines are answered with text and an exit code instead of starting the
 * program.
 */
#include "lib/cli.h"

#include <gtest/gtest.h>

namespace wexa {
namespace {

TEST(CommandLine, HelpAndVersionAreAnsweredWithoutAWindow) {
  // The first element is the program's own path, and the flag counts even after a deck name.
  auto help = answer_without_window({"/usr/local/bin/wexa", "deck.md", "--help"});
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(help->exit_code, 0);
  EXPECT_EQ(help->text.rfind("Usage: wexa [OPTION...] [DECK.md]\n", 0), 0u) << help->text;
  for (const char* flag : {"--devtools", "--automation", "--trace", "--help", "--version"})
    EXPECT_NE(help->text.find(flag), std::string::npos) << flag;
  EXPECT_EQ(answer_without_window({"wexa", "-h"})->text, help->text);

  auto version = answer_without_window({"wexa", "--version"});
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->text, std::string("Wexa ") + WEXA_VERSION + "\n");
  EXPECT_EQ(version->exit_code, 0);
}

// Flags must match in full: "--helpful" is not "--help". An empty argument list also starts the
// program.
TEST(CommandLine, EverythingElseStartsTheProgram) {
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {"wexa"}, {"wexa", "deck.md"}, {"wexa", "--devtools", "deck.md"}, {"wexa", "--trace"}, {"wexa", "--helpful"}, {"wexa", "-"}, {}})
    EXPECT_FALSE(answer_without_window(argv).has_value());
}

}  // namespace
}  // namespace wexa
