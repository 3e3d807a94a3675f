#pragma once
// The user's keyboard shortcuts file. The page reads and parses it; the
// native side only makes sure it exists, so users find a commented file to edit.
#include <string_view>

#include "commands/app.h"
#include "commands/result.h"

namespace wexa {

class CommandTable;

// Written when the file does not exist yet; never over an existing file.
extern const std::string_view kKeybindingsTemplate;

// [path, text] of `keybindings.yaml` in the user configuration folder.
Result<Json> load_keybindings();

void register_keybinding_commands(CommandTable& table);

}  // namespace wexa
