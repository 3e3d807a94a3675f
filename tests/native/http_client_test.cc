/*
 * Runs the two URL fetchers against loopback servers and compares their answers and error texts,
 * first by direct calls and then through the command dispatcher. Many handlers read the case to
 * serve from the request path, so a single server can cover a whole table of cases. Direct calls
 * take their settings from quick(), while the dispatcher tests pass no settings and clear the
 * proxy variables with ScopedEnv instead. Environment variables and the extra test root are
 * process-wide, so both are put back when a test ends. Handlers run while the test thread is
 * blocked in a fetch, so whatever they capture by reference has to outlive the server.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "commands/base64.h"
#include "commands/network/fetch.h"
#include "commands/network/http_client.h"
#include "commands/network/network_commands.h"
#include "commands/network/utf8.h"
#include "call_command.h"
#include "fake_app.h"
#include "lib/dispatcher.h"
#include "lib/worker_pool.h"
#include "test_server.h"

// The two symbols mark the first byte of the embedded roots and the byte after the last one. Their
// distance is the length, so a reader need not rely on a terminating zero.
extern "C" const char wexa_ca_roots_start[], wexa_ca_roots_end[];

namespace wexa::net {
namespace {

using namespace std::chrono_literals;
using testing::Connection;
using testing::HttpRequest;
using testing::TestServer;
using testing::http_response;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Builds a lookup over a fixed set of variables. The map is captured by value because the returned
// function is stored in the settings and outlives the argument.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    // An absent name answers nullopt, which stays distinct from a variable that is set to an empty
    // string.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Every fetch in these tests is bounded, and none sees the machine's proxies.
FetchSettings quick(std::chrono::milliseconds timeout = 5s) {
  FetchSettings s;
  s.timeout = timeout;
  // With an empty map each lookup answers nullopt, so the resolver finds neither a proxy nor an
  // exception list.
  s.env = env_of({});
  return s;
}

// Searching backwards from position 0 can only match at the very start, so the rest of the string
// is not scanned. An empty prefix matches.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Sets or clears process environment variables for one scope.
class ScopedEnv {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    // Just the first change of a name records its old value. Setting the same name twice would
    // otherwise save the test's own value and restore that.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // nullopt records that the variable was unset, so the destructor removes it again instead of
      // leaving it empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Restores in the destructor so that a failed ASSERT, which returns early from the test, cannot
  // leak its variables into later tests.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(HttpBase64, EncodesRfc4648VectorsAlsoWhenFedInPieces) {
  // The last vector gives its length explicitly because it contains a zero byte, at which a plain
  // C string would end.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="}};
  for (const auto& [raw, encoded] : vectors) {
    EXPECT_EQ(base64_encode(raw), encoded) << raw;
    // Tries each way to cut the input into three pieces, empty ones included. Base64 works on
    // groups of three bytes, so the encoder must carry one or two left-over bytes between calls:
    // "foob" cut at 1 and 2 arrives as "f", "o", "ob" and must still give "Zm9vYg==".
    for (size_t a = 0; a <= raw.size(); ++a) {
      for (size_t b = a; b <= raw.size(); ++b) {
        Base64Encoder enc;
        enc.append(std::string_view(raw).substr(0, a));
        enc.append(std::string_view(raw).substr(a, b - a));
        enc.append(std::string_view(raw).substr(b));
        EXPECT_EQ(enc.finish(), encoded) << raw << " split at " << a << "," << b;
      }
    }
  }
}

// The number of replacement characters matters here. A sequence that begins validly but is cut
// short, such as E2 82, becomes one of them. In C0 AF, ED A0 80 and F4 90 80 80 no prefix can
// start a valid character, so each byte is replaced separately, giving two, three and four.
TEST(HttpText, LossyUtf8ReplacesEachInvalidSubsequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xE9", "caf\xEF\xBF\xBD"},                               // Latin-1
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xE2\x82", "a\xEF\xBF\xBD"},                               // cut short
      {"\xE2\x82" "b", "\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                     // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

TEST(HttpFetch, SchemeRuleRefusesOtherAndUpperCaseSchemes) {
  for (const char* url : {"HTTPS://127.0.0.1/", "Http://127.0.0.1/", "ftp://127.0.0.1/",
                          "file:///etc/passwd", "127.0.0.1/x", ""}) {
    auto b = fetch_url_b64(url, quick());
    auto t = fetch_url_text(url, quick());
    ASSERT_FALSE(b.ok()) << url;
    ASSERT_FALSE(t.ok()) << url;
    EXPECT_EQ(b.error(), "URL must use HTTP or HTTPS");
    EXPECT_EQ(t.error(), "URL must use HTTP or HTTPS");
  }
}

TEST(HttpFetch, StatusOutside2xxFailsWithTheStandardPhrase) {
  // The server's own phrase is nonsense on purpose: the answer names the
  // standard one.
  TestServer server([](const HttpRequest& req, Connection& c) {
    // Dropping the leading slash leaves the status to send: "/404" answers with 404.
    int code = std::stoi(req.target.substr(1));
    c.write(http_response(code, "Whatever", {{"Content-Type", "text/plain"}}, "body"));
  });
  // A null error marks a status the fetchers must accept. 299 and 304 probe the rule beyond the
  // common codes: 299 is accepted although it is unusual, and 304 fails although it is not an
  // error status in HTTP.
  struct Case {
    int code;
    const char* error;  // nullptr: answered
  };
  const Case cases[] = {
      {200, nullptr},
      {299, nullptr},
      {204, nullptr},
      {404, "fetch failed: HTTP 404 Not Found"},
      {500, "fetch failed: HTTP 500 Internal Server Error"},
      {304, "fetch failed: HTTP 304 Not Modified"},
      {420, "fetch failed: HTTP 420 <unknown status code>"},
      {599, "fetch failed: HTTP 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    auto url = server.url("/" + std::to_string(c.code));
    auto b = fetch_url_b64(url, quick());
    auto t = fetch_url_text(url, quick());
    if (c.error) {
      ASSERT_FALSE(b.ok()) << c.code;
      ASSERT_FALSE(t.ok()) << c.code;
      EXPECT_EQ(b.error(), c.error);
      EXPECT_EQ(t.error(), c.error);
    } else {
      ASSERT_TRUE(b.ok()) << c.code << ": " << b.error();
      ASSERT_TRUE(t.ok()) << c.code << ": " << t.error();
      // A 204 response carries no body in HTTP, so the client must report an empty one even though
      // the handler passes "body" for each code.
      std::string want = c.code == 204 ? "" : "body";
      EXPECT_EQ(t.value(), want);
      EXPECT_EQ(b.value().base64, base64_encode(want));
    }
  }
}

TEST(HttpFetch, TimeOutBeforeTheHeadIsFetchFailedAndDuringTheBodyReadFailed) {
  TestServer server([](const HttpRequest& req, Connection& c) {
    if (req.target == "/silent") {
      // Keeps the connection open without sending a byte, so the client is still waiting for the
      // status line when its limit expires.
      c.wait_for_close(5s);
      return;
    }
    // Headers at once, then a body that trickles far longer than allowed.
    if (!c.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n"))
      return;
    // At most 250 bytes arrive, 20 ms apart, which takes about 5 seconds and falls far short of
    // the promised 100000. The 400 ms limit therefore expires inside the body. A failed write or
    // an interrupted pause ends the loop early once the client has gone.
    for (int i = 0; i < 250 && c.write("x"); ++i) {
      if (!c.pause(20ms)) return;
    }
  });
  // Long enough for the head of /trickle to arrive over loopback, so the two paths fail in
  // different phases and show different prefixes.
  auto settings = quick(400ms);
  auto b1 = fetch_url_b64(server.url("/silent"), settings);
  auto t1 = fetch_url_text(server.url("/silent"), settings);
  auto b2 = fetch_url_b64(server.url("/trickle"), settings);
  auto t2 = fetch_url_text(server.url("/trickle"), settings);
  ASSERT_FALSE(b1.ok());
  ASSERT_FALSE(t1.ok());
  ASSERT_FALSE(b2.ok());
  ASSERT_FALSE(t2.ok());
  EXPECT_TRUE(starts_with(b1.error(), "fetch failed: ")) << b1.error();
  EXPECT_TRUE(starts_with(t1.error(), "fetch failed: ")) << t1.error();
  EXPECT_TRUE(starts_with(b2.error(), "read failed: ")) << b2.error();
  EXPECT_TRUE(starts_with(t2.error(), "read failed: ")) << t2.error();
  // The limit named is the whole request's, not what was left of it.
  for (const std::string& error : {b1.error(), t1.error(), b2.error(), t2.error()})
    EXPECT_TRUE(error.ends_with(": Operation timed out after 400 milliseconds")) << error;
}

// A server that takes the request and never answers; `arrived` is set once
// the request has come in.
std::unique_ptr<TestServer> silent_server(std::promise<void>& arrived) {
  // The promise is held by reference and can be set once, since a second set_value throws. Callers
  // therefore need a fresh promise for each server and must keep it alive longer than the server.
  return std::make_unique<TestServer>([&arrived](const HttpRequest&, Connection& c) {
    arrived.set_value();
    // Waits longer than the 60 second limit used by the stop test, so the server does not end the
    // request before the client does.
    c.wait_for_close(120s);
  });
}

TEST(HttpFetch, AStopRequestEndsTheRequestWithoutWaitingForItsLimit) {
  struct Case {
    const char* what;
    bool stop_first;
    int requests;  // what the server saw
  };
  const Case cases[] = {
      {"stopped before it starts: nothing is sent", true, 0},
      {"stopped while the server keeps silent", false, 1},
  };
  using Fetch = std::function<std::string(const std::string&, const FetchSettings&)>;
  // The two fetchers return different result types. These wrappers reduce both to one string, so
  // the same loop can check either; "answered" stands for an unexpected success.
  const std::pair<const char*, Fetch> fetches[] = {
      {"text", [](const std::string& url, const FetchSettings& s) {
         auto r = fetch_url_text(url, s);
         return r ? std::string("answered") : r.error();
       }},
      {"b64", [](const std::string& url, const FetchSettings& s) {
         auto r = fetch_url_b64(url, s);
         return r ? std::string("answered") : r.error();
       }},
  };
  for (const auto& c : cases) {
    for (const auto& [kind, fetch] : fetches) {
      // Declared before the server so that it is destroyed after it, as the handler still refers
      // to it.
      std::promise<void> arrived;
      auto server = silent_server(arrived);
      std::stop_source stop;
      // The token taken below is then already stopped, and the fetch has to notice this before it
      // connects, which the expected request count of 0 confirms.
      if (c.stop_first) stop.request_stop();
      // A limit this long only ends the request when the stop is not heard.
      auto settings = quick(60s);
      settings.stop = stop.get_token();
      std::string error;
      // The init-capture gives the lambda its own copy of the function, since not all compilers
      // let a default capture take a structured binding.
      std::thread fetcher([&, fetch = fetch] { error = fetch(server->url("/"), settings); });
      if (!c.stop_first) {
        // Waiting for the request to arrive makes sure the stop hits one in flight and not one yet
        // to begin. This is an EXPECT because an ASSERT would return with the thread still
        // joinable, and destroying such a thread terminates the process.
        EXPECT_EQ(arrived.get_future().wait_for(60s), std::future_status::ready) << c.what;
        stop.request_stop();
      }
      // The fetcher thread writes the error string, so it may be read only after the join.
      fetcher.join();
      EXPECT_EQ(error, "fetch failed: the request was cancelled") << kind << ": " << c.what;
      EXPECT_EQ(server->request_count(), c.requests) << kind << ": " << c.what;
    }
  }
}

// The other tests set a time limit of their own, so this is where a change to the defaults would
// show.
TEST(HttpFetch, ProgramTimeOutIsFifteenSeconds) {
  EXPECT_EQ(FetchSettings{}.timeout, 15s);
  EXPECT_EQ(GetRequest{}.timeout, 15s);
}

TEST(HttpFetch, UnreachableServerIsFetchFailed) {
  // A port that was just free: nothing listens there any more.
  uint16_t port;
  { TestServer gone([](const HttpRequest&, Connection&) {}); port = gone.port(); }
  auto r = fetch_url_text("http://127.0.0.1:" + std::to_string(port) + "/", quick());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(starts_with(r.error(), "fetch failed: ")) << r.error();
}

// Serves `size` bytes of 'a' under /declared/<size> (with Content-Length)
// and /chunked/<size> (without).
std::unique_ptr<TestServer> sized_body_server() {
  return std::make_unique<TestServer>([](const HttpRequest& req, Connection& c) {
    bool chunked = req.target.rfind("/chunked/", 0) == 0;
    // The size follows the last slash, so "/chunked/100001" yields 100001 under either prefix.
    size_t size = std::stoull(req.target.substr(req.target.rfind('/') + 1));
    std::string body(size, 'a');
    Headers h{{"Content-Type", "text/plain"}};
    // The result of the write is ignored because a client that refuses an oversized body may hang
    // up before all of it is sent.
    c.write(chunked ? testing::chunked_response(h, body) : http_response(200, "OK", h, body));
  });
}

TEST(HttpFetch, TextSizeLimitAdmitsExactlyTwentyMebibytes) {
  auto server = sized_body_server();
  const size_t limit = 20 * 1024 * 1024;
  ASSERT_EQ(kTextLimit, limit);
  // A declared length can be judged from the headers, while a chunked body reveals its size only
  // as it arrives. Both must admit 20971520 bytes and refuse 20971521.
  for (const char* kind : {"/declared/", "/chunked/"}) {
    auto at = fetch_url_text(server->url(kind + std::to_string(limit)), quick());
    ASSERT_TRUE(at.ok()) << kind << at.error();
    EXPECT_EQ(at.value().size(), limit);
    auto over = fetch_url_text(server->url(kind + std::to_string(limit + 1)), quick());
    ASSERT_FALSE(over.ok()) << kind;
    EXPECT_EQ(over.error(), "response too large (max 20 MB)") << kind;
  }
}

TEST(HttpFetch, Base64SizeLimitIsCheckedWhileStreaming) {
  auto server = sized_body_server();
  auto settings = quick();
  // A lowered limit tests the boundary without moving 100 MB. The error text still says 100 MB,
  // because the message does not follow the setting.
  settings.binary_limit = 100000;
  EXPECT_EQ(FetchSettings{}.binary_limit, 100ull * 1024 * 1024);
  for (const char* kind : {"/declared/", "/chunked/"}) {
    auto at = fetch_url_b64(server->url(kind + std::string("100000")), settings);
    ASSERT_TRUE(at.ok()) << kind << at.error();
    EXPECT_EQ(at.value().base64, base64_encode(std::string(100000, 'a')));
    auto over = fetch_url_b64(server->url(kind + std::string("100001")), settings);
    ASSERT_FALSE(over.ok()) << kind;
    EXPECT_EQ(over.error(), "response too large (max 100 MB)") << kind;
  }
}

// Answers the Content-Type given by the request's index into `types`; an
// absent entry sends no Content-Type at all.
std::unique_ptr<TestServer> content_type_server(std::vector<std::optional<std::string>> types,
                                                std::string body) {
  // Both values are captured by copy, as the handler runs long after this function's parameters
  // are gone.
  return std::make_unique<TestServer>([types, body](const HttpRequest& req, Connection& c) {
    const auto& type = types.at(std::stoul(req.target.substr(1)));
    Headers h;
    // An empty entry still sends the header, with no value. The content type tests rely on this to
    // tell an empty header from a missing one.
    if (type) h.emplace_back("Content-Type", *type);
    c.write(http_response(200, "OK", h, body));
  });
}

// The type is cut at the first semicolon, trimmed of blanks and tabs, and then matched exactly
// against the JPEG aliases, so "Image/JPG" passes unchanged. A missing header or one with
// non-ASCII bytes falls back to image/png, but a header that is present and empty stays empty.
TEST(HttpFetch, Base64ContentTypeIsCutTrimmedAndNormalised) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"image/jpg; name=photo", "image/jpeg"},
      {"image/pjpeg", "image/jpeg"},
      {"image/x-jpeg", "image/jpeg"},
      {"Image/JPG", "Image/JPG"},
      {"image/webp ;q=1", "image/webp"},
      {"\timage/gif\t", "image/gif"},
      {std::nullopt, "image/png"},
      {"image/jp\xE9g", "image/png"},
      {"", ""},
      {"; charset=x", ""},
  };
  std::vector<std::optional<std::string>> types;
  for (const auto& c : cases) types.push_back(c.first);
  auto server = content_type_server(types, "\x89PNG");
  for (size_t i = 0; i < types.size(); ++i) {
    auto r = fetch_url_b64(server->url("/" + std::to_string(i)), quick());
    ASSERT_TRUE(r.ok()) << i << ": " << r.error();
    EXPECT_EQ(r.value().content_type, cases[i].second) << "case " << i;
    // The body is the four bytes 89 50 4E 47. Three of them give "iVBO" and the last gives "Rw==",
    // so a type that falls back does not disturb the data.
    EXPECT_EQ(r.value().base64, "iVBORw==");
  }
  EXPECT_EQ(b64_content_type(std::string("image/jpg")), "image/jpeg");
}

// Being a prefix test, it admits "application/jsonp" through "application/json" and needs no
// cutting of parameters. A missing, empty or non-ASCII type is admitted as well, while
// "Text/plain" fails on its capital letter.
TEST(HttpFetch, TextContentTypeAdmissionIsACaseSensitivePrefixTest) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"text/markdown; charset=utf-8", true},
      {"text/plain", true},
      {"application/json", true},
      {"application/xml; charset=utf-8", true},
      {"application/xhtml+xml", true},
      {"application/jsonp", true},
      {std::nullopt, true},
      {"", true},
      {"image/p\xE9ng", true},  // not plain ASCII: counts as empty
      {"Text/plain", false},
      {"application/octet-stream", false},
      {"image/png", false},
      {"application/javascript", false},
  };
  std::vector<std::optional<std::string>> types;
  for (const auto& c : cases) types.push_back(c.first);
  auto server = content_type_server(types, "caf\xE9");
  for (size_t i = 0; i < types.size(); ++i) {
    auto r = fetch_url_text(server->url("/" + std::to_string(i)), quick());
    if (cases[i].second) {
      ASSERT_TRUE(r.ok()) << i << ": " << r.error();
      EXPECT_EQ(r.value(), "caf\xEF\xBF\xBD") << "Latin-1 is not decoded by its charset";
    } else {
      ASSERT_FALSE(r.ok()) << i;
      // The message repeats the header as it was sent. Dereferencing is fine because the refused
      // cases all have a type.
      EXPECT_EQ(r.error(), "unexpected Content-Type: " + *cases[i].first);
    }
  }
}

TEST(HttpFetch, RedirectsAreFollowedOnlyToHttpAndOnlyAFewTimes) {
  std::unique_ptr<TestServer> server;
  // The handler needs its own server's address for the absolute redirect, so it captures the
  // pointer by reference. It is empty during construction but is read only when a request comes
  // in, after the assignment.
  server = std::make_unique<TestServer>([&server](const HttpRequest& req, Connection& c) {
    auto redirect = [&](int code, const std::string& to) {
      c.write(http_response(code, "Moved", {{"Location", to}}, "redirect body"));
    };
    const std::string& t = req.target;
    if (t.rfind("/hops/", 0) == 0) {
      // The number is the count of redirects still to follow: "/hops/5" takes five and is the last
      // to succeed, while "/hops/6" needs a sixth. Odd steps use 302 and even ones 307, so both
      // codes are followed within one chain.
      int n = std::stoi(t.substr(6));
      if (n == 0) c.write(http_response(200, "OK", {}, "arrived"));
      else redirect(n % 2 ? 302 : 307, "/hops/" + std::to_string(n - 1));
    } else if (t == "/absolute") {
      redirect(301, server->url("/hops/0"));
    } else if (t == "/ftp") {
      redirect(302, "ftp://127.0.0.1/file");
    } else if (t == "/file") {
      redirect(308, "file:///etc/passwd");
    } else if (t == "/no-location") {
      // With no Location there is nowhere to go, so the 302 itself becomes the final answer and
      // fails like other statuses outside 2xx.
      c.write(http_response(302, "Found", {}, "stay"));
    }
  });
  struct Case {
    const char* path;
    const char* error;  // nullptr: "arrived"
  };
  const Case cases[] = {
      {"/hops/1", nullptr},
      {"/hops/5", nullptr},
      {"/absolute", nullptr},
      {"/hops/6", "fetch failed: too many redirects (max 5)"},
      {"/ftp", "fetch failed: redirect to a non-HTTP(S) address refused"},
      {"/file", "fetch failed: redirect to a non-HTTP(S) address refused"},
      {"/no-location", "fetch failed: HTTP 302 Found"},
  };
  for (const auto& c : cases) {
    auto r = fetch_url_text(server->url(c.path), quick());
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error(), c.error) << c.path;
    } else {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
      EXPECT_EQ(r.value(), "arrived");
    }
  }
}

TEST(HttpFetch, ProxyComesFromOurResolverNotFromLibcurl) {
  // The "proxy" is a loopback server that answers with the request target it
  // was asked for; the origin name never resolves.
  TestServer proxy([](const HttpRequest& req, Connection& c) {
    c.write(http_response(200, "OK", {{"Content-Type", "text/plain"}}, "via proxy: " + req.target));
  });
  TestServer origin([](const HttpRequest&, Connection& c) {
    c.write(http_response(200, "OK", {{"Content-Type", "text/plain"}}, "direct"));
  });
  uint16_t dead;
  { TestServer gone([](const HttpRequest&, Connection&) {}); dead = gone.port(); }
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(dead);

  auto settings = quick();
  // A client sends the full address to an HTTP proxy but only the path to an origin server. The
  // echoed target thus proves which way the request went.
  settings.env = env_of({{"HTTP_PROXY", proxy.url("")}});
  auto r = fetch_url_text("http://wexa-test.invalid/doc.md", settings);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "via proxy: http://wexa-test.invalid/doc.md");

  // The proxy points at a closed port, so the fetch can only succeed if the no_proxy entry makes
  // it go direct.
  settings.env = env_of({{"http_proxy", dead_proxy}, {"no_proxy", "127.0.0.1"}});
  r = fetch_url_text(origin.url("/"), settings);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "direct");

  // libcurl would honour these itself; our resolver sees none of them here.
  ScopedEnv env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) env.set(name, dead_proxy);
  // An exception for loopback set on the machine would also lead to a direct connection, and the
  // check would then pass without proving anything.
  env.set("no_proxy", std::nullopt);
  env.set("NO_PROXY", std::nullopt);
  r = fetch_url_text(origin.url("/"), quick());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "direct");
}

// The extra root stays in force for the whole process until it is cleared. Doing so in TearDown
// also covers tests that stop at a failed ASSERT, so no later test inherits the trust.
class HttpTls : public ::testing::Test {
 protected:
  void TearDown() override { set_test_extra_root_pem(""); }
};

TEST_F(HttpTls, OnlyTheProgramsRootsAreTrusted) {
  auto trusted = testing::make_test_pki("Wexa Test Root");
  auto env_only = testing::make_test_pki("Wexa Env Root");
  auto handler = [](const HttpRequest&, Connection& c) {
    c.write(http_response(200, "OK", {{"Content-Type", "text/plain"}}, "secure"));
  };
  TestServer good(handler, trusted);
  TestServer other(handler, env_only);

  // Without the test root nothing verifies this throw-away server.
  auto r = fetch_url_text(good.url("/"), quick());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(starts_with(r.error(), "fetch failed: ")) << r.error();

  // The same server and address as before now succeed, so the missing root was the reason for the
  // refusal. The new root also has to take effect for requests made after an earlier failure.
  set_test_extra_root_pem(trusted.root_pem);
  r = fetch_url_text(good.url("/"), quick());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "secure");

  // A root that only the system's variables point at adds no trust.
  auto dir = std::filesystem::temp_directory_path() / ("wexa-net-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "roots.pem") << env_only.root_pem; }
  ScopedEnv env;
  env.set("SSL_CERT_FILE", (dir / "roots.pem").string());
  env.set("SSL_CERT_DIR", dir.string());
  auto b = fetch_url_b64(other.url("/"), quick());
  // Removed before the checks, because a failing ASSERT would return and leave the directory
  // behind.
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(b.ok());
  EXPECT_TRUE(starts_with(b.error(), "fetch failed: ")) << b.error();
  // The mention of the certificate shows that verification failed, and not the connection or
  // something else that starts with the same prefix.
  EXPECT_NE(b.error().find("certificate"), std::string::npos) << b.error();
}

TEST_F(HttpTls, BuiltInRootSetIsEmbedded) {
  std::string_view roots(wexa_ca_roots_start, static_cast<size_t>(wexa_ca_roots_end - wexa_ca_roots_start));
  size_t count = 0;
  // Counts the PEM headers. Stepping one past each match keeps the search from finding it again,
  // and the loop ends when none is left.
  for (size_t pos = 0; (pos = roots.find("-----BEGIN CERTIFICATE-----", pos)) != roots.npos; ++pos) ++count;
  EXPECT_GE(count, 100u);
}

using testing::InlineRunner;

TEST(HttpCommands, RegisteredForTheNetworkRunnerAndAnswerTheirJsonShapes) {
  CommandTable table;
  register_network_commands(table);
  for (const char* name : {"fetch_url_b64", "fetch_url_text", "download_and_cache_font"}) {
    const Command* c = table.find(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->mode, Mode::Network) << name;
  }
  EXPECT_EQ(table.find("download_and_cache_font")->args.size(), 2u);

  TestServer server([](const HttpRequest&, Connection& c) {
    c.write(http_response(200, "OK", {{"Content-Type", "image/jpg"}}, "hi"));
  });
  ScopedEnv env;
  // The commands are given no settings by the test, so a proxy set on the machine could otherwise
  // catch the loopback requests.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) env.set(name, std::nullopt);
  testing::FakeApp app;
  AppState state;
  InlineRunner runner;
  Dispatcher dispatcher(table, app, state, runner);
  auto call = [&](const std::string& name, const Json& args) {
    std::optional<Result<Json>> out;
    dispatcher.call(name, &args, [&](Result<Json> r) { out.emplace(std::move(r)); });
    // Answers come back through the main thread's queue, so they have to be drained before the
    // result is looked at.
    app.drain();
    EXPECT_TRUE(out.has_value());
    // A failed EXPECT does not stop the helper, so an absent answer is turned into an error
    // instead of dereferencing an empty optional.
    return out ? std::move(*out) : Result<Json>(fail("no answer"));
  };
  auto b = call("fetch_url_b64", Json{{"url", server.url("/")}});
  ASSERT_TRUE(b.ok()) << b.error();
  // "hi" encodes to "aGk=", and the pair is a plain array of data and type. The text command below
  // meets the same header but quotes it without the JPEG normalisation.
  EXPECT_EQ(b.value(), Json::array({"aGk=", "image/jpeg"}));
  auto t = call("fetch_url_text", Json{{"url", server.url("/")}});
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "unexpected Content-Type: image/jpg");
}

TEST(HttpCommands, FetchesUnderWayEndWhenTheNetworkRunnerShutsDown) {
  CommandTable table;
  register_network_commands(table);
  std::promise<void> arrived;
  auto server = silent_server(arrived);
  ScopedEnv env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) env.set(name, std::nullopt);
  testing::FakeApp app;
  AppState state;
  testing::InlineRunner workers;
  // Network commands get a real thread here. Run inline, the silent request would block the
  // dispatcher call, and the shutdown could never be reached.
  WorkerPool network(1);
  Dispatcher dispatcher(table, app, state, workers, network);
  std::optional<Result<Json>> answer;
  const Json args{{"url", server->url("/")}};
  dispatcher.call("fetch_url_text", &args, [&](Result<Json> r) { answer.emplace(std::move(r)); });
  ASSERT_EQ(arrived.get_future().wait_for(60s), std::future_status::ready);
  // Returns once the request has given up; its answer still goes through
  // the main thread.
  network.shutdown();
  // The cancelled answer is queued and not delivered from the network thread, so the callback must
  // not have run before the drain.
  EXPECT_FALSE(answer.has_value());
  app.drain();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->error(), "fetch failed: the request was cancelled");
}

}  // namespace
}  // namespace wexa::net
