/*
 * Tests an updater from its parts up to a whole update over a local server with a test
 * certificate. Version ordering, signature checks and version stamps are tested directly; the
 * fixture runs check() and then install() against a manifest and package held in memory. check()
 * remembers the offer that install() downloads, verifies and puts in place of a program file in a
 * temporary folder. A test starts the server, then writes the manifest, which needs the server's
 * URL, and then calls check().
 */
#include "commands/update/updater.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "commands/base64.h"
#include "commands/network/http_client.h"
#include "commands/update/signature.h"
#include "test_files.h"
#include "test_server.h"

namespace wexa {
namespace {

namespace fs = std::filesystem;
using testing::Connection;
using testing::HttpRequest;
using testing::TestServer;
using testing::http_response;

// A release key made for the test, and signatures in the release layout.
class TestKey {
 public:
  TestKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    unsigned char pk[32];
    size_t len = sizeof pk;
    EVP_PKEY_get_raw_public_key(key_, pk, &len);
    // The key line is 2 + 8 + 32 = 42 bytes: algorithm, key id and key, which base64 turns into 56
    // characters. The explicit length matters because a raw key may contain zero bytes.
    const std::string line = base64_encode("Ed" + key_id_ + std::string(reinterpret_cast<char*>(pk), 32));
    public_file_ = "untrusted comment: test key\n" + line + "\n";
  }
  ~TestKey() { EVP_PKEY_free(key_); }

  // The configuration takes the whole two-line file in base64, so the key line inside it is
  // encoded twice.
  std::string public_b64() const { return base64_encode(public_file_); }
  const std::string& public_file() const { return public_file_; }

  std::string sign(std::string_view data) const {
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing and signs in one pass, so the digest argument is null and one
    // call takes all the data.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), 64);
  }

  // "Ed" signs the bytes; "ED" their BLAKE2b-512 digest.
  std::string signature_file(std::string_view data, const std::string& algorithm = "ED",
                             const std::string& comment = "timestamp:1 file:wexa") const {
    // The algorithm name decides what is signed: for "program bytes" either those 13 bytes or
    // their 64-byte digest. It is also written in front of the signature.
    std::string signed_bytes(data);
    if (algorithm == "ED") {
      unsigned char md[64];
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), md, &n, EVP_blake2b512(), nullptr);
      signed_bytes.assign(reinterpret_cast<char*>(md), n);
    }
    // The first signature covers the package. The second covers the first's 64 raw bytes followed
    // by the comment text, without its label, which ties the comment to this signature.
    const std::string sig = sign(signed_bytes);
    return "untrusted comment: signature\n" + base64_encode(algorithm + key_id_ + sig) + "\ntrusted comment: " +
           comment + "\n" + base64_encode(sign(sig + comment)) + "\n";
  }

 private:
  EVP_PKEY* key_ = nullptr;
  // Every TestKey has this same id, so a signature from a second TestKey can't be told apart by id
  // and has to fail on the signature itself.
  std::string key_id_ = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  std::string public_file_;
};

// Parts compare as numbers, so 0.6.9 comes before 0.6.17 and beta.2 before beta.11. A pre-release
// comes before its release, and a word outranks a number. Build data after + doesn't count. Text
// without three numbers, such as 0.6, gives no order, which is distinct from 0 for equal.
TEST(UpdateVersions, OrderAsSemanticVersions) {
  const struct {
    const char *a, *b;
    std::optional<int> order;
  } cases[] = {
      {"0.6.18", "0.6.17", 1},       {"0.6.17", "0.6.17", 0},   {"v0.7.0", "0.6.17", 1},
      {"0.6.9", "0.6.17", -1},       {"1.0.0-beta", "1.0.0", -1}, {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-alpha", "1.0.0-1", 1}, {"1.0.0+build5", "1.0.0", 0}, {"0.6", "0.6.17", std::nullopt},
      {"latest", "0.6.17", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateSignature, OnlyTheReleaseKeysSignatureOverTheseBytesVerifies) {
  TestKey key, other;
  auto parsed = parse_update_public_key(key.public_file());
  ASSERT_TRUE(parsed) << parsed.error();
  const std::string data = "program bytes";
  EXPECT_TRUE(verify_update_signature(parsed.value(), key.signature_file(data, "ED"), data));
  EXPECT_TRUE(verify_update_signature(parsed.value(), key.signature_file(data, "Ed"), data));

  // The new text is also nine characters long, so the file keeps its shape and both signatures
  // stay as they were. Only the second one, which covers the comment, no longer matches.
  std::string swapped_comment = key.signature_file(data);
  swapped_comment.replace(swapped_comment.find("file:wexa"), 9, "file:evil");
  const struct {
    std::string signature, data, why;
  } refused[] = {
      {key.signature_file(data), "program bytes!", "tampered package"},
      {other.signature_file(data), data, "another key"},
      {swapped_comment, data, "tampered trusted comment"},
      {"not a signature", data, "not a signature file"},
      {"", data, "empty"},
  };
  for (const auto& r : refused) EXPECT_FALSE(verify_update_signature(parsed.value(), r.signature, r.data)) << r.why;
  EXPECT_FALSE(parse_update_public_key("untrusted comment: x\nnot base64\n"));
}

// The real build's key is a well-formed key file of the expected size.
TEST(UpdateSignature, TheProgramsOwnKeyParses) {
  const UpdaterConfig config = default_updater_config();
  EXPECT_EQ(config.public_key.size(), 152u);
  auto file = base64_decode_strict(config.public_key);
  ASSERT_TRUE(file);
  EXPECT_TRUE(parse_update_public_key(file.value()));
  EXPECT_EQ(config.endpoint.rfind("https://", 0), 0u);
}

// Gives each test a program file with mode 0755 in a folder of its own. The test root certificate
// is handed to the network code, outside the fixture, so TearDown has to replace it or later tests
// would inherit it.
class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("wexa-update");
    program_ = dir_ / "wexa";
    testing::put(program_, "old program");
    fs::permissions(program_, fs::perms(0755));
    pki_ = testing::make_test_pki("Wexa Update Root");
    net::set_test_extra_root_pem(pki_.root_pem);
  }
  void TearDown() override {
    net::set_test_extra_root_pem("");
    fs::remove_all(dir_);
  }

  // Serves the manifest at /latest.json and the package at /wexa.
  std::unique_ptr<TestServer> serve(std::string manifest, std::string package, bool truncate = false) {
    // The handler reads these members anew for each request. A test can therefore start with an
    // empty manifest and assign manifest_ once it knows the URL, but before the first request. The
    // server must not outlive the fixture.
    manifest_ = std::move(manifest);
    package_ = std::move(package);
    return std::make_unique<TestServer>(
        [this, truncate](const HttpRequest& req, Connection& c) {
          if (req.target == "/latest.json") {
            c.write(http_response(200, "OK", {{"Content-Type", "application/json"}}, manifest_));
          } else if (req.target == "/wexa") {
            if (truncate) {
              // Announces twice the bytes it sends: for the 11-byte "new program" the header says
              // 22.
              c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package_.size() * 2) + "\r\n\r\n" + package_);
            } else {
              c.write(http_response(200, "OK", {{"Content-Type", "application/octet-stream"}}, package_));
            }
          } else {
            c.write(http_response(404, "Not Found", {}, ""));
          }
        },
        pki_);
  }

  std::string manifest_for(const TestServer& server, const std::string& version, const std::string& signature) {
    return Json{{"version", version},
                {"notes", "Faster"},
                {"pub_date", "2026-12-01T00:00:00Z"},
                {"platforms", {{"linux-x86_64", {{"url", server.url("/wexa")}, {"signature", base64_encode(signature)}}}}}}
        .dump();
  }

  // The running version is fixed at 0.6.17, the point from which cases count as older or newer:
  // 0.7.0 is an update, 0.6.9 is not.
  Updater updater(const TestServer& server) {
    UpdaterConfig config;
    config.endpoint = server.url("/latest.json");
    config.public_key = key_.public_b64();
    config.running_version = "0.6.17";
    config.program_path = program_.string();
    return Updater(config);
  }

  // A program file as a build writes it: its bytes carry its version stamp.
  static std::string program_file(const std::string& version) {
    // The prefix holds a zero byte, so its length is given: 11 + 1 + 1 + 13 = 26. Without it the
    // string would end after "new program" and lose the stamp.
    return std::string("new program\0\x01wexa-version=", 26) + version + "\x01 more of it";
  }

  fs::path dir_, program_;
  testing::TestPki pki_;
  TestKey key_;
  std::string manifest_, package_;
};

TEST_F(Updates, AGoodUpdateReplacesTheProgramFileKeepingItsMode) {
  const std::string package = program_file("0.7.0");
  auto server = serve("", package);
  manifest_ = manifest_for(*server, "0.7.0", key_.signature_file(package));
  Updater u = updater(*server);
  auto found = u.check();
  ASSERT_TRUE(found) << found.error();
  // Two layers: found says whether the check worked, found.value() whether it turned up an update.
  ASSERT_TRUE(found.value());
  EXPECT_EQ(found.value()->version, "0.7.0");
  EXPECT_EQ(found.value()->notes, "Faster");

  std::vector<std::string> events;
  uint64_t chunks = 0;
  auto installed = u.install([&](const Json& e) {
    events.push_back(e["event"]);
    if (e["event"] == "Started") {
      EXPECT_EQ(e["contentLength"], package.size());
    }
    if (e["event"] == "Progress") chunks += e["chunkLength"].get<uint64_t>();
  });
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(testing::slurp(program_), package);
  EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(events.front(), "Started");
  EXPECT_EQ(events.back(), "Finished");
  EXPECT_EQ(chunks, package.size());
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path(), program_) << "no temporary file left";
}

TEST_F(Updates, NothingUntrustedOrIncompleteIsEverInstalled) {
  const std::string package = "new program";
  TestKey stranger;
  const struct {
    std::string why;
    std::string signature;
    std::string served;
    bool truncate;
  } cases[] = {
      {"signed by another key", stranger.signature_file(package), package, false},
      {"tampered package", key_.signature_file(package), package + "!", false},
      {"truncated download", key_.signature_file(package), package, true},
      {"signature not a signature", "garbage", package, false},
  };
  for (const auto& c : cases) {
    auto server = serve("", c.served, c.truncate);
    manifest_ = manifest_for(*server, "0.7.0", c.signature);
    Updater u = updater(*server);
    // check() succeeds in every case, even with "garbage" as the signature, so the refusal has to
    // come from install().
    ASSERT_TRUE(u.check()) << c.why;
    EXPECT_FALSE(u.install([](const Json&) {})) << c.why;
    EXPECT_EQ(testing::slurp(program_), "old program") << c.why;
  }
}

TEST_F(Updates, AStoppedRequestFindsAndInstallsNothing) {
  const std::string package = "new program";
  auto server = serve("", package);
  manifest_ = manifest_for(*server, "0.7.0", key_.signature_file(package));
  std::stop_source stop;
  stop.request_stop();
  Updater u = updater(*server);
  auto found = u.check(stop.get_token());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "the request was cancelled");
  // A check without the token finds the update first. Otherwise install() would fail for want of
  // an offer, and the test would not show that the token stops it.
  ASSERT_TRUE(u.check());
  auto installed = u.install([](const Json&) {}, stop.get_token());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the request was cancelled");
  EXPECT_EQ(testing::slurp(program_), "old program");
}

TEST_F(Updates, ManifestsThatOfferNothingLeaveTheProgramAlone) {
  auto server = serve("", "x");
  const struct {
    std::string why, manifest;
    bool check_ok;
  } cases[] = {
      {"older version", manifest_for(*server, "0.6.9", key_.signature_file("x")), true},
      {"same version", manifest_for(*server, "0.6.17", key_.signature_file("x")), true},
      {"bad JSON", "{not json", false},
      {"no package for this platform", R"({"version":"0.9.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", false},
  };
  for (const auto& c : cases) {
    manifest_ = c.manifest;
    Updater u = updater(*server);
    auto found = u.check();
    // An older or equal version is a good answer with no update in it; unreadable JSON or a
    // manifest without this platform is an error. After either, install() has no offer to work on.
    EXPECT_EQ(static_cast<bool>(found), c.check_ok) << c.why;
    if (found) {
      EXPECT_FALSE(found.value()) << c.why;
    }
    auto installed = u.install([](const Json&) {});
    ASSERT_FALSE(installed) << c.why;
    EXPECT_EQ(installed.error(), "no update has been found");
    EXPECT_EQ(testing::slurp(program_), "old program") << c.why;
  }
}

// The manifest is not signed: only the version inside the signed package
// counts, and it must be the newer release the manifest offered.
TEST_F(Updates, AnOlderOrMislabelledSignedPackageIsNeverInstalled) {
  // Every package here is properly signed and the manifest offers 0.7.0 each time, so the version
  // stamp decides. 0.6.9 is neither newer than 0.6.17 nor the offered version, and its error shows
  // that the comparison with the running version is reported first.
  const struct {
    std::string why, package, error;
  } cases[] = {
      {"older release", program_file("0.6.9"), "the update package is version 0.6.9, not newer than the running 0.6.17"},
      {"the running release", program_file("0.6.17"), "the update package is version 0.6.17, not newer than the running 0.6.17"},
      {"another release than offered", program_file("0.8.0"), "the update package is version 0.8.0, not the offered 0.7.0"},
      {"no version stamp", "new program", "the update package names no version"},
      {"a stamp without a version", std::string("\x01wexa-version=\x01", 15), "the update package names no version"},
  };
  for (const auto& c : cases) {
    auto server = serve("", c.package);
    manifest_ = manifest_for(*server, "0.7.0", key_.signature_file(c.package));
    Updater u = updater(*server);
    auto found = u.check();
    ASSERT_TRUE(found && found.value()) << c.why;
    auto installed = u.install([](const Json&) {});
    ASSERT_FALSE(installed) << c.why;
    EXPECT_EQ(installed.error(), c.error) << c.why;
    EXPECT_EQ(testing::slurp(program_), "old program") << c.why;
  }
}

TEST(UpdateVersions, EveryBuildOfTheProgramCarriesItsVersion) {
  // The running test binary is read as if it were a package: its own bytes must carry the stamp
  // that install() looks for.
  const std::string self = testing::slurp("/proc/self/exe");
  EXPECT_EQ(package_version(self), std::optional<std::string>(WEXA_VERSION));
  EXPECT_EQ(default_updater_config().running_version, WEXA_VERSION);
}

TEST_F(Updates, OnlyAWritableProgramOutsideTheSystemsFoldersUpdatesItself) {
  // The writable file is tried first, while its mode is still 0755; the next line takes the write
  // bits away.
  EXPECT_TRUE(can_self_update(program_.string()));
  fs::permissions(program_, fs::perms(0555));
  EXPECT_FALSE(can_self_update(program_.string())) << "read-only file";
  EXPECT_FALSE(can_self_update("/usr/bin/wexa"));
  EXPECT_FALSE(can_self_update("/usr/lib/wexa/wexa"));
  EXPECT_FALSE(can_self_update((dir_ / "missing").string()));
  EXPECT_FALSE(can_self_update(dir_.string())) << "a folder";
  EXPECT_FALSE(can_self_update(""));
}

}  // namespace
}  // namespace wexa
