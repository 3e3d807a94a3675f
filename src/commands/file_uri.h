#pragma once
// Local paths as file: URIs, the form the desktop's handlers, the print
// system and the page engine take them in.
#include <string>

#include "commands/result.h"

namespace wexa {

// The file: URI of an absolute path, with every byte that needs it escaped.
// A relative path is refused with the system's message.
Result<std::string> to_uri(const std::string& path);

}  // namespace wexa
