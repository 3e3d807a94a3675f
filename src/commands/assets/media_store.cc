#include "commands/assets/media_store.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>

#include "commands/assets/new_file.h"
#include "commands/base64.h"
#include "commands/document_files.h"
#include "commands/fd_io.h"
#include "commands/text_file.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

constexpr int kCandidates = 10000;  // the plain name and -1 ... -9999
constexpr int kMaxTempAttempts = 1000;
constexpr const char* kAssetsFolder = "assets";

std::atomic<uint64_t> g_asset_temp_counter{0};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool replaced_in_stem(gunichar c) {
  switch (c) {
    case '"': case '\'': case '(': case ')': case '[': case ']':
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A);
  }
}

// `text` as well-formed UTF-8, so the stored name can be answered as JSON
// text and matches the file it names; a NUL, which no file name can hold,
// becomes `_`.
std::string valid_name_text(std::string_view text) {
  std::string no_nul(text);
  for (char& c : no_nul)
    if (c == '\0') c = '_';
  gchar* valid = g_utf8_make_valid(no_nul.data(), static_cast<gssize>(no_nul.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

std::string sanitise_stem(const std::string& stem) {
  std::string out;
  for (const char* p = stem.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (replaced_in_stem(c)) {
      out += '_';
    } else {
      out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    }
  }
  return out;
}

// The last component: trailing slashes do not end the name, and "." or ".."
// name nothing.
std::string last_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "." || last == "..") return {};
  return std::string(last);
}

// An existing entry is a regular file, not a link, opened for comparing.
// Anything else counts as different, so a link planted in the folder is
// never answered as the stored file.
Fd open_candidate(int dir_fd, const std::string& name) {
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return Fd();
  Fd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
  return fd;
}

enum class Entry { Free, Taken };

Entry entry_state(int dir_fd, const std::string& name) {
  struct stat st;
  // An entry that cannot even be queried counts as free: writing it then
  // reports what is wrong with the name.
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? Entry::Taken : Entry::Free;
}

}  // namespace

// Moves `temp` to `name` unless something of that name appeared meanwhile.
// Answers false when the name was taken; a file system without a no-replace
// rename gets a hard link, which refuses an existing name just as well.
Result<bool> move_into_free_name(int dir_fd, const std::string& temp, const std::string& name) {
  if (::renameat2(dir_fd, temp.c_str(), dir_fd, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EEXIST) return false;
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    if (::linkat(dir_fd, temp.c_str(), dir_fd, name.c_str(), 0) == 0) {
      ::unlinkat(dir_fd, temp.c_str(), 0);
      return true;
    }
    err = errno;
    if (err == EEXIST) return false;
  }
  return fail(system_message(err));
}

namespace {

// Writes a new file under `name` through a fresh temporary sibling, so that
// no half-written file ever carries a candidate name and no existing file
// or link is ever opened for writing. `fill` writes the content and answers
// a system message on failure. Answers false when `name` was taken before
// the move.
Result<bool> place_new_file(int dir_fd, const std::string& name,
                            const std::function<Status(int)>& fill) {
  std::string temp;
  Fd fd;
  const size_t name_max = name_max_of(dir_fd);
  for (int attempt = 0;; ++attempt) {
    temp = temp_sibling_name(name, std::to_string(g_asset_temp_counter.fetch_add(1)), name_max);
    fd = Fd(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() >= 0) break;
    if (errno != EEXIST || attempt + 1 >= kMaxTempAttempts) return fail(system_message(errno));
  }
  auto abandon = [&](std::string message) -> Result<bool> {
    ::unlinkat(dir_fd, temp.c_str(), 0);
    return fail(std::move(message));
  };
  if (auto filled = fill(fd.get()); !filled) return abandon(filled.error());
  if (::fsync(fd.get()) != 0) return abandon(system_message(errno));
  if (::close(fd.release()) != 0) return abandon(system_message(errno));
  auto moved = move_into_free_name(dir_fd, temp, name);
  if (!moved) return abandon(moved.error());
  if (!moved.value()) ::unlinkat(dir_fd, temp.c_str(), 0);
  return moved.value();
}

// The deck folder's `assets`, created when missing, opened as a folder of
// its own: a link named `assets` would send every store out of the deck.
Result<Fd> open_assets_folder(const std::string& dest_dir) {
  auto canonical = canonical_path(dest_dir);
  if (!canonical) return fail("Cannot access destination directory: " + canonical.error());
  Fd deck(::open(canonical.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (deck.get() < 0) return fail("Cannot access destination directory: " + system_message(errno));
  if (::mkdirat(deck.get(), kAssetsFolder, 0777) != 0 && errno != EEXIST)
    return fail("Cannot create assets dir: " + system_message(errno));
  Fd assets(::openat(deck.get(), kAssetsFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (assets.get() >= 0) return assets;
  const int err = errno;
  struct stat st;
  if (::fstatat(deck.get(), kAssetsFolder, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return fail("Cannot create assets dir: assets is a symbolic link, not a folder");
    if (!S_ISDIR(st.st_mode)) return fail("Cannot create assets dir: " + system_message(EEXIST));
  }
  return fail("Cannot create assets dir: " + system_message(err));
}

// Source of the bytes of one store: how to fill a new file, and whether an
// occupied candidate (open for reading) already holds the same bytes. The
// comparison streams both sides in blocks after their sizes agree, so a big
// picture stored twice is never read whole into memory.
struct MediaSource {
  std::function<Status(int)> fill;
  std::string write_failed;  // the prefix of a failed fill
  std::function<Result<bool>(int candidate_fd)> same;
};

Result<std::string> store(const AssetName& name, const std::string& dest_dir, const MediaSource& source) {
  auto folder = open_assets_folder(dest_dir);
  if (!folder) return std::move(folder).take_error();
  const int dir_fd = folder.value().get();
  // What a store that was killed midway left there goes first.
  remove_stale_temp_files(dest_dir + "/" + kAssetsFolder);
  for (int n = 0; n < kCandidates; ++n) {
    const std::string candidate = asset_candidate(name, n);
    if (entry_state(dir_fd, candidate) == Entry::Free) {
      auto placed = place_new_file(dir_fd, candidate, source.fill);
      if (!placed) return fail(source.write_failed + placed.error());
      if (placed.value()) return candidate;
      // Taken between the look and the move: judge what is there now.
    }
    Fd held = open_candidate(dir_fd, candidate);
    if (held.get() < 0) continue;
    auto same = source.same(held.get());
    if (!same) return std::move(same).take_error();
    if (same.value()) return candidate;
  }
  return fail(kTooManyAssetNames);
}

// The source file opened for reading, refusing anything but a regular file
// (a pipe with a picture's name would stall the main thread).
Result<Fd> open_regular(const std::string& path) {
  struct stat st;
  auto fd = open_regular_for_reading(path, st);
  if (!fd) return std::move(fd).take_error();
  return Fd(fd.value());
}

}  // namespace

Status copy_fd(int from, int to) {
  std::string buf(256 * 1024, '\0');
  for (;;) {
    const ssize_t got = ::read(from, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (got == 0) return ok_status();
    if (auto put = write_fd_all(to, std::string_view(buf.data(), static_cast<size_t>(got))); !put) return put;
  }
}

AssetName asset_name_for(std::string_view filename) {
  const std::string name = valid_name_text(last_component(filename));
  const size_t dot = name.rfind('.');
  AssetName out;
  if (dot == std::string::npos || dot == 0) {
    out.stem = name;
    out.ext = "png";
  } else {
    out.stem = name.substr(0, dot);
    out.ext = name.substr(dot + 1);
  }
  out.stem = out.stem.empty() ? "image" : sanitise_stem(out.stem);
  return out;
}

std::string asset_candidate(const AssetName& name, int n) {
  if (n == 0) return name.stem + "." + name.ext;
  return name.stem + "-" + std::to_string(n) + "." + name.ext;
}

Result<std::string> write_asset_bytes(const std::string& data, const std::string& filename,
                                      const std::string& dest_dir) {
  auto decoded = base64_decode_strict(data);
  if (!decoded) return fail("Base64 decode error: " + decoded.error());
  return store_asset_bytes(decoded.value(), filename, dest_dir);
}

Result<std::string> store_asset_bytes(const std::string& bytes, const std::string& filename,
                                      const std::string& dest_dir) {
  MediaSource source{
      [&bytes](int fd) { return write_fd_all(fd, bytes); },
      "Cannot write asset: ",
      [&bytes](int held) -> Result<bool> { return fd_holds_bytes(held, bytes); },
  };
  return store(asset_name_for(filename), dest_dir, source);
}

Result<std::string> copy_image_to_assets(const std::string& src, const std::string& dest_dir) {
  auto canonical = canonical_path(src);
  if (!canonical) return fail("Failed to read file: " + canonical.error());
  const std::string& from = canonical.value();
  // Opened at the first occupied name and kept for every later comparison.
  std::optional<Fd> compared;
  MediaSource source{
      [&from](int fd) -> Status {
        auto in = open_regular(from);
        if (!in) return std::move(in).take_error();
        return copy_fd(in.value().get(), fd);
      },
      "Cannot copy image: ",
      [&from, &compared](int held) -> Result<bool> {
        if (!compared) {
          auto in = open_regular(from);
          if (!in) return fail("Cannot read source file: " + in.error());
          compared = std::move(in.value());
        }
        return fds_hold_same_bytes(compared->get(), held);
      },
  };
  return store(asset_name_for(from), dest_dir, source);
}

void register_media_store_commands(CommandTable& table) {
  // On the worker pool: storing or comparing a picture of a gigabyte takes
  // as long as the disk needs, and the window must not wait for it. Two
  // stores at once cannot take one name: each new file is moved into its
  // name only while that name is free.
  table.async("write_asset_bytes",
             {{"data", ArgKind::Text}, {"filename", ArgKind::Text}, {"destDir", ArgKind::Text}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               auto stored = write_asset_bytes(args.text(0), args.text(1), args.text(2));
               if (!stored) return std::move(stored).take_error();
               return Json(std::move(stored.value()));
             });
  table.async("copy_image_to_assets", {{"src", ArgKind::Text}, {"destDir", ArgKind::Text}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               auto stored = copy_image_to_assets(args.text(0), args.text(1));
               if (!stored) return std::move(stored).take_error();
               return Json(std::move(stored.value()));
             });
}

}  // namespace wexa
