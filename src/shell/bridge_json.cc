/*
 * Writes and reads the bridge's JSON so that bytes which are not UTF-8 survive the trip. Both
 * directions try the plain JSON library first and take a slower path only when the text needs it.
 * Going out, that path is a hand-written serializer; coming in, the escapes are rewritten into a
 * marked form, parsed, and the marks in the parsed string values are turned back into bytes.
 * Marking and unmarking must stay exact counterparts, and unmarking may run only on text that was
 * marked.
 */
#include "shell/bridge_json.h"

#include <glib.h>

#include <cstdio>

namespace wexa::shell {

namespace {

void append_escape(std::string& out, unsigned value) {
  char code[8];
  std::snprintf(code, sizeof code, "\\u%04x", value);
  out += code;
}

// A JSON string whose valid UTF-8 stays as it is and whose other bytes
// become lone surrogates.
void write_string(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++p;
      continue;
    }
    if (c < 0x20) {
      append_escape(out, c);
      ++p;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++p;
      continue;
    }
    // The answers -1 (invalid) and -2 (cut off at the end) are treated alike. Just one byte is
    // consumed then, so a valid character right after a bad byte is still recognised.
    const gunichar ch = g_utf8_get_char_validated(p, end - p);
    if (ch == static_cast<gunichar>(-1) || ch == static_cast<gunichar>(-2)) {
      append_escape(out, 0xDC00 | c);
      ++p;
      continue;
    }
    const int length = g_utf8_skip[c];
    out.append(p, static_cast<size_t>(length));
    p += length;
  }
  out += '"';
}

void write_value(std::string& out, const Json& value) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ',';
      first = false;
      write_string(out, key);
      out += ':';
      write_value(out, item);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ',';
      first = false;
      write_value(out, item);
    }
    out += ']';
  } else if (value.is_string()) {
    write_string(out, value.get_ref<const std::string&>());
  } else {
    out += value.dump();
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the four hex digits at `at`, or -1.
long hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// Answers true for any surrogate escape, high or low, even one in a proper pair or after an
// escaped backslash. A needless hit only costs the slower path, which sorts these cases out; a
// missed one would leave a byte escape unconverted.
bool holds_lone_low_surrogate_escape(std::string_view text) {
  for (size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2)) {
    const long value = hex4(text, at + 2);
    if (value >= 0xDC00 && value <= 0xDFFF) return true;
    if (value >= 0xD800 && value <= 0xDBFF) return true;
  }
  return false;
}

// Until the JSON reader itself is done, a byte escape travels as U+0000
// followed by U+00XX, and a real U+0000 as two of them: a JSON text cannot
// hold a bare U+0000 in a string, so this reads back without doubt.
std::string mark_byte_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string || c != '\\') {
      if (c == '"') in_string = !in_string;
      out += c;
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] != 'u') {
      out += c;
      if (i + 1 < text.size()) out += text[++i];
      continue;
    }
    const long value = hex4(text, i + 2);
    if (value < 0) {
      out += c;  // malformed: the reader says so
      continue;
    }
    // `value` is valid here, so the text reaches at least to i + 6 and substr cannot throw.
    const long next = text.substr(i + 6, 2) == "\\u" ? hex4(text, i + 8) : -1;
    if (value >= 0xD800 && value <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text.substr(i, 12));  // a pair: one character
      i += 11;
    } else if (value >= 0xDC80 && value <= 0xDCFF) {
      out += "\\u0000";
      append_escape(out, static_cast<unsigned>(value & 0xFF));
      i += 5;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      out += "\\ufffd";
      i += 5;
    } else if (value == 0) {
      out += "\\u0000\\u0000";
      i += 5;
    } else {
      out.append(text.substr(i, 6));
      i += 5;
    }
  }
  return out;
}

// Undoes the marks in one parsed string: 00 00 becomes a single NUL, and 00 C3 A9 becomes (3 << 6)
// | 0x29 = 0xE9. On a string that was never marked it would swallow real NULs.
void unmark(std::string& text) {
  if (text.find('\0') == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\0' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const unsigned char lead = static_cast<unsigned char>(text[i + 1]);
    if (lead == 0) {
      out += '\0';
      i += 1;
    } else if ((lead == 0xC2 || lead == 0xC3) && i + 2 < text.size()) {
      // U+0080..U+00FF in UTF-8: the byte it stands for.
      out += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(text[i + 2]) & 0x3F));
      i += 2;
    } else {
      out += text[i];
    }
  }
  text = std::move(out);
}

void unmark_all(Json& value) {
  if (value.is_string()) {
    unmark(value.get_ref<std::string&>());
  } else if (value.is_array() || value.is_object()) {
    for (auto& item : value) unmark_all(item);
  }
}

}  // namespace

std::string page_json(const Json& value) {
  try {
    // The strict handler throws on invalid UTF-8, which is what leads to the hand-written path.
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::type_error&) {
    // A string that is not UTF-8: rare enough to be written out by hand.
    std::string out;
    write_value(out, value);
    return out;
  }
}

Json parse_page_json(std::string_view text) {
  // Exceptions are switched off in both parses, so malformed text comes back as a discarded value.
  if (!holds_lone_low_surrogate_escape(text)) return Json::parse(text, nullptr, false);
  Json value = Json::parse(mark_byte_escapes(text), nullptr, false);
  if (!value.is_discarded()) unmark_all(value);
  return value;
}

// Valid text is copied as it is; otherwise GLib allocates the repaired copy, which has to be freed
// here. The result is for showing only, since the original bytes cannot be recovered from it.
std::string display_text(std::string_view text) {
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

}  // namespace wexa::shell
