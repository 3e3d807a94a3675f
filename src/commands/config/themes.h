#pragma once
// The user's theme folder: theme files go in and out as text; the page alone
// parses and checks them.
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/app.h"
#include "commands/result.h"

namespace wexa {

class CommandTable;

// Written into the theme folder when it is first created, so users have a
// commented file to copy.
extern const std::string_view kExampleThemeYaml;

// Letters and numbers in the Unicode sense, "-" and "_": such an id can never
// leave the theme folder or change a file's extension.
bool is_valid_theme_id(std::string_view id);

// `themes` in the user configuration folder.
Result<std::filesystem::path> theme_dir();

// [folder path, [[id, text], ...], [file name of each pair, ...],
// [[file name, why it was left out], ...]], the files sorted by name so that
// the theme list and its first-match rule are the same on every run. A
// folder that had to be created answers [folder path, []].
Result<Json> load_custom_themes();
Result<Json> save_theme(const std::string& id, const std::string& yaml);
Result<Json> delete_theme(const std::string& id);

void register_theme_commands(CommandTable& table);

}  // namespace wexa
