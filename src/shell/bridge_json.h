#pragma once
// The JSON text that crosses the bridge between the page and the native side.
//
// File names on Linux are bytes: one from an older disk or archive may hold
// Latin-1 ("caf\xE9.md"), which is no UTF-8 and so no JSON text. Such a byte
// crosses as the lone surrogate U+DC80..U+DCFF of its value (U+DCE9 for
// 0xE9), which no UTF-8 text ever holds: the page keeps it in its strings,
// joins and splits paths around it, stores it, and sends it back as it came
// (its JSON writer spells it "\udce9"), and the native side turns it into the
// byte again. A name that is UTF-8 crosses unchanged.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wexa::shell {

using Json = nlohmann::json;

// `value` as JSON text for the page; the bytes of a string (or a key) that
// are not UTF-8 are written as "\udcXX".
std::string page_json(const Json& value);

// A message of the page's read; each "\udcXX" for XX from 80 to FF becomes
// that byte in its string, any other lone surrogate U+FFFD. Malformed text
// answers a discarded value (`is_discarded()`).
Json parse_page_json(std::string_view text);

// `text` made fit for a window title or a message (invalid bytes shown as
// U+FFFD): GTK takes only UTF-8.
std::string display_text(std::string_view text);

}  // namespace wexa::shell
