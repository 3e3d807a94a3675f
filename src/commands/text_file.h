#pragma once
// Reading a deck (or any text file the page asks for) whole, exactly as
// stored: no line-end conversion, a leading byte-order mark kept.
#include <string>
#include <string_view>

#include "commands/result.h"

namespace wexa {

// The path made absolute with every link and `.`/`..` resolved, as the
// system resolves it for an existing file or folder. The error is the
// system's own message, without any prefix.
Result<std::string> canonical_path(const std::string& path);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The whole text of the file at `path`. Errors read
// "Failed to read file: " followed by the system's message.
Result<std::string> read_text_file(const std::string& path);

}  // namespace wexa
