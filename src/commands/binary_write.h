#pragma once
// Writing a file whose content the page holds as binary data (exported PDF
// and PowerPoint files). The bytes cross the bridge as base64 text.
#include <string>

#include <nlohmann/json.hpp>

#include "commands/result.h"

namespace wexa {

using Json = nlohmann::json;
class CommandTable;

// Decodes `data` (canonical standard base64) and replaces the file at `path`
// whole with the bytes, through the same resolver and atomic write as deck
// saves. Unlike a deck save it leaves the file watcher's quiet window alone:
// an exported file is not the deck being edited.
Result<Json> write_file_bytes(const std::string& path, const std::string& data);

// write_file_bytes.
void register_binary_write_commands(CommandTable& table);

}  // namespace wexa
