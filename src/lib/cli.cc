/*
 * Looks for an option that can be answered with text alone and returns that text with exit code 0;
 * no answer means the program goes on to start.
 */
#include "lib/cli.h"

#include <filesystem>

namespace wexa {

namespace {

std::string usage(const std::string& program) {
  return "Usage: " + program +
         " [OPTION...] [DECK.md]\n"
         "Writes, shows and presents the slide deck in the Markdown file DECK.md,\n"
         "or starts with an untitled deck.\n"
         "\n"
         "Options:\n"
         "  --devtools    turn on the page inspector\n"
         "  --automation  let WebKitWebDriver drive the program (for tests)\n"
         "  --trace       write the page's log lines and the start-up marks to the\n"
         "                terminal (for tests and benches)\n"
         "  --help        show this help and exit\n"
         "  --version     show the version and exit\n";
}

}  // namespace

std::optional<CommandLineAnswer> answer_without_window(const std::vector<std::string>& argv) {
  // Starts after the program's name, and the first match wins: "--version --help" shows the
  // version.
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // argv[0] exists here, since the loop runs only with two or more entries. "/opt/wexa" is
      // shown as "wexa".
      std::string program = argv[0].empty() ? "" : std::filesystem::path(argv[0]).filename().string();
      return CommandLineAnswer{usage(program.empty() ? "wexa" : program), 0};
    }
    if (arg == "--version") return CommandLineAnswer{std::string("Wexa ") + WEXA_VERSION + "\n", 0};
  }
  return std::nullopt;
}

}  // namespace wexa
