#pragma once
// The font families installed on this computer, for the inspector's font
// pickers. Asking never fails: whatever goes wrong answers an empty list.
#include <string>
#include <vector>

namespace wexa {

class CommandTable;

// Names as a font listing yields them, made presentable: invalid UTF-8
// becomes U+FFFD, text is cut at line feeds (a carriage return before one is
// dropped), each piece is trimmed and blank ones go. The result is sorted by
// the lower-case form, compared byte by byte, stable for equal forms; of
// adjacent names equal but for ASCII case only the first stays.
std::vector<std::string> tidy_font_names(const std::vector<std::string>& raw);

// Every family name fontconfig knows, as it yields them (not yet tidied).
std::vector<std::string> query_font_families();

// `list_system_fonts`: the tidied families, run on a worker thread.
void register_system_font_commands(CommandTable& table);

}  // namespace wexa
