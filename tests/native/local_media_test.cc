/*
 * Checks how local video files are served in byte ranges. The first tests call answer_local_media
 * and look at the answer itself: status, headers, and an open descriptor with the offset and
 * length to send. The server tests then start LocalMediaServer and fetch the same kind of files
 * over HTTP with libcurl, which adds the address, Host and escaping rules. The last test covers
 * the policy text that lets pages load media from the server.
 */
#include "shell/local_media.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "lib/config.h"
#include "test_files.h"

namespace wexa::shell {
namespace {

namespace fs = std::filesystem;

// A clip of 1,000 bytes whose every byte tells its place.
std::string clip_bytes() {
  std::string bytes(1000, '\0');
  // Byte 100 is 'A' + 100 % 26 = 'W', so a body read from a wrong offset does not compare equal
  // unless the shift is a multiple of 26.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>('A' + i % 26);
  return bytes;
}

// Gives "" for a header that is absent, which is how the rows below ask for no Content-Range.
// Names must match in case too.
std::string header(const MediaAnswer& a, const std::string& name) {
  for (const auto& [n, v] : a.headers)
    if (n == name) return v;
  return "";
}

// Takes over the answer's descriptor and closes it, so call it once per answer. A read shorter
// than a.length fails the test.
std::string body_of(const MediaAnswer& a) {
  std::string out(a.length, '\0');
  if (a.fd < 0) return a.body;
  EXPECT_EQ(::pread(a.fd, out.data(), out.size(), static_cast<off_t>(a.first)), static_cast<ssize_t>(a.length));
  ::close(a.fd);
  return out;
}

class LocalMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("wexa-media");
    ASSERT_FALSE(dir_.empty());
    testing::put(dir_ / "clip.webm", clip_bytes());
    testing::put(dir_ / "notes.txt", "secret");
    testing::put(dir_ / "picture.png", "png");
    fs::create_directory(dir_ / "folder.webm");
    // The folder and the pipe carry a video's extension, so only a check of the file type can
    // refuse them. A plain blocking open of the pipe would hang, as nothing writes to it.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.webm").c_str(), 0600), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(LocalMedia, AnswersByteRangesOfAVideo) {
  const std::string bytes = clip_bytes();
  struct Case {
    const char* range;
    int status;
    uint64_t first, length;
    const char* content_range;
  };
  // Range ends are inclusive. An end past the file is cut to byte 999, so 900-5000 has 999 - 900 +
  // 1 = 100 bytes; -10 means the last ten, from 1000 - 10 = 990. Offset 1000 is one past the last
  // byte, hence 416.
  const Case cases[] = {
      {"", 200, 0, 1000, ""},
      {"bytes=0-", 206, 0, 1000, "bytes 0-999/1000"},
      {"bytes=100-199", 206, 100, 100, "bytes 100-199/1000"},
      {"bytes=900-5000", 206, 900, 100, "bytes 900-999/1000"},
      {"bytes=-10", 206, 990, 10, "bytes 990-999/1000"},
      {"bytes=0-1,5-6", 200, 0, 1000, ""},  // several ranges: the whole file
      {"bytes=1000-", 416, 0, 0, "bytes */1000"},
  };
  for (const auto& c : cases) {
    MediaAnswer a = answer_local_media(path("clip.webm"), c.range);
    EXPECT_EQ(a.status, c.status) << c.range;
    EXPECT_EQ(header(a, "Content-Type"), "video/webm") << c.range;
    EXPECT_EQ(header(a, "Accept-Ranges"), "bytes") << c.range;
    EXPECT_EQ(header(a, "Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(header(a, "Content-Length"), std::to_string(c.length)) << c.range;
    if (c.status == 416) {
      EXPECT_EQ(a.fd, -1);
      continue;
    }
    EXPECT_EQ(body_of(a), bytes.substr(c.first, c.length)) << c.range;
  }
}

TEST_F(LocalMedia, RefusesWhatIsNoVideoOrNoRegularFile) {
  for (const char* name : {"notes.txt", "picture.png", "folder.webm", "pipe.webm", "missing.webm"}) {
    MediaAnswer a = answer_local_media(path(name), "bytes=0-");
    EXPECT_EQ(a.status, 404) << name;
    EXPECT_EQ(a.fd, -1) << name;
  }
}

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct Fetched {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
};

// curl passes one header line per call, the status line and the closing blank line included; those
// have no colon and are skipped.
size_t collect_header(char* data, size_t size, size_t n, void* out) {
  std::string line(data, size * n);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(out))[line.substr(0, colon)] = value;
  }
  return size * n;
}

Fetched fetch(const std::string& url, const char* range, const char* host = nullptr) {
  Fetched f;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Proxy settings from the environment must not divert requests meant for the local server.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &f.headers);
  if (range) curl_easy_setopt(curl, CURLOPT_RANGE, range);
  curl_slist* extra = nullptr;
  if (host) extra = curl_slist_append(extra, (std::string("Host: ") + host).c_str());
  // curl keeps the pointer, not a copy, so the list is freed only after the transfer. A null list
  // adds nothing.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, extra);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
  curl_slist_free_all(extra);
  curl_easy_cleanup(curl);
  return f;
}

// Slashes are escaped too, as %2F, so the whole path forms a single segment after the base
// address.
std::string escaped(const std::string& path) {
  char* e = curl_easy_escape(nullptr, path.c_str(), static_cast<int>(path.size()));
  std::string out = e;
  curl_free(e);
  return out;
}

TEST_F(LocalMedia, TheServerAnswersRangesOnlyAtItsSecretAddress) {
  auto server = LocalMediaServer::start();
  ASSERT_TRUE(server);
  ASSERT_EQ(server->base().rfind(server->origin() + "/", 0), 0u);
  const std::string bytes = clip_bytes();
  const std::string url = server->base() + escaped(path("clip.webm"));

  Fetched part = fetch(url, "100-299");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, bytes.substr(100, 200));
  EXPECT_EQ(part.headers["Content-Range"], "bytes 100-299/1000");
  EXPECT_EQ(part.headers["Content-Length"], "200");
  EXPECT_EQ(part.headers["Accept-Ranges"], "bytes");
  EXPECT_EQ(part.headers["Content-Type"], "video/webm");

  Fetched whole = fetch(url, nullptr);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, bytes);

  EXPECT_EQ(fetch(url, "5000-").status, 416);
  // Another secret, another Host, a file the scheme refuses, a text file.
  const std::string wrong = server->origin() + "/0123456789abcdef0123456789abcdef/" + escaped(path("clip.webm"));
  EXPECT_EQ(fetch(wrong, nullptr).status, 404);
  EXPECT_EQ(fetch(url, nullptr, "rebound.example:80").status, 403);
  EXPECT_EQ(fetch(server->base() + escaped(path("pipe.webm")), nullptr).status, 404);
  // The %00 is added after escaping, so it reaches the server as an encoded NUL and not as a
  // literal percent sign.
  EXPECT_GE(fetch(server->base() + escaped(path("clip")) + "%00.webm", nullptr).status, 400);  // the server's own 400
  Fetched text = fetch(server->base() + escaped(path("notes.txt")), nullptr);
  EXPECT_EQ(text.status, 404);
  EXPECT_EQ(text.body.find("secret"), std::string::npos);
}

TEST_F(LocalMedia, AVideoLargerThanABlockArrivesWhole) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, which does not fit evenly into a power-of-two block, so a
  // repeated or swapped block would show.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 % 251);
  testing::put(dir_ / "long.mp4", big);
  auto server = LocalMediaServer::start();
  ASSERT_TRUE(server);
  Fetched f = fetch(server->base() + escaped(path("long.mp4")), "0-");
  EXPECT_EQ(f.status, 206);
  EXPECT_EQ(f.body.size(), big.size());
  EXPECT_TRUE(f.body == big);
}

TEST(LocalMediaPolicy, ThePagesMayLoadMediaFromTheServerAndNothingElseFromIt) {
  const std::string csp = content_security_policy({});
  const std::string with = content_security_policy_with_media(csp, "http://127.0.0.1:4321");
  EXPECT_NE(with.find("media-src http://127.0.0.1:4321 'self'"), std::string::npos) << with;
  // First and last occurrence are the same, so the address stands under media-src and in no other
  // directive.
  EXPECT_EQ(with.find("127.0.0.1"), with.rfind("127.0.0.1")) << with;
  // An origin that would add a directive of its own is not taken.
  EXPECT_EQ(content_security_policy_with_media(csp, "http://a; script-src *"), csp);
}

}  // namespace
}  // namespace wexa::shell
