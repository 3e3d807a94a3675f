#pragma once
// Lists the `assets/` media references of a deck file on disk.
#include <string>
#include <string_view>
#include <vector>

#include "commands/app.h"
#include "commands/result.h"

namespace wexa {

class CommandTable;

// Every distinct text in `text` that begins `assets/` and runs up to the
// next white space, quote or `)`, holding at least one character after the
// folder name. No particular order.
std::vector<std::string> find_asset_refs(std::string_view text);

// The deck at `file_path` read as UTF-8 text, then `find_asset_refs` as a
// JSON array of strings.
Result<Json> scan_asset_refs(const std::string& file_path);

void register_asset_scan_commands(CommandTable& table);

}  // namespace wexa
