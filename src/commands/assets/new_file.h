#pragma once
// The two steps every new file of the program's own making shares: its bytes
// copied in blocks into a temporary sibling, then the sibling moved into a
// name that must not replace anything. The media store and the deck copy
// both place pictures this way.
#include <string>

#include "commands/result.h"

namespace wexa {

// Copies everything from the read position of `from` to `to`, a block at a
// time, so a big file is never held whole. Errors are the system's message.
Status copy_fd(int from, int to);

// Moves `temp` to `name` (both relative to `dir_fd`, or AT_FDCWD for
// paths) unless something of that name exists. Answers false when the name
// was taken; `temp` is then left for the caller to remove.
Result<bool> move_into_free_name(int dir_fd, const std::string& temp, const std::string& name);

}  // namespace wexa
