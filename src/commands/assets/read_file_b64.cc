#include "commands/assets/read_file_b64.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "commands/assets/media_store.h"
#include "commands/assets/svg_guard.h"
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


// The extension of the file `path` names, without its dot, in lower case
// (ASCII only); empty when it has none.
std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); });
  return ext;
}

bool allowed_extension(const std::string& canonical) {
  const std::string ext = lower_extension(canonical);
  if (ext.empty() || !is_valid_utf8(ext)) return false;
  return std::find(kAllowedExtensions.begin(), kAllowedExtensions.end(), ext) != kAllowedExtensions.end();
}

// An open, allowed, regular file. Opened without blocking so that a FIFO
// or a device with a media name can never stall the main thread.
struct OpenFile {
  int fd = -1;
  struct stat st {};
  // What of a vector picture's head the page must not get as it is.
  SvgVerdict svg;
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
  // The page names a data URL's type after the path it asked for, which a
  // link may give another extension than its target's.
  if (is_svg_path(path) || is_svg_path(canonical.value())) {
    file.svg = judge_svg_file(file.fd, static_cast<uint64_t>(file.st.st_size));
    if (file.svg.refused) return fail(kSvgRefused);
  }
  return ok_status();
}

Result<std::string> encode_all(const OpenFile& file) {
  const int fd = file.fd;
  Base64Encoder encoder;
  std::string buf(256 * 1024, '\0');
  uint64_t offset = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (got == 0) break;
    std::string_view block(buf.data(), static_cast<size_t>(got));
    if (file.svg.blank_to > offset) {
      std::string defused(block);
      defuse_svg_bytes(file.svg, defused, offset);
      encoder.append(defused);
    } else {
      encoder.append(block);
    }
    offset += static_cast<uint64_t>(got);
  }
  return encoder.finish();
}

// Still pictures that a smaller copy can stand in for. Animated GIFs, vector
// pictures, icons and videos are shown as they are.
bool previewable(const std::string& path) {
  const std::string ext = lower_extension(path);
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "tif" || ext == "tiff" ||
         ext == "webp";
}

struct Fit {
  int longest;
  bool scaled = false;
};

// Asked for by the loader once it knows the picture's size: a picture larger
// than the bound is decoded straight to the bound.
void fit_into(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* fit = static_cast<Fit*>(data);
  if (width <= fit->longest && height <= fit->longest) return;
  const double scale = static_cast<double>(fit->longest) / std::max(width, height);
  gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale + 0.5)),
                             std::max(1, static_cast<int>(height * scale + 0.5)));
  fit->scaled = true;
}

// `bytes` scaled down to `longest` pixels on their longer side, as a JPEG (a
// PNG when the picture has transparency), with its media type; nullopt when
// the picture is no larger than that or cannot be decoded here.
std::optional<std::pair<std::string, std::string>> scaled_picture(const std::string& bytes, int longest) {
  // The loader goes by the bytes, not the name: markup under a bitmap's name
  // would be read as a vector picture, entities and all. The page draws such
  // a file by its name, as a bitmap, which never expands anything.
  const auto start = bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start != std::string::npos && bytes[start] == '<') return std::nullopt;
  Fit fit{longest};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(fit_into), &fit);
  GError* error = nullptr;
  const bool loaded =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error) &&
      gdk_pixbuf_loader_close(loader, &error);
  if (error) g_error_free(error);
  GdkPixbuf* pixbuf = loaded && fit.scaled ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<std::pair<std::string, std::string>> result;
  if (pixbuf) {
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    gchar* out = nullptr;
    gsize size = 0;
    const bool saved = alpha ? gdk_pixbuf_save_to_buffer(pixbuf, &out, &size, "png", nullptr, "compression", "6", nullptr)
                             : gdk_pixbuf_save_to_buffer(pixbuf, &out, &size, "jpeg", nullptr, "quality", "85", nullptr);
    if (saved) result.emplace(std::string(out, size), alpha ? "image/png" : "image/jpeg");
    g_free(out);
  }
  if (!loaded) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return result;
}

double mtime_ms(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
}

// The size and time the page keeps beside what it read, and whether they are
// still the ones it has: then the bytes it holds are current.
struct Stamp {
  Json answer;
  bool unchanged;
};
Stamp stamp_of(const struct stat& st, double known_size, double known_mtime_ms) {
  const double size = static_cast<double>(st.st_size);
  const double mtime = mtime_ms(st);
  return {{{"size", size}, {"mtimeMs", mtime}}, size == known_size && mtime == known_mtime_ms};
}

}  // namespace

Result<std::string> read_file_b64(const std::string& path) {
  OpenFile file;
  if (auto opened = open_allowed(path, file); !opened) return std::move(opened).take_error();
  return encode_all(file);
}

Result<Json> read_media_b64(const std::string& path, double max_bytes, double known_size,
                            double known_mtime_ms) {
  OpenFile file;
  if (auto opened = open_allowed(path, file); !opened) return std::move(opened).take_error();
  auto [answer, unchanged] = stamp_of(file.st, known_size, known_mtime_ms);
  if (unchanged || static_cast<double>(file.st.st_size) > max_bytes) return answer;
  auto data = encode_all(file);
  if (!data) return std::move(data).take_error();
  answer["data"] = std::move(data.value());
  return answer;
}

Result<Json> read_media_preview(const std::string& path, double longest, double max_bytes, double known_size,
                                double known_mtime_ms) {
  OpenFile file;
  if (auto opened = open_allowed(path, file); !opened) return std::move(opened).take_error();
  auto [answer, unchanged] = stamp_of(file.st, known_size, known_mtime_ms);
  if (unchanged) return answer;
  const double size = static_cast<double>(file.st.st_size);
  const int bound = static_cast<int>(std::clamp(std::isfinite(longest) ? longest : 0.0, 16.0, 8192.0));
  if (size > kPreviewFloor && previewable(path)) {
    auto bytes = read_fd_all(file.fd);
    if (!bytes) return std::move(bytes).take_error();
    if (auto scaled = scaled_picture(bytes.value(), bound)) {
      answer["data"] = base64_encode(scaled->first);
      answer["type"] = scaled->second;
      return answer;
    }
    // Small enough already, or not decodable here: the file as it is.
    if (size > max_bytes) return answer;
    answer["data"] = base64_encode(bytes.value());
    return answer;
  }
  if (size > max_bytes) return answer;
  auto data = encode_all(file);
  if (!data) return std::move(data).take_error();
  answer["data"] = std::move(data.value());
  return answer;
}

Result<Json> read_file_chunk_b64(const std::string& path, double offset, double length) {
  if (!(offset >= 0) || !(length >= 0) || offset > 9.0e15) return fail("Failed to read file: invalid range");
  OpenFile file;
  if (auto opened = open_allowed(path, file); !opened) return std::move(opened).take_error();
  const uint64_t size = static_cast<uint64_t>(file.st.st_size);
  const uint64_t from = std::min<uint64_t>(static_cast<uint64_t>(offset), size);
  const uint64_t want = std::min<uint64_t>({static_cast<uint64_t>(length), kMaxReadChunk, size - from});
  auto bytes = read_fd_range(file.fd, from, want);
  if (!bytes) return fail("Failed to read file: " + bytes.error());
  defuse_svg_bytes(file.svg, bytes.value(), from);
  return Json{{"size", static_cast<double>(size)}, {"data", base64_encode(bytes.value())}};
}

// The entry's bytes, read and inflated in blocks; more output than `size`
// stops at once, so a header that understates the size cannot help.
Result<std::string> inflate_entry(int fd, uint64_t offset, uint64_t compressed, uint64_t size, int method) {
  if (method != 0 && method != 8) return fail(kDamagedEntry);
  std::string out;
  out.reserve(size);
  GConverter* inflater =
      method == 8 ? G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_RAW)) : nullptr;
  std::string in(256 * 1024, '\0');
  std::string buf(256 * 1024, '\0');
  uint64_t read = 0;
  auto result = [&]() -> Status {
    for (;;) {
      const uint64_t want = std::min<uint64_t>(in.size(), compressed - read);
      gsize got = 0;
      if (want > 0) {
        const ssize_t n = ::pread(fd, in.data(), want, static_cast<off_t>(offset + read));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("Failed to read file: " + system_message(errno));
        if (n == 0) return fail(kDamagedEntry);
        got = static_cast<gsize>(n);
        read += got;
      }
      const bool last = read == compressed;
      if (!inflater) {
        if (out.size() + got > size) return fail(kDamagedEntry);
        out.append(in.data(), got);
        if (last) return ok_status();
        continue;
      }
      gsize at = 0;
      for (;;) {
        gsize used = 0;
        gsize made = 0;
        GError* error = nullptr;
        const GConverterResult r =
            g_converter_convert(inflater, in.data() + at, got - at, buf.data(), buf.size(),
                                last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS, &used, &made, &error);
        if (r == G_CONVERTER_ERROR) {
          const bool more = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT);
          g_error_free(error);
          if (more && !last) break;
          return fail(kDamagedEntry);
        }
        at += used;
        if (out.size() + made > size) return fail(kDamagedEntry);
        out.append(buf.data(), made);
        if (r == G_CONVERTER_FINISHED) return ok_status();
        if (at == got && made == 0) {
          if (last) return fail(kDamagedEntry);
          break;
        }
      }
    }
  }();
  if (inflater) g_object_unref(inflater);
  if (!result) return std::move(result).take_error();
  if (out.size() != size) return fail(kDamagedEntry);
  return out;
}

Result<std::string> store_imported_entry(const std::string& path, double offset, double compressed_size,
                                         double size, double method, const std::string& filename,
                                         const std::string& dest_dir) {
  for (double n : {offset, compressed_size, size, method}) {
    if (!(n >= 0) || n > 9.0e15 || n != static_cast<double>(static_cast<uint64_t>(n))) return fail(kDamagedEntry);
  }
  if (size > static_cast<double>(kMaxImportedEntry)) return fail(kDamagedEntry);
  OpenFile file;
  if (auto opened = open_allowed(path, file); !opened) return std::move(opened).take_error();
  const uint64_t file_size = static_cast<uint64_t>(file.st.st_size);
  const auto from = static_cast<uint64_t>(offset);
  const auto length = static_cast<uint64_t>(compressed_size);
  if (from > file_size || length > file_size - from) return fail(kDamagedEntry);
  auto bytes = inflate_entry(file.fd, from, length, static_cast<uint64_t>(size), static_cast<int>(method));
  if (!bytes) return std::move(bytes).take_error();
  return store_asset_bytes(bytes.value(), filename, dest_dir);
}

void register_read_file_b64_commands(CommandTable& table) {
  // A picture of an import taken from the package by the native side
  // itself: its bytes never cross the bridge, which is slow for large
  // messages from the page.
  table.async("store_imported_entry",
              {{"path", ArgKind::Text},
               {"offset", ArgKind::Number},
               {"compressedSize", ArgKind::Number},
               {"size", ArgKind::Number},
               {"method", ArgKind::Number},
               {"filename", ArgKind::Text},
               {"destDir", ArgKind::Text}},
              [](const Args& args, CommandContext&) -> Result<Json> {
                auto stored = store_imported_entry(args.text(0), args.number(1), args.number(2), args.number(3),
                                                   args.number(4), args.text(5), args.text(6));
                if (!stored) return std::move(stored).take_error();
                return Json(std::move(stored.value()));
              });
  // The import reads its file in pieces on the worker pool: a deck of
  // hundreds of megabytes never holds the main thread, and no answer grows
  // past a few megabytes.
  table.async("read_file_chunk_b64",
              {{"path", ArgKind::Text}, {"offset", ArgKind::Number}, {"length", ArgKind::Number}},
              [](const Args& args, CommandContext&) -> Result<Json> {
                return read_file_chunk_b64(args.text(0), args.number(1), args.number(2));
              });
  table.sync("read_file_b64", {{"path", ArgKind::Text}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               auto data = read_file_b64(args.text(0));
               if (!data) return std::move(data).take_error();
               return Json(std::move(data.value()));
             });
  table.async("read_media_preview",
              {{"path", ArgKind::Text},
               {"longest", ArgKind::Number},
               {"maxBytes", ArgKind::Number},
               {"knownSize", ArgKind::Number},
               {"knownMtime", ArgKind::Number}},
              [](const Args& args, CommandContext&) -> Result<Json> {
                return read_media_preview(args.text(0), args.number(1), args.number(2), args.number(3),
                                          args.number(4));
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
