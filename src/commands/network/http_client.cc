#include "commands/network/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <limits>
#include <memory>
#include <mutex>

#include "commands/network/utf8.h"

extern "C" const char wexa_ca_roots_start[], wexa_ca_roots_end[];

namespace wexa::net {
namespace {

std::mutex g_extra_root_mutex;
std::string g_extra_root_pem;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trusted_roots() {
  std::string roots(wexa_ca_roots_start, wexa_ca_roots_end);
  std::lock_guard lock(g_extra_root_mutex);
  if (!g_extra_root_pem.empty()) {
    roots += "\n";
    roots += g_extra_root_pem;
  }
  return roots;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool is_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// State of one hop of a request, filled by libcurl's callbacks.
struct Transfer {
  const GetRequest* request = nullptr;
  ResponseHead block;            // the head being received
  std::optional<std::string> location;
  bool head_done = false;        // the final head has been handed on
  std::optional<std::string> redirect;
  std::optional<std::string> refusal;

  void reset() {
    block = {};
    location.reset();
    head_done = false;
    redirect.reset();
    refusal.reset();
  }

  // false stops the transfer.
  bool finish_head() {
    head_done = true;
    if (request->on_head) {
      auto st = request->on_head(block);
      if (!st) {
        refusal = st.error();
        return false;
      }
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (t.head_done) return len;  // trailers of a chunked body
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);

  if (line.substr(0, 5) == "HTTP/") {
    t.block = {};
    t.location.reset();
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long code = 0;
      for (size_t i = sp + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        code = code * 10 + (line[i] - '0');
      t.block.status = code;
    }
    return len;
  }
  if (line.empty()) {
    if (t.block.status >= 100 && t.block.status < 200) return len;  // interim answer
    if (is_redirect(t.block.status) && t.location) {
      // Followed by hand so each hop gets its own proxy decision and scheme
      // check; the redirect's own body is never read.
      t.redirect = *t.location;
      return 0;
    }
    return t.finish_head() ? len : 0;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  auto name = trim_ows(line.substr(0, colon));
  auto value = trim_ows(line.substr(colon + 1));
  if (iequals(name, "content-type")) {
    if (!t.block.content_type) t.block.content_type = std::string(value);
  } else if (iequals(name, "content-length")) {
    if (!t.block.content_length && !value.empty()) {
      uint64_t n = 0;
      bool digits = true;
      for (char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
          digits = false;
          break;
        }
        uint64_t d = static_cast<uint64_t>(c - '0');
        n = n > (std::numeric_limits<uint64_t>::max() - d) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                 : n * 10 + d;
      }
      if (digits) t.block.content_length = n;
    }
  } else if (iequals(name, "location")) {
    if (!t.location) t.location = std::string(value);
  }
  return len;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (!t.head_done && !t.finish_head()) return 0;
  if (t.request->on_body) {
    auto st = t.request->on_body(std::string_view(data, len));
    if (!st) {
      t.refusal = st.error();
      return 0;
    }
  }
  return len;
}

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string url_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK || !text) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

// The absolute address a Location header leads to, checked for its scheme.
Result<std::string> redirect_target(const std::string& base, const std::string& location,
                                    bool https_only) {
  CurlUrl u(curl_url(), &curl_url_cleanup);
  if (!u) return fail("out of memory");
  if (curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return fail("invalid redirect address");
  }
  std::string scheme = url_part(u.get(), CURLUPART_SCHEME);
  bool allowed = scheme == "https" || (!https_only && scheme == "http");
  if (!allowed) {
    return fail(https_only ? "redirect to a non-HTTPS address refused"
                           : "redirect to a non-HTTP(S) address refused");
  }
  return url_part(u.get(), CURLUPART_URL);
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

struct Performed {
  CURLcode rc = CURLE_OK;
  std::optional<FetchFailure> failure;  // the multi handle failed, or a stop came
};

// One hop, driven through a multi handle so that a stop request wakes the
// wait at once instead of whenever libcurl next calls back.
Performed perform(CURLM* multi, CURL* easy, const std::stop_token& stop) {
  Performed out;
  if (auto mc = curl_multi_add_handle(multi, easy); mc != CURLM_OK) {
    out.failure = FetchFailure{FailureKind::Client, curl_multi_strerror(mc)};
    return out;
  }
  for (;;) {
    int running = 0;
    if (auto mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
      out.failure = FetchFailure{FailureKind::Client, curl_multi_strerror(mc)};
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) out.rc = msg->data.result;
      }
      break;
    }
    if (stop.stop_requested()) {
      // The program is ending: a resolver thread still waiting on a name
      // lookup is left to finish on its own rather than waited for.
      curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
      out.failure = FetchFailure{FailureKind::Send, kRequestCancelled};
      break;
    }
    // libcurl shortens the wait to its own next deadline (the time limit).
    if (auto mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr); mc != CURLM_OK) {
      out.failure = FetchFailure{FailureKind::Client, curl_multi_strerror(mc)};
      break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return out;
}

}  // namespace

void set_test_extra_root_pem(std::string pem) {
  std::lock_guard lock(g_extra_root_mutex);
  g_extra_root_pem = std::move(pem);
}

std::optional<FetchFailure> http_get(const GetRequest& request) {
  using Clock = std::chrono::steady_clock;
  global_init();
  // The limit counts from here, when the request starts, not from when the
  // page asked for it: a request that waited for a network thread has not
  // spoken to its server yet, and failing it for that wait would drop the
  // images of a deck whose server is merely slow. The wait itself is bounded
  // by the requests ahead of it, each bounded by this same limit.
  const auto deadline = Clock::now() + request.timeout;

  if (request.stop.stop_requested()) return FetchFailure{FailureKind::Send, kRequestCancelled};
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
  if (!multi || !easy) return FetchFailure{FailureKind::Client, "failed to create the HTTP client"};
  CURL* h = easy.get();
  // Wakes a waiting hop; declared after the handles, so it is gone first.
  std::stop_callback wake(request.stop, [m = multi.get()] { curl_multi_wakeup(m); });

  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.request = &request;
  const std::string roots = trusted_roots();
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_COPY};

  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
  };
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // Only the roots built into the program: no compiled-in bundle or folder,
  // and with a blob given libcurl never asks OpenSSL for its default paths,
  // so SSL_CERT_FILE / SSL_CERT_DIR cannot add trust.
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_CAINFO_BLOB, &blob);
  set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_PROXY_CAINFO_BLOB, &blob);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  set(CURLOPT_WRITEFUNCTION, &on_write);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  if (rc != CURLE_OK) return FetchFailure{FailureKind::Client, curl_easy_strerror(rc)};

  auto client_text = [&](CURLcode code) {
    return utf8_lossy(errbuf[0] ? std::string_view(errbuf) : std::string_view(curl_easy_strerror(code)));
  };

  // libcurl's own text names what was left of the limit for the last hop;
  // the user set no such limit, so every time-out names the whole request's.
  const std::string timed_out =
      "Operation timed out after " + std::to_string(request.timeout.count()) + " milliseconds";
  std::string url = request.url;
  for (int hop = 0;; ++hop) {
    auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) return FetchFailure{FailureKind::Send, timed_out};
    auto proxy = proxy_for_url(url, request.env);
    if (!proxy) return FetchFailure{FailureKind::Send, utf8_lossy(proxy.error())};
    // Both set on every hop, so libcurl's own reading of the environment
    // never applies: "" as the proxy means a direct connection.
    rc = CURLE_OK;
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROXY, proxy.value().c_str());
    set(CURLOPT_NOPROXY, "");
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));
    if (rc != CURLE_OK) return FetchFailure{FailureKind::Client, curl_easy_strerror(rc)};

    t.reset();
    errbuf[0] = 0;
    auto performed = perform(multi.get(), h, request.stop);
    if (performed.failure) return std::move(performed.failure);
    rc = performed.rc;
    if (t.refusal) return FetchFailure{FailureKind::Refused, *t.refusal};
    if (t.redirect) {
      if (hop >= kMaxRedirects) {
        return FetchFailure{FailureKind::Send,
                            "too many redirects (max " + std::to_string(kMaxRedirects) + ")"};
      }
      auto next = redirect_target(url, *t.redirect, request.https_only);
      if (!next) return FetchFailure{FailureKind::Send, next.error()};
      url = std::move(next.value());
      continue;
    }
    if (rc != CURLE_OK) {
      return FetchFailure{t.head_done ? FailureKind::Read : FailureKind::Send,
                          rc == CURLE_OPERATION_TIMEDOUT ? timed_out : client_text(rc)};
    }
    if (!t.head_done) {
      // A response without a body whose head end we did not see.
      long code = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
      t.block.status = code;
      if (!t.finish_head()) return FetchFailure{FailureKind::Refused, *t.refusal};
    }
    return std::nullopt;
  }
}

const char* reason_phrase(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

std::string status_text(long code) {
  const char* phrase = reason_phrase(code);
  return std::to_string(code) + " " + (phrase ? phrase : "<unknown status code>");
}

}  // namespace wexa::net
