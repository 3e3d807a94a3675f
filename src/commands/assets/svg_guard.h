#pragma once
// A vector picture is XML, and XML can declare entities that expand without
// end: a few hundred bytes of nested entities take the engine's process to
// gigabytes. Every way a local SVG reaches the page (the local-file scheme,
// data URLs, the exports' reads) passes the file's head through here first.
#include <cstdint>
#include <string>
#include <string_view>

namespace wexa {

// What the page is told, and shows beside the missing picture.
inline constexpr const char* kSvgRefused =
    "The picture was not drawn: it declares a document type with entities, which could hold the program";

// How many bytes of a file's start the check reads: the part before the
// first element (comments, the XML declaration, the document type) must
// end within it.
inline constexpr uint64_t kSvgHeadBytes = 256 * 1024;

struct SvgVerdict {
  bool refused = false;
  // A document type declaration that declares nothing (a public name, no
  // internal subset) is harmless but is still kept from the engine: these
  // bytes, [blank_from, blank_to), are sent as spaces, so sizes and byte
  // ranges stay what the file says.
  uint64_t blank_from = 0;
  uint64_t blank_to = 0;
};

// Whether `path` names a vector picture by its extension (in any case).
bool is_svg_path(const std::string& path);

// Judges a file by its first bytes (at most kSvgHeadBytes; `whole` when they
// are the whole file). Refused: a document type with an internal subset or
// any entity declaration, an encoding that is not ASCII-compatible (where
// such a declaration could hide), or markup whose head reaches no element.
// Bytes that are no markup pass: the engine cannot read anything from them.
SvgVerdict judge_svg_head(std::string_view head, bool whole);

// Writes spaces over the verdict's blank range where it falls inside
// `bytes`, which start at `offset` of the file.
void defuse_svg_bytes(const SvgVerdict& verdict, std::string& bytes, uint64_t offset = 0);

// Reads the head of the open file `fd` (its offset left alone) and judges
// it; a file that cannot be read is refused.
SvgVerdict judge_svg_file(int fd, uint64_t size);

}  // namespace wexa
