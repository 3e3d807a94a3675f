/*
 * Answers list_system_fonts by asking fontconfig for the family names of the installed fonts and
 * tidying them into one sorted list. query_font_families gathers the names raw, repeats included;
 * tidy_font_names then repairs the encoding, splits lines, trims, sorts and drops repeats. The
 * encoding repair must come first, since the trimming and lower-casing helpers walk the text as
 * valid UTF-8.
 */
#include "commands/fonts/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "lib/dispatcher.h"

namespace wexa {
namespace {

std::string valid_utf8(std::string_view bytes) {
  gchar* made = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(made);
  g_free(made);
  return out;
}

// Unicode white space off both ends of valid UTF-8.
std::string trimmed(const std::string& text) {
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !g_unichar_isspace(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string(begin, end);
}

std::string lower_case(const std::string& text) {
  gchar* down = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out(down);
  g_free(down);
  return out;
}

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> tidy_font_names(const std::vector<std::string>& raw) {
  struct Keyed {
    std::string key;
    std::string name;
  };
  std::vector<Keyed> names;
  for (const std::string& item : raw) {
    const std::string text = valid_utf8(item);
    size_t start = 0;
    // With <=, text ending in a newline gives one more, empty line, which is dropped below. On the
    // last line stop is text.size(), so start becomes one past it and the loop ends.
    while (start <= text.size()) {
      size_t stop = text.find('\n', start);
      if (stop == std::string::npos) stop = text.size();
      std::string line = text.substr(start, stop - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line = trimmed(line);
      // Braced initialisers run left to right, so the key is made before line is moved from.
      if (!line.empty()) names.push_back({lower_case(line), std::move(line)});
      start = stop + 1;
    }
  }
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values: the UTF-8 byte order.
  std::stable_sort(names.begin(), names.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<std::string> out;
  for (Keyed& k : names) {
    // "Arial" and "ARIAL" share the key "arial", so the sort makes them neighbours, and being
    // stable it keeps whichever came first. "É" and "é" share a key too, but both stay, as only
    // ASCII case is ignored here.
    if (!out.empty() && equal_ignoring_ascii_case(out.back(), k.name)) continue;
    out.push_back(std::move(k.name));
  }
  return out;
}

std::vector<std::string> query_font_families() {
  std::vector<std::string> families;
  // An empty pattern matches every font, and the null pointer below ends the variadic list of
  // properties.
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr)), FcObjectSetDestroy);
  if (!pattern || !objects) return families;
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(
      FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
  if (!set) return families;
  for (int i = 0; i < set->nfont; ++i) {
    // A face may carry several family names (a localised one, a style
    // family); each is a name the font can be asked for by.
    FcChar8* name = nullptr;
    // The pattern owns the string behind name, so it is copied before the set is destroyed.
    for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      families.emplace_back(reinterpret_cast<const char*>(name));
    }
  }
  return families;
}

void register_system_font_commands(CommandTable& table) {
  table.async("list_system_fonts", {}, [](const Args&, CommandContext&) -> Result<Json> {
    return Json(tidy_font_names(query_font_families()));
  });
}

}  // namespace wexa
