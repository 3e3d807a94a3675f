/*
 * Fetches a web address into memory, either as base64 with a content type or as text. Both fetches
 * give http_get two callbacks, which run before it returns and so may hold locals by reference.
 * The head callback judges status and declared length, and for text the type too; the body
 * callback counts what arrives. An error from either stops the transfer and comes back as
 * FailureKind::Refused, which fetch_error turns into the answer.
 */
#include "commands/network/fetch.h"

#include "commands/base64.h"
#include "commands/network/utf8.h"

namespace wexa::net {
namespace {

bool has_web_scheme(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// Visible ASCII, spaces and tabs: anything else makes the header unusable.
bool is_plain_header(const std::string& v) {
  for (unsigned char c : v) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

Status check_status(const ResponseHead& head) {
  if (head.status >= 200 && head.status <= 299) return ok_status();
  return fail("fetch failed: HTTP " + status_text(head.status));
}

// A refusal carries a callback's own finished message, so its text passes unchanged; the other
// kinds get a prefix naming the stage that failed.
Error fetch_error(const FetchFailure& f) {
  switch (f.kind) {
    case FailureKind::Client: return fail("client error: " + f.text);
    case FailureKind::Send: return fail("fetch failed: " + f.text);
    case FailureKind::Read: return fail("read failed: " + f.text);
    case FailureKind::Refused: break;
  }
  return fail(f.text);
}

// Fixed wording: the figures match the default limits in FetchSettings and stay the same when a
// caller passes others.
constexpr const char* kTextTooLarge = "response too large (max 20 MB)";
constexpr const char* kBinaryTooLarge = "response too large (max 100 MB)";

}  // namespace

// A missing or unprintable header counts as PNG. Otherwise parameters and outer blanks go, and
// three JPEG spellings become one: "image/jpg; q=1" gives "image/jpeg".
std::string b64_content_type(const std::optional<std::string>& header) {
  if (!header || !is_plain_header(*header)) return "image/png";
  std::string_view v(*header);
  v = v.substr(0, v.find(';'));
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v == "image/jpg" || v == "image/pjpeg" || v == "image/x-jpeg") return "image/jpeg";
  return std::string(v);
}

bool text_content_type_admitted(const std::optional<std::string>& header) {
  if (!header || header->empty() || !is_plain_header(*header)) return true;
  // Matched as prefixes, so "application/xhtml" also admits "application/xhtml+xml;
  // charset=utf-8".
  for (const char* prefix : {"text/", "application/json", "application/xml", "application/xhtml"}) {
    if (header->rfind(prefix, 0) == 0) return true;
  }
  return false;
}

Result<Base64Body> fetch_url_b64(const std::string& url, const FetchSettings& settings) {
  if (!has_web_scheme(url)) return fail("URL must use HTTP or HTTPS");
  Base64Body answer;
  Base64Encoder encoder;
  // Counts raw bytes, which is what the limit measures; the base64 text is about a third longer.
  uint64_t received = 0;
  GetRequest request;
  request.url = url;
  request.timeout = settings.timeout;
  request.env = settings.env;
  request.stop = settings.stop;
  request.on_head = [&](const ResponseHead& head) -> Status {
    if (auto st = check_status(head); !st) return st;
    answer.content_type = b64_content_type(head.content_type);
    // Refuses before any body is read. The header may be absent, so on_body keeps its own count.
    if (head.content_length && *head.content_length > settings.binary_limit) {
      return fail(kBinaryTooLarge);
    }
    return ok_status();
  };
  request.on_body = [&](std::string_view piece) -> Status {
    received += piece.size();
    if (received > settings.binary_limit) return fail(kBinaryTooLarge);
    encoder.append(piece);
    return ok_status();
  };
  if (auto failure = http_get(request)) return fetch_error(*failure);
  answer.base64 = encoder.finish();
  return answer;
}

Result<std::string> fetch_url_text(const std::string& url, const FetchSettings& settings) {
  if (!has_web_scheme(url)) return fail("URL must use HTTP or HTTPS");
  std::string body;
  GetRequest request;
  request.url = url;
  request.timeout = settings.timeout;
  request.env = settings.env;
  request.stop = settings.stop;
  request.on_head = [&](const ResponseHead& head) -> Status {
    if (auto st = check_status(head); !st) return st;
    if (!text_content_type_admitted(head.content_type)) {
      return fail("unexpected Content-Type: " + *head.content_type);
    }
    if (head.content_length && *head.content_length > settings.text_limit) {
      return fail(kTextTooLarge);
    }
    return ok_status();
  };
  request.on_body = [&](std::string_view piece) -> Status {
    // Stop as soon as the limit is passed rather than reading an unbounded
    // body only to refuse it.
    if (body.size() + piece.size() > settings.text_limit) return fail(kTextTooLarge);
    body.append(piece);
    return ok_status();
  };
  if (auto failure = http_get(request)) return fetch_error(*failure);
  // Converted only once whole, because a piece may end in the middle of a multi-byte character.
  return utf8_lossy(body);
}

}  // namespace wexa::net
