/*
 * Drives download_and_cache_font against a local HTTPS server and checks the result, the cache
 * folder and the number of requests that arrived. The fixture gives each test its own folder path
 * and trusts the root certificate that the server is set up with; both come from pki(). A test
 * starts a server, computes the digest of the bytes it expects, calls download(), then compares
 * listing() and request_count() with what should have happened. Those two checks show what an
 * error text can't: that a failure left no partial file, or that an answer came without network
 * traffic. The last test needs no server and checks only where the cache folder lies.
 */
#include "commands/network/font_cache.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_server.h"

namespace wexa::net {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Connection;
using testing::HttpRequest;
using testing::TestServer;
using testing::http_response;

// Gives 64 lower-case hex digits, two for each of the 32 digest bytes. The letter case matters:
// tests build the expected cache file name from this string, and the cache names its files in
// lower case.
std::string sha256_hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  std::string out;
  char buf[3];
  for (unsigned int i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    out += buf;
  }
  return out;
}

// The cast to unsigned char is needed because std::toupper is undefined for negative values other
// than EOF.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The error_code overload makes a missing folder give an empty list instead of throwing, so an
// empty result means "no folder" as well as "nothing in it". Names are sorted because directory
// order is unspecified.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Made on first use and then shared by the whole process, so the root that SetUp installs is the
// one the servers were given.
const testing::TestPki& pki() {
  static const testing::TestPki p = testing::make_test_pki("Wexa Font Test Root");
  return p;
}

// The explicit length 8 keeps the zero bytes; without it the string would end after "wOF2". The
// whole body is 5008 bytes.
const std::string kFont = std::string("wOF2\0\1\0\0", 8) + std::string(5000, 'f');

class FontCache : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs apart. Leftovers are removed but the folder is
  // not created, which lets a test check that a refused call made none. The env lookup reports
  // each variable as unset, so settings of the machine don't reach the fetch through it.
  void SetUp() override {
    set_test_extra_root_pem(pki().root_pem);
    root_ = fs::temp_directory_path() /
            ("wexa-font-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    cache_ = root_ / "themes" / "fonts";
    settings_.timeout = 10s;
    settings_.env = [](const std::string&) { return std::nullopt; };
  }
  void TearDown() override {
    set_test_extra_root_pem("");
    fs::remove_all(root_);
  }

  Result<std::string> download(const std::string& url, const std::string& digest) {
    return download_and_cache_font(url, digest, cache_, settings_);
  }

  fs::path root_, cache_;
  FontFetchSettings settings_;
};

// Serves kFont at /font, and whatever else a test routes by path.
std::unique_ptr<TestServer> font_server(
    std::function<bool(const HttpRequest&, Connection&)> extra = nullptr) {
  // `extra` runs first and returns true once it has written the answer; false falls through to the
  // /font and 404 routes.
  return std::make_unique<TestServer>(
      [extra](const HttpRequest& req, Connection& c) {
        if (extra && extra(req, c)) return;
        if (req.target == "/font") {
          c.write(http_response(200, "OK", {{"Content-Type", "font/woff2"}}, kFont));
        } else {
          // The odd reason phrase is deliberate: FailuresLeaveNoFile expects "HTTP 404 Not Found",
          // so the error text must come from the status code and not from the server's words.
          c.write(http_response(404, "Gone Fishing", {}, "no"));
        }
      },
      pki());
}

TEST_F(FontCache, DownloadsVerifiesAndThenAnswersFromTheCacheWithoutARequest) {
  auto server = font_server();
  const std::string digest = sha256_hex(kFont);
  auto first = download(server->url("/font"), digest);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), (cache_ / (digest + ".woff2")).string());
  EXPECT_EQ(read_all(first.value()), kFont);
  EXPECT_EQ(server->request_count(), 1);
  // Nothing but the finished file is left in the folder.
  EXPECT_EQ(listing(cache_), std::vector<std::string>{digest + ".woff2"});

  // Same digest, any address, any letter case: served from the cache.
  for (const std::string& d : {digest, upper(digest)}) {
    // This address is not the test server, so request_count() would not see a request to it.
    // Success is what shows that the file came from the cache.
    auto again = download("https://127.0.0.1:9/elsewhere.woff2", d);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), first.value());
  }
  EXPECT_EQ(server->request_count(), 1);
}

TEST_F(FontCache, UpperCaseDigestIsVerifiedAndStoredUnderTheLowerCaseName) {
  auto server = font_server();
  const std::string digest = sha256_hex(kFont);
  auto r = download(server->url("/font"), upper(digest));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), (cache_ / (digest + ".woff2")).string());
}

TEST_F(FontCache, ArgumentsAreCheckedBeforeAnyFolderOrRequest) {
  auto server = font_server();
  const std::string good = sha256_hex(kFont);
  const std::string http_url = "http://127.0.0.1:" + std::to_string(server->port()) + "/font";
  struct Case {
    std::string url, digest;
    const char* error;
  };
  const Case cases[] = {
      {http_url, good, "font URL must use HTTPS"},
      {"HTTPS://127.0.0.1/font", good, "font URL must use HTTPS"},
      {"ftp://127.0.0.1/font", good, "font URL must use HTTPS"},
      {server->url("/font"), good.substr(1), "sha256 must be a 64-character hex string"},
      {server->url("/font"), good + "0", "sha256 must be a 64-character hex string"},
      {server->url("/font"), "g" + good.substr(1), "sha256 must be a 64-character hex string"},
      {server->url("/font"), "../../" + good.substr(6), "sha256 must be a 64-character hex string"},
      {server->url("/font"), "", "sha256 must be a 64-character hex string"},
  };
  for (const auto& c : cases) {
    auto r = download(c.url, c.digest);
    ASSERT_FALSE(r.ok()) << c.url << " " << c.digest;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_EQ(server->request_count(), 0);
}

TEST_F(FontCache, FailuresLeaveNoFile) {
  const std::string digest = sha256_hex(kFont);
  const std::string wrong = sha256_hex("something else");
  // Declared before it is assigned because the handler needs the server's own port for its
  // redirect. The captured reference is read only when a request arrives, after the assignment.
  std::unique_ptr<TestServer> server;
  server = font_server([&server](const HttpRequest& req, Connection& c) {
    if (req.target == "/to-http") {
      std::string to = "http://127.0.0.1:" + std::to_string(server->port()) + "/font";
      c.write(http_response(302, "Found", {{"Location", to}}, ""));
    } else if (req.target == "/to-https") {
      c.write(http_response(301, "Moved", {{"Location", "/font"}}, ""));
    } else if (req.target == "/cut") {
      // Declares more than it sends, then hangs up.
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + kFont.substr(0, 100));
    } else {
      return false;
    }
    return true;
  });
  struct Case {
    const char* path;
    std::string digest;
    std::string error;  // "" when only the prefix is fixed
    const char* prefix;
  };
  // The \xE2\x80\x94 bytes are an em dash in UTF-8. The /font case serves the normal body and
  // passes a digest of other text, so only the integrity check can fail.
  const Case cases[] = {
      {"/missing", digest, "download failed: HTTP 404 Not Found", nullptr},
      {"/font", wrong,
       "integrity check failed \xE2\x80\x94 expected " + wrong + ", got " + digest, nullptr},
      {"/to-http", digest, "download failed: redirect to a non-HTTPS address refused", nullptr},
      {"/cut", digest, "", "download failed: "},
  };
  for (const auto& c : cases) {
    auto r = download(server->url(c.path), c.digest);
    ASSERT_FALSE(r.ok()) << c.path;
    if (c.prefix) {
      // rfind with start position 0 can match only at the beginning, which makes this a "starts
      // with" test.
      EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(listing(cache_), std::vector<std::string>{}) << c.path;
  }
  // A download stopped (as at exit) sends nothing and leaves nothing.
  std::stop_source stop;
  // Stopped before the call, so the token is already cancelled when the download begins. The count
  // is compared with its earlier value because the cases above have made requests.
  stop.request_stop();
  settings_.stop = stop.get_token();
  const int requests = server->request_count();
  auto stopped = download(server->url("/font"), digest);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "download failed: the request was cancelled");
  EXPECT_EQ(server->request_count(), requests);
  EXPECT_EQ(listing(cache_), std::vector<std::string>{});
  // Without this reset the next download would be cancelled as well.
  settings_.stop = {};
  // A redirect that stays on HTTPS is followed.
  auto ok = download(server->url("/to-https"), digest);
  ASSERT_TRUE(ok.ok()) << ok.error();
}

TEST_F(FontCache, SizeCapAdmitsExactlyTwentyMebibytesDeclaredOrNot) {
  const size_t cap = 20 * 1024 * 1024;
  ASSERT_EQ(kFontLimit, cap);
  // Static, so the captureless handler can use them. The bodies are 20971520 and 20971521 bytes,
  // one on each side of the limit.
  static const std::string at_cap(cap, 'z');
  static const std::string over(cap + 1, 'z');
  auto server = font_server([](const HttpRequest& req, Connection& c) {
    // The path picks the answer: "over" in it selects the larger body, and a "/chunked" prefix
    // sends it without a declared length, so the cap has to be enforced while reading.
    const std::string& body = req.target.find("over") != std::string::npos ? over : at_cap;
    if (req.target.rfind("/chunked", 0) == 0) c.write(testing::chunked_response({}, body));
    else c.write(http_response(200, "OK", {}, body));
    return true;
  });
  // The digest matches the oversized body, so size is the only reason to refuse it.
  auto r = download(server->url("/declared-over"), sha256_hex(over));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "font file too large (max 20 MB)");
  r = download(server->url("/chunked-over"), sha256_hex(over));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "font file too large (max 20 MB)");
  EXPECT_EQ(listing(cache_), std::vector<std::string>{});
  r = download(server->url("/chunked-at"), sha256_hex(at_cap));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(fs::file_size(r.value()), cap);
}

// The stored text does not match the digest in its name, so success shows that a cache hit is
// neither hashed again nor downloaded.
TEST_F(FontCache, AnExistingCacheFileIsAnsweredUnread) {
  const std::string digest = sha256_hex(kFont);
  fs::create_directories(cache_);
  { std::ofstream(cache_ / (digest + ".woff2")) << "whatever is there"; }
  auto server = font_server();
  auto r = download(server->url("/font"), digest);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_all(r.value()), "whatever is there");
  EXPECT_EQ(server->request_count(), 0);
}

// "themes" is a regular file here, so "fonts" can't be created beneath it. The wording belongs to
// the system, hence only a non-empty check; zero requests show that the folder is made before the
// fetch.
TEST_F(FontCache, AFolderThatCannotBeMadeAnswersTheSystemsMessage) {
  fs::create_directories(root_);
  { std::ofstream(root_ / "themes") << "a file, not a folder"; }
  auto server = font_server();
  auto r = download(server->url("/font"), sha256_hex(kFont));
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(server->request_count(), 0);
}

TEST(FontCacheDir, IsFontsUnderThemesOfTheUserConfigurationFolder) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer from getenv. The optional keeps "unset" apart
  // from "set but empty", so the variable is restored exactly.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", "/tmp/wexa-xdg", 1);
  EXPECT_EQ(font_cache_dir(), fs::path("/tmp/wexa-xdg/wexa/themes/fonts"));
  if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace wexa::net
