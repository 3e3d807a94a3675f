#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wexa {

// What a command line asks for that needs no window: the usage or the version.
struct CommandLineAnswer {
  std::string text;  // for standard output
  int exit_code = 0;
};

// The answer to `--help` or `--version`, or nothing when the program is to
// start. Every other argument is left to the start-up file filter, which
// drops options and keeps the paths that exist.
std::optional<CommandLineAnswer> answer_without_window(const std::vector<std::string>& argv);

}  // namespace wexa
