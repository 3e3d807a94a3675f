#pragma once
// Writes a copy of the open deck under a new name together with the local
// images it refers to, so the copy shows the same pictures.
#include <string>
#include <vector>

#include "commands/result.h"

namespace wexa {

class CommandTable;

// True for a reference that names a file outside the deck's folder: an
// absolute path (also a drive or network prefix, as decks written elsewhere
// carry them) or one with a ".." component. Such files are never copied.
bool reference_leaves_folder(const std::string& ref);

// The deck copy is written first (atomically), then each reference is copied
// from the source deck's folder to the same place under the copy's folder.
// The first failure ends the copy; what was done before it stays.
Status copy_file_with_assets(const std::string& src_path, const std::string& content,
                             const std::string& dest_path, const std::vector<std::string>& asset_refs);

void register_copy_with_assets_commands(CommandTable& table);

}  // namespace wexa
