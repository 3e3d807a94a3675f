#pragma once
// Theme fonts fetched once over HTTPS, checked against their SHA-256 digest
// and kept under that digest, so a font is known by its content, not its
// address.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/network/http_client.h"
#include "commands/result.h"

namespace wexa::net {

inline constexpr uint64_t kFontLimit = 20ull * 1024 * 1024;

struct FontFetchSettings {
  std::chrono::milliseconds timeout = kFetchTimeout;
  EnvLookup env = process_env();
  std::stop_token stop = {};
};

// `fonts` under `themes` of the user configuration folder.
std::filesystem::path font_cache_dir();

// Answers the cached file's full path; a font already in `cache_dir` is
// answered without any request.
Result<std::string> download_and_cache_font(const std::string& url, const std::string& sha256,
                                            const std::filesystem::path& cache_dir,
                                            const FontFetchSettings& settings = {});

}  // namespace wexa::net
