#include "commands/assets/read_file_b64.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "commands/base64.h"
#include "commands/fd_io.h"
#include "commands/text_file.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

constexpr std::array<std::string_view, 18> kAllowedExtensions = {
    "png", "jpg", "jpeg", "gif", "svg", "webp", "bmp", "avif", "tif",
    "tiff", "ico", "mp4", "webm", "ogv", "mov", "m4v", "mkv", "pptx",
};


bool allowed_extension(const std::string& canonical) {
  std::string ext = std::filesystem::path(canonical).extension().string();
  if (ext.size() < 2 || !is_valid_utf8(ext)) return false;
  ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); });
  return std::find(kAllowedExtensions.begin(), kAllowedExtensions.end(), ext) != kAllowedExtensions.end();
}

// An open, allowed, regular file. Opened without blocking so that a FIFO
// or a device with a media name can never stall the main thread.
struct OpenFile {
  int fd = -1;
  struct stat st {};
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

Status open_allowed(const std::string& path, OpenFile& file) {
  auto canonical = canonical_path(path);
  if (!canonical) return fail("Failed to read file: " + canonical.error());
  if (!allowed_extension(canonical.value())) return fail(kReadB64Denied);
  auto fd = open_regular_for_reading(canonical.value(), file.st);
  if (!fd) return std::move(fd).take_error();
  file.fd = fd.value();
  return ok_status();
}

Result<std::string> encode_all(int fd) {
  Base64Encoder encoder;
  std::string buf(256 * 1024, '\0');
  for (;;) {
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (got == 0) break;
    encoder.append(std::string_view(buf.data(), static_cast<size_t>(got)));
  }
  return encoder.finish();
}

double mtime_ms(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
}

}  // namespace

Result<std::string> read_file_b64(const std::string& path) {
  OpenFile file;
  if (auto opened = open_allowed(path, file); !opened) return std::move(opened).take_error();
  return encode_all(file.fd);
}

Result<Json> read_media_b64(const std::string& path, double max_bytes, double known_size,
                            double known_mtime_ms) {
  OpenFile file;
  if (auto opened = open_allowed(path, file); !opened) return std::move(opened).take_error();
  const double size = static_cast<double>(file.st.st_size);
  const double mtime = mtime_ms(file.st);
  Json answer = {{"size", size}, {"mtimeMs", mtime}};
  const bool unchanged = size == known_size && mtime == known_mtime_ms;
  if (unchanged || size > max_bytes) return answer;
  auto data = encode_all(file.fd);
  if (!data) return std::move(data).take_error();
  answer["data"] = std::move(data.value());
  return answer;
}

void register_read_file_b64_commands(CommandTable& table) {
  table.sync("read_file_b64", {{"path", ArgKind::Text}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               auto data = read_file_b64(args.text(0));
               if (!data) return std::move(data).take_error();
               return Json(std::move(data.value()));
             });
  table.sync("read_media_b64",
             {{"path", ArgKind::Text},
              {"maxBytes", ArgKind::Number},
              {"knownSize", ArgKind::Number},
              {"knownMtime", ArgKind::Number}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               return read_media_b64(args.text(0), args.number(1), args.number(2), args.number(3));
             });
}

}  // namespace wexa
