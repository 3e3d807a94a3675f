/*
 * Answers the path of a font file named after its SHA-256 digest, downloading it only when that
 * name is not there yet. The digest is validated before it enters a path, and the body stays in
 * memory until its own digest matches, so unverified bytes never reach the folder. Only then does
 * write_atomically store it through a temporary file and a rename. Each failing step ends the call
 * with an error.
 */
#include "commands/network/font_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "commands/document_files.h"
#include "commands/network/utf8.h"
#include "commands/paths.h"

namespace wexa::net {
namespace {

constexpr const char* kTooLarge = "font file too large (max 20 MB)";

// SHA-256 gives 32 bytes, hence 64 hex digits. Admitting nothing else also keeps slashes and dots
// out of the file name, so the target stays inside the cache folder.
bool is_hex_digest(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string to_lower_hex(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Answers an empty string when hashing fails. That can never equal a 64-digit digest, so the
// caller's comparison then rejects the font.
std::string sha256_hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: 0xA7 gives 10 and 7, written "a7".
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 15]);
  }
  return out;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The file appears under its final name only once it is complete and on
// disk: a cached file is served unread forever, so a torn write must never
// be able to take that name.
Status write_atomically(const std::filesystem::path& target, const std::string& bytes) {
  remove_stale_temp_files(target.parent_path().string());
  // The process id keeps two running programs apart, the counter two threads of one. The temporary
  // file sits beside the target because a rename is atomic only within one file system.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = target;
  temp += "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".wexa-tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno_text(errno));
  size_t done = 0;
  int err = 0;
  // A write may take fewer bytes than asked, so the loop resumes at `done`; an interrupted call is
  // simply repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  // Closed even after a failure, to release the descriptor, but the first error is the one
  // reported.
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return fail(errno_text(err));
  }
  return ok_status();
}

}  // namespace

std::filesystem::path font_cache_dir() { return user_config_dir() / "themes" / "fonts"; }

Result<std::string> download_and_cache_font(const std::string& url, const std::string& sha256,
                                            const std::filesystem::path& cache_dir,
                                            const FontFetchSettings& settings) {
  if (url.rfind("https://", 0) != 0) return fail("font URL must use HTTPS");
  // Checked before the digest becomes part of a file name.
  if (!is_hex_digest(sha256)) return fail("sha256 must be a 64-character hex string");
  // One name per font whatever the letter case of the digest it was asked by.
  const std::string digest = to_lower_hex(sha256);

  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) return fail(ec.message());
  const std::filesystem::path target = cache_dir / (digest + ".woff2");
  // A lookup error reads as "not there" and leads to a download. A file found here is not hashed
  // again.
  if (std::filesystem::exists(target, ec)) return utf8_lossy(target.string());

  std::string body;
  GetRequest request;
  request.url = url;
  request.timeout = settings.timeout;
  request.env = settings.env;
  request.stop = settings.stop;
  // The check above covers only the first address; this makes http_get refuse a redirect that
  // leaves HTTPS.
  request.https_only = true;
  request.on_head = [&](const ResponseHead& head) -> Status {
    if (head.status < 200 || head.status > 299) {
      return fail("download failed: HTTP " + status_text(head.status));
    }
    if (head.content_length && *head.content_length > kFontLimit) return fail(kTooLarge);
    return ok_status();
  };
  request.on_body = [&](std::string_view piece) -> Status {
    if (body.size() + piece.size() > kFontLimit) return fail(kTooLarge);
    body.append(piece);
    return ok_status();
  };
  if (auto failure = http_get(request)) {
    // The callbacks' messages are already complete; a prefix here would give "download failed:
    // download failed: HTTP 404 Not Found".
    if (failure->kind == FailureKind::Refused) return fail(failure->text);
    return fail("download failed: " + failure->text);
  }

  const std::string got = sha256_hex(body);
  // Compared with the lower-case form, as sha256_hex writes lower case; the message shows the
  // digest as the caller spelled it.
  if (got != digest) {
    return fail("integrity check failed \xE2\x80\x94 expected " + sha256 + ", got " + got);
  }
  if (auto st = write_atomically(target, body); !st) return std::move(st).take_error();
  return utf8_lossy(target.string());
}

}  // namespace wexa::net
