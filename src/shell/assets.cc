/*
 * Finds an embedded file by binary search on its path and unpacks it with a single Brotli call.
 * The search works only while `entries` is sorted in strcmp order.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace wexa::shell {

std::optional<std::string> load_asset(const AssetTable& table, const std::string& path) {
  const AssetEntry* end = table.entries + table.count;
  const AssetEntry* it = std::lower_bound(table.entries, end, path, [](const AssetEntry& e, const std::string& p) {
    return std::strcmp(e.path, p.c_str()) < 0;
  });
  if (it == end || path != it->path) return std::nullopt;
  std::string out(it->size, '\0');
  size_t decoded = out.size();
  auto status = BrotliDecoderDecompress(it->compressed_size, table.blob + it->offset, &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // Data that fails to decode, or decodes to fewer bytes than `size`, answers nothing, just as an
  // unknown path does.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
  return out;
}

std::vector<std::string> script_hashes(const AssetTable& table) {
  return {table.script_hashes, table.script_hashes + table.script_hash_count};
}

}  // namespace wexa::shell
