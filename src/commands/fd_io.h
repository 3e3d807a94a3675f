#pragma once
// Whole-file reads and writes on an open descriptor, retried across signals.
#include <string>
#include <string_view>

#include "commands/result.h"

namespace wexa {

// The system's text for an errno value, as error texts carry it.
std::string system_message(int err);

// Reads until end of file; the descriptor stays open.
Result<std::string> read_fd_all(int fd);

// Writes every byte; the descriptor stays open.
Status write_fd_all(int fd, std::string_view bytes);

}  // namespace wexa
