#pragma once
// The page's URL fetches: any resource as base64 (for data: URLs in the
// exports) and text documents (for the URL import).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/network/http_client.h"
#include "commands/result.h"

namespace wexa::net {

inline constexpr uint64_t kTextLimit = 20ull * 1024 * 1024;
// The base64 answer travels inside one JSON message; past this a fetch is
// refused instead of exhausting memory.
inline constexpr uint64_t kBinaryLimit = 100ull * 1024 * 1024;

struct FetchSettings {
  std::chrono::milliseconds timeout = kFetchTimeout;
  uint64_t text_limit = kTextLimit;
  uint64_t binary_limit = kBinaryLimit;
  EnvLookup env = process_env();
  std::stop_token stop = {};
};

struct Base64Body {
  std::string base64;
  std::string content_type;
};

Result<Base64Body> fetch_url_b64(const std::string& url, const FetchSettings& settings = {});
Result<std::string> fetch_url_text(const std::string& url, const FetchSettings& settings = {});

// The type answered with a base64 body for a Content-Type header (or none).
std::string b64_content_type(const std::optional<std::string>& header);
// Whether a text fetch accepts a Content-Type header (or none).
bool text_content_type_admitted(const std::optional<std::string>& header);

}  // namespace wexa::net
