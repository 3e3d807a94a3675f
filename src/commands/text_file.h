#pragma once
// Reading a deck (or any text file the page asks for) whole, exactly as
// stored: no line-end conversion, a leading byte-order mark kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/result.h"

namespace wexa {

// The path made absolute with every link and `.`/`..` resolved, as the
// system resolves it for an existing file or folder. The error is the
// system's own message, without any prefix.
Result<std::string> canonical_path(const std::string& path);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// How many bytes from the start of `bytes` are well-formed UTF-8 by the
// same rule.
size_t valid_utf8_prefix(std::string_view bytes);

// Larger text files are refused before any byte is read: a deck that big is
// a mistake (or a device), and reading it would stall the program.
inline constexpr uint64_t kMaxTextFileBytes = 64ull * 1024 * 1024;
inline constexpr const char* kTooLargeText = "the file is larger than 64 MiB";

// The files the program reads for itself (keybindings, user themes, the
// window state) are a few kilobytes; one past this size is refused before
// any byte is read, so a huge one cannot stall the start or fill memory.
inline constexpr uint64_t kMaxOwnFileBytes = 1024 * 1024;
inline constexpr const char* kTooLargeOwnFile = "the file is larger than 1 MiB";

// The whole text of the regular file at `path`, at most kMaxTextFileBytes.
// Never blocks on a FIFO or device. Errors read "Failed to read file: "
// followed by the system's message, "not a regular file" or kTooLargeText.
Result<std::string> read_text_file(const std::string& path);

// The most one piece of a text file answers: a message of tens of
// megabytes holds the page for hundreds of milliseconds as it arrives.
inline constexpr uint64_t kMaxTextChunk = 8u << 20;

// One piece of a text file, for reading a large deck a few megabytes at a
// time: the whole file's size and modification time (so that a reader can
// tell the file changed between pieces) and up to `length` bytes (at most
// kMaxTextChunk) from `offset`, where a character may be cut at either end.
// The file must pass what read_text_file asks of it, with the same error
// texts: no piece is answered until the whole file has been found to be
// UTF-8 (once for each state of the file), and a file written meanwhile
// answers "Failed to read file: the file changed while it was read".
struct TextChunk {
  uint64_t size = 0;
  double mtime_ms = 0;
  std::string bytes;
};
Result<TextChunk> read_text_file_chunk(const std::string& path, uint64_t offset, uint64_t length);

}  // namespace wexa
