#pragma once
// Which proxy a request goes through, read from the environment by our own
// rules so that every request (and every redirect hop) is decided the same
// way whatever libcurl would have guessed.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/result.h"

namespace wexa::net {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Reads the process environment.
EnvLookup process_env();

// Whether a host (and port) is exempted by a NO_PROXY list: entries separated
// by commas or white space; "*" exempts everything; a domain exempts itself
// and its subdomains, with or without a leading "." or "*."; an entry with
// ":port" only exempts that port; IP addresses match exactly ("[::1]" for
// IPv6 with a port).
bool no_proxy_matches(std::string_view list, std::string_view host, int port);

// The proxy for one request, or "" for a direct connection. The scheme's own
// variable wins over ALL_PROXY; for each name the lower-case spelling is
// looked at before the upper-case one; empty values count as unset.
std::string proxy_for(std::string_view scheme, std::string_view host, int port,
                      const EnvLookup& env);

// The same for a whole URL; an error when the URL cannot be parsed.
Result<std::string> proxy_for_url(const std::string& url, const EnvLookup& env);

}  // namespace wexa::net
