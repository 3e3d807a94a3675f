/*
 * Picks the proxy for a request from environment variables, reached through an EnvLookup so that a
 * caller can supply another source. A whole URL is split by libcurl into scheme, host and port; a
 * candidate proxy is then looked up, and the exemption list can still veto it. Request host and
 * list entries pass through the same normalisation before they are compared. No state is kept
 * between calls, so each decision looks the variables up afresh.
 */
#include "commands/network/proxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

namespace wexa::net {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 0x7F
  // can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Lower case, without IPv6 brackets or a trailing root dot.
std::string normalise_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return lower(host);
}

bool is_ip_literal(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

struct Entry {
  std::string host;
  int port = -1;  // -1: any port
};

// Splits one list token into host and optional port: "example.com:8080" gives port 8080,
// "[::1]:80" gives host "::1" with port 80, and "::1" stays whole with port -1. A malformed token
// gives nullopt.
std::optional<Entry> parse_entry(std::string_view token) {
  Entry e;
  std::string_view host = token;
  if (!token.empty() && token.front() == '[') {
    auto close = token.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = token.substr(1, close - 1);
    auto rest = token.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      rest.remove_prefix(1);
      if (rest.empty()) return std::nullopt;
      int port = 0;
      for (char c : rest) {
        // Testing port before the multiplication keeps it at 655359 or less, so a long run of
        // digits cannot overflow the int.
        if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535) return std::nullopt;
        port = port * 10 + (c - '0');
      }
      e.port = port;
    }
  } else if (auto colon = token.rfind(':');
             colon != std::string_view::npos && token.find(':') == colon) {
    // One colon: host and port. More than one: a bare IPv6 address.
    host = token.substr(0, colon);
    auto digits = token.substr(colon + 1);
    if (digits.empty()) return std::nullopt;
    int port = 0;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    e.port = port;
  }
  // "*.example.com" and ".example.com" both become "example.com"; a token such as "*." leaves no
  // host and is rejected below.
  if (host.substr(0, 2) == "*.") {
    host.remove_prefix(2);
  } else if (!host.empty() && host.front() == '.') {
    host.remove_prefix(1);
  }
  e.host = normalise_host(host);
  if (e.host.empty()) return std::nullopt;
  return e;
}

std::optional<std::string> first_set(const EnvLookup& env, const char* lower_name,
                                     const char* upper_name) {
  for (const char* name : {lower_name, upper_name}) {
    // A value of only white space counts as unset, so the search moves on to the upper-case name.
    if (auto v = env(name); v && !trim(*v).empty()) return std::string(trim(*v));
  }
  return std::nullopt;
}

}  // namespace

EnvLookup process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    // Copied at once, because a later change to the environment may invalidate the pointer from
    // getenv.
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
  };
}

bool no_proxy_matches(std::string_view list, std::string_view host_in, int port) {
  const std::string host = normalise_host(host_in);
  const bool host_is_ip = is_ip_literal(host);
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find_first_of(", \t\r\n", pos);
    if (end == std::string_view::npos) end = list.size();
    auto token = trim(list.substr(pos, end - pos));
    pos = end + 1;
    if (token.empty()) continue;
    if (token == "*") return true;
    auto entry = parse_entry(token);
    // A malformed entry is skipped alone; the rest of the list still counts.
    if (!entry) continue;
    if (entry->port >= 0 && entry->port != port) continue;
    if (entry->host == host) return true;
    if (host_is_ip || is_ip_literal(entry->host)) continue;
    // The suffix must start right after a dot: for entry "example.com", "api.example.com" has '.'
    // at index 3 and matches, while "badexample.com" has 'd' at index 2 and does not.
    if (host.size() > entry->host.size() &&
        host.compare(host.size() - entry->host.size(), entry->host.size(), entry->host) == 0 &&
        host[host.size() - entry->host.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string proxy_for(std::string_view scheme, std::string_view host, int port,
                      const EnvLookup& env) {
  std::optional<std::string> proxy;
  const std::string s = lower(scheme);
  if (s == "https") {
    proxy = first_set(env, "https_proxy", "HTTPS_PROXY");
  } else if (s == "http") {
    proxy = first_set(env, "http_proxy", "HTTP_PROXY");
  }
  // Also the only lookup for a scheme other than http and https.
  if (!proxy) proxy = first_set(env, "all_proxy", "ALL_PROXY");
  if (!proxy) return "";
  if (auto list = first_set(env, "no_proxy", "NO_PROXY"); list && no_proxy_matches(*list, host, port)) {
    return "";
  }
  return *proxy;
}

Result<std::string> proxy_for_url(const std::string& url, const EnvLookup& env) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return fail("out of memory");
  if (auto rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  auto part = [&](CURLUPart which, unsigned flags) -> std::string {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK || !text) return "";
    std::string out(text);
    curl_free(text);
    return out;
  };
  std::string scheme = part(CURLUPART_SCHEME, 0);
  std::string host = part(CURLUPART_HOST, 0);
  int port = std::atoi(part(CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
  return proxy_for(scheme, host, port, env);
}

}  // namespace wexa::net
