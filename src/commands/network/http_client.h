#pragma once
// The program's one HTTP client: every request the native side makes for page
// content goes through `http_get`. HTTP/1.1 GET over http or https only, TLS
// verified against the root set built into the program (never the system
// store), proxies chosen by our own resolver, one total time limit covering
// every hop of the request.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "commands/network/proxy.h"
#include "commands/result.h"

namespace wexa::net {

inline constexpr std::chrono::milliseconds kFetchTimeout{15000};
inline constexpr int kMaxRedirects = 5;

// What the final response said before its body.
struct ResponseHead {
  long status = 0;
  std::optional<std::string> content_type;  // raw bytes, outer spaces/tabs removed
  std::optional<uint64_t> content_length;   // saturates on overflow
};

enum class FailureKind {
  Client,   // the client could not be set up
  Send,     // no final response head arrived (connect, TLS, time-out, redirects)
  Read,     // the head arrived but the body could not be read
  Refused,  // a callback refused; the text is the callback's own
};

struct FetchFailure {
  FailureKind kind;
  std::string text;
};

struct GetRequest {
  std::string url;
  std::chrono::milliseconds timeout = kFetchTimeout;
  // Redirects may only lead to https (otherwise to http or https).
  bool https_only = false;
  // Called once with the final response's head; an error stops the transfer
  // before any of the body is read.
  std::function<Status(const ResponseHead&)> on_head;
  // Called with each piece of the body; an error stops the transfer.
  std::function<Status(std::string_view)> on_body;
  EnvLookup env = process_env();
  // A stop request ends the transfer at once with a Send failure whose text
  // is `kRequestCancelled`.
  std::stop_token stop = {};
};

inline constexpr const char* kRequestCancelled = "the request was cancelled";

// Runs one GET; nothing means the whole body was delivered.
std::optional<FetchFailure> http_get(const GetRequest& request);

// The standard reason phrase, or nullptr for a code without one.
const char* reason_phrase(long code);
// "404 Not Found"; "<unknown status code>" stands in for a missing phrase.
std::string status_text(long code);

// Tests only: one more trusted root (PEM) so loopback servers with a
// throw-away certificate can be reached. Nothing in the program calls it.
void set_test_extra_root_pem(std::string pem);

}  // namespace wexa::net
