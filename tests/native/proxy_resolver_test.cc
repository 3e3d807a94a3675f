#include <gtest/gtest.h>

#include <map>

#include "commands/network/proxy.h"

namespace wexa::net {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ProxyResolver, ChoosesByScheme_CaseAndNoProxy) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* url;
    const char* proxy;  // "" for direct
  };
  const Case cases[] = {
      // Nothing set, or set to empty.
      {{}, "https://example.com/", ""},
      {{{"HTTPS_PROXY", ""}}, "https://example.com/", ""},
      // Each scheme has its own variable, in either case.
      {{{"HTTP_PROXY", "http://p:1"}}, "http://example.com/", "http://p:1"},
      {{{"http_proxy", "http://p:1"}}, "http://example.com/", "http://p:1"},
      {{{"HTTPS_PROXY", "http://s:2"}}, "https://example.com/", "http://s:2"},
      {{{"https_proxy", "http://s:2"}}, "https://example.com/", "http://s:2"},
      {{{"HTTP_PROXY", "http://p:1"}}, "https://example.com/", ""},
      {{{"HTTPS_PROXY", "http://s:2"}}, "http://example.com/", ""},
      // The lower-case spelling wins over the upper-case one.
      {{{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}}, "http://a.org/", "http://low:1"},
      {{{"http_proxy", ""}, {"HTTP_PROXY", "http://up:1"}}, "http://a.org/", "http://up:1"},
      // The scheme's own variable wins over ALL_PROXY, which covers both.
      {{{"ALL_PROXY", "socks5://all:3"}}, "http://a.org/", "socks5://all:3"},
      {{{"all_proxy", "socks5://all:3"}}, "https://a.org/", "socks5://all:3"},
      {{{"ALL_PROXY", "http://all:3"}, {"HTTPS_PROXY", "http://s:2"}}, "https://a.org/", "http://s:2"},
      {{{"ALL_PROXY", "http://all:3"}, {"HTTPS_PROXY", "http://s:2"}}, "http://a.org/", "http://all:3"},
      // NO_PROXY in either case, lower case first.
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "a.org"}}, "http://a.org/", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"no_proxy", "a.org"}}, "http://a.org/", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"no_proxy", "b.org"}, {"NO_PROXY", "a.org"}}, "http://a.org/", "http://p:1"},
      {{{"ALL_PROXY", "http://all:3"}, {"NO_PROXY", "*"}}, "https://a.org/", ""},
      // The port NO_PROXY sees is the URL's, defaulted by scheme.
      {{{"HTTPS_PROXY", "http://s:2"}, {"NO_PROXY", "a.org:443"}}, "https://a.org/x", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "a.org:443"}}, "http://a.org/x", "http://p:1"},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "a.org:8080"}}, "http://A.ORG:8080/x", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "[::1]:8080"}}, "http://[::1]:8080/", ""},
      {{{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "::1"}}, "http://[::1]:8080/", ""},
  };
  for (const auto& c : cases) {
    auto r = proxy_for_url(c.url, env_of(c.env));
    ASSERT_TRUE(r.ok()) << c.url << ": " << r.error();
    std::string env_text;
    for (const auto& [k, v] : c.env) env_text += k + "=" + v + " ";
    EXPECT_EQ(r.value(), c.proxy) << c.url << " with " << env_text;
  }
}

TEST(ProxyResolver, NoProxyListMatching) {
  struct Case {
    const char* list;
    const char* host;
    int port;
    bool exempt;
  };
  const Case cases[] = {
      {"", "example.com", 80, false},
      {"*", "anything.example", 443, true},
      {"localhost, *", "example.com", 80, true},
      // A domain covers itself and its subdomains, not look-alikes.
      {"example.com", "example.com", 80, true},
      {"example.com", "www.example.com", 80, true},
      {"example.com", "a.b.example.com", 80, true},
      {"example.com", "notexample.com", 80, false},
      {"example.com", "example.com.evil.org", 80, false},
      {"www.example.com", "example.com", 80, false},
      // A leading dot or "*." means the same.
      {".example.com", "www.example.com", 80, true},
      {".example.com", "example.com", 80, true},
      {"*.example.com", "cdn.example.com", 80, true},
      {".example.com", "badexample.com", 80, false},
      // Letter case and a trailing root dot do not matter.
      {"Example.COM", "www.example.com", 80, true},
      {"example.com.", "EXAMPLE.com.", 80, true},
      // Lists: commas and/or white space, empty entries ignored.
      {"foo.org,example.com", "example.com", 80, true},
      {" foo.org , , example.com ", "x.example.com", 80, true},
      {"foo.org example.com", "example.com", 80, true},
      {"foo.org,bar.org", "example.com", 80, false},
      // Ports.
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "example.com", 80, false},
      {".example.com:443", "api.example.com", 443, true},
      // IP addresses match exactly, never as a suffix.
      {"127.0.0.1", "127.0.0.1", 80, true},
      {"127.0.0.1", "127.0.0.10", 80, false},
      {"0.0.1", "127.0.0.1", 80, false},
      {"::1", "[::1]", 80, true},
      {"[::1]:8080", "::1", 8080, true},
      {"[::1]:8080", "::1", 80, false},
      // Malformed entries are skipped, not fatal.
      {"example.com:, [::1, foo.org", "foo.org", 80, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_matches(c.list, c.host, c.port), c.exempt)
        << "list \"" << c.list << "\" host " << c.host << ":" << c.port;
  }
}

TEST(ProxyResolver, UnparsableUrlIsAnError) {
  EXPECT_FALSE(proxy_for_url("http://", env_of({{"HTTP_PROXY", "http://p:1"}})).ok());
}

}  // namespace
}  // namespace wexa::net
