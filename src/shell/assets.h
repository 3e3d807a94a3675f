#pragma once
// The page's files, embedded Brotli-compressed in the program and looked up
// by URL path.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace wexa::shell {

struct AssetEntry {
  const char* path;  // "/index.html", "/assets/index-xxxx.js", ...
  size_t offset;
  size_t compressed_size;
  size_t size;
};

struct AssetTable {
  const AssetEntry* entries = nullptr;  // sorted by path
  size_t count = 0;
  const unsigned char* blob = nullptr;
  const char* const* script_hashes = nullptr;  // "'sha256-...'"
  size_t script_hash_count = 0;
};

// The table linked into the program.
const AssetTable& embedded_assets();

// The decompressed file at `path`, or nothing when the table has no entry.
std::optional<std::string> load_asset(const AssetTable& table, const std::string& path);

std::vector<std::string> script_hashes(const AssetTable& table);

}  // namespace wexa::shell
