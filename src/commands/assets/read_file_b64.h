#pragma once
// Media and presentation files handed to the page as base64, for data URLs
// and for the PowerPoint import. Only those kinds of file may be read.
#include <cstdint>
#include <string>

#include "commands/app.h"
#include "commands/result.h"

namespace wexa {

class CommandTable;

// Error texts the page shows or logs as they are.
inline constexpr const char* kReadB64Denied =
    "Access denied: only image, video, and presentation files may be read as base64";

// The whole file at `path` as standard base64 with padding. The extension
// of the resolved path (links followed) decides whether it may be read.
Result<std::string> read_file_b64(const std::string& path);

// The same file for a slide: answers {size, mtimeMs} and, under "data", the
// base64 content, unless the file is larger than `max_bytes` or still has
// the size and modification time the caller already holds. Lets the page
// keep its data URLs across edits without the bytes crossing again.
Result<Json> read_media_b64(const std::string& path, double max_bytes, double known_size,
                            double known_mtime_ms);

// Files up to this size are never worth a smaller copy.
inline constexpr double kPreviewFloor = 96 * 1024;

// The same file drawn small, for thumbnails: a still picture (PNG, JPEG,
// BMP, TIFF, WebP) over kPreviewFloor bytes whose longer side passes
// `longest` pixels answers, under "data", a copy scaled to that side as a
// JPEG (PNG when it has transparency) with its media type under "type";
// any other file answers as read_media_b64 does. A copy of a 4 MB
// screenshot for a thumbnail is some tens of kilobytes.
Result<Json> read_media_preview(const std::string& path, double longest, double max_bytes, double known_size,
                                double known_mtime_ms);

// The most one chunk read answers.
inline constexpr uint64_t kMaxReadChunk = 8u << 20;

// Up to `length` bytes (at most kMaxReadChunk) of the file from `offset`,
// for reading a large file in pieces: answers {size, data}, size being the
// whole file's and data the piece as base64 (empty past the end). The same
// files as read_file_b64 may be read.
Result<Json> read_file_chunk_b64(const std::string& path, double offset, double length);

inline constexpr const char* kDamagedEntry = "the picture's data in the package is damaged";
inline constexpr uint64_t kMaxImportedEntry = 256u << 20;

// Stores one picture of a .pptx package in `dest_dir`/assets: the entry's
// compressed data at `offset` (`compressed_size` bytes, `method` 0 stored or
// 8 deflated) inflated to exactly `size` bytes, which must not pass
// kMaxImportedEntry. The package may be read when read_file_b64 may read it.
Result<std::string> store_imported_entry(const std::string& path, double offset, double compressed_size,
                                         double size, double method, const std::string& filename,
                                         const std::string& dest_dir);

// read_file_b64 and read_media_b64 (main thread); read_media_preview (worker
// pool: decoding a large picture takes tens of milliseconds); read_file_chunk_b64 and
// store_imported_entry, the import's reads and picture stores (worker pool);
// the import's other pictures go through write_asset_bytes.
void register_read_file_b64_commands(CommandTable& table);

}  // namespace wexa
