#include "commands/assets/svg_guard.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "commands/fd_io.h"

namespace wexa {
namespace {

bool starts_with_ci(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  return g_ascii_strncasecmp(text.data() + at, word.data(), word.size()) == 0;
}

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Encodings in which the markup's own characters are the ASCII bytes, so
// what is read here is what the engine's parser reads.
bool ascii_compatible(std::string name) {
  for (auto& c : name) c = g_ascii_tolower(c);
  static constexpr std::array<std::string_view, 8> exact = {"utf-8", "utf8",    "us-ascii",     "ascii",
                                                            "latin1", "cp1252", "windows-1252", "iso-latin-1"};
  if (std::find(exact.begin(), exact.end(), name) != exact.end()) return true;
  return name.rfind("iso-8859-", 0) == 0 || name.rfind("iso8859-", 0) == 0;
}

// The value of `encoding="..."` in an XML declaration, or "" without one.
std::string declared_encoding(std::string_view decl) {
  auto at = decl.find("encoding");
  if (at == std::string_view::npos) return "";
  at += 8;
  while (at < decl.size() && (xml_space(decl[at]) || decl[at] == '=')) at++;
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return "?";
  const char quote = decl[at];
  const auto end = decl.find(quote, at + 1);
  if (end == std::string_view::npos) return "?";
  return std::string(decl.substr(at + 1, end - at - 1));
}

SvgVerdict refused() { return SvgVerdict{.refused = true}; }

}  // namespace

bool is_svg_path(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  return g_ascii_strcasecmp(ext.c_str(), ".svg") == 0;
}

SvgVerdict judge_svg_head(std::string_view head, bool whole) {
  // The parser reads UTF-16, UTF-32 and EBCDIC from the first bytes alone
  // (NULs between the letters, a byte-order mark, "<?xm" in EBCDIC); a scan
  // of bytes would read past a declaration it sees.
  if (head.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(head[0]), b1 = static_cast<unsigned char>(head[1]);
    if (b0 == 0 || b1 == 0 || (b0 >= 0xFE && b1 >= 0xFE) || head.rfind("\x4C\x6F\xA7\x94", 0) == 0) return refused();
  }
  SvgVerdict verdict;
  size_t i = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  // Bytes that are no markup at all: the parser stops at the first one.
  const auto start = head.find_first_not_of(" \t\r\n", i);
  if (start == std::string_view::npos || head[start] != '<') return verdict;
  bool first = true;
  bool doctype_seen = false;
  for (;;) {
    while (i < head.size() && xml_space(head[i])) i++;
    if (i >= head.size()) return whole ? verdict : refused();
    if (head[i] != '<') return refused();
    if (head.compare(i, 2, "<?") == 0) {
      const auto end = head.find("?>", i + 2);
      if (end == std::string_view::npos) return refused();
      const auto pi = head.substr(i, end - i);
      if (first && pi.compare(0, 5, "<?xml") == 0 && pi.size() > 5 && xml_space(pi[5])) {
        const std::string encoding = declared_encoding(pi);
        if (!encoding.empty() && !ascii_compatible(encoding)) return refused();
      }
      i = end + 2;
    } else if (head.compare(i, 4, "<!--") == 0) {
      const auto end = head.find("-->", i + 4);
      if (end == std::string_view::npos) return refused();
      i = end + 3;
    } else if (starts_with_ci(head, i, "<!DOCTYPE")) {
      if (doctype_seen) return refused();
      doctype_seen = true;
      // To its ">", past quoted names; an internal subset ("[") is where
      // entities are declared.
      size_t j = i + 9;
      char quote = 0;
      for (; j < head.size(); j++) {
        const char c = head[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[' || c == '<') {
          return refused();
        } else if (c == '>') {
          break;
        }
      }
      if (j >= head.size()) return refused();
      verdict.blank_from = i;
      verdict.blank_to = j + 1;
      i = j + 1;
    } else if (i + 1 < head.size() && (g_ascii_isalpha(head[i + 1]) || head[i + 1] == '_' || head[i + 1] == ':' ||
                                       static_cast<unsigned char>(head[i + 1]) >= 0x80)) {
      // The first element: no declaration can follow it.
      return verdict;
    } else {
      // "<!ENTITY" outside a document type, "<![CDATA[" before any element,
      // or anything else that is not a picture's start.
      return refused();
    }
    first = false;
  }
}

void defuse_svg_bytes(const SvgVerdict& verdict, std::string& bytes, uint64_t offset) {
  if (verdict.blank_to <= verdict.blank_from) return;
  const uint64_t from = std::max(verdict.blank_from, offset);
  const uint64_t to = std::min<uint64_t>(verdict.blank_to, offset + bytes.size());
  for (uint64_t at = from; at < to; at++) bytes[at - offset] = ' ';
}

SvgVerdict judge_svg_file(int fd, uint64_t size) {
  auto head = read_fd_range(fd, 0, std::min(size, kSvgHeadBytes));
  if (!head) return refused();
  return judge_svg_head(head.value(), head.value().size() >= size);
}

}  // namespace wexa
