#pragma once
// Whole-file reads and writes on an open descriptor, retried across signals.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/result.h"

struct stat;

namespace wexa {

// The system's text for an errno value, as error texts carry it.
std::string system_message(int err);

// Opens `path` for reading only when it is a regular file, never blocking on
// a pipe or a device that carries a file's name; `st` receives its metadata.
// Errors are the system's message: a folder is "Is a directory", anything
// else that is not a regular file "Invalid argument".
Result<int> open_regular_for_reading(const std::string& path, struct stat& st);

// Reads until end of file; the descriptor stays open. With `max_bytes`,
// more than that many bytes is an error ("the file is larger than the
// limit" unless the caller words it).
Result<std::string> read_fd_all(int fd, uint64_t max_bytes = UINT64_MAX,
                                const char* too_large = nullptr);

// Up to `length` bytes from `offset`, fewer when the file ends (or shrank)
// first; the descriptor's own offset is left alone. Errors are the
// system's message.
Result<std::string> read_fd_range(int fd, uint64_t offset, uint64_t length);

// Writes every byte; the descriptor stays open.
Status write_fd_all(int fd, std::string_view bytes);

// Opens `path` for reading only when it is a regular file of at most
// `max_bytes` bytes, without blocking; `st` receives its metadata. Errors
// are the system's message, "not a regular file", or `too_large`.
Result<int> open_bounded_regular(const std::string& path, struct stat& st, uint64_t max_bytes,
                                 const char* too_large);

// The bytes of a small configuration file. Opened without blocking, so a
// FIFO or device planted under the name fails at once instead of hanging;
// only a regular file is read. A file over `max_bytes` is refused before
// any byte is read, with `too_large` as the error. Other errors are the
// system's message alone.
Result<std::string> read_whole_file(const std::string& path, uint64_t max_bytes = UINT64_MAX,
                                    const char* too_large = nullptr);

// Whether two open files hold the same bytes: their sizes first, then both
// read from their starts in blocks, so neither is ever held whole in memory.
// Any failure to read counts as a difference. The offsets are left alone.
bool fds_hold_same_bytes(int a, int b);

// Whether an open file holds exactly `bytes`, read the same way.
bool fd_holds_bytes(int fd, std::string_view bytes);

// Creates or truncates `path` and writes `bytes` in place (mode 0644).
// For files the program owns and rewrites whole, not for the user's decks,
// which go through the atomic write.
Status write_whole_file(const std::string& path, std::string_view bytes);

}  // namespace wexa
