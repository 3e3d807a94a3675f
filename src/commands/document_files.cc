#include "commands/document_files.h"

#include "commands/fd_io.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "commands/base64.h"
#include "commands/file_uri.h"
#include "commands/file_watcher.h"
#include "commands/text_file.h"
#include "lib/dispatcher.h"

namespace wexa {

namespace {

// 48 random bits leave room for a lifetime of writes before the counter wraps.
uint64_t random_counter_start() {
  std::random_device device;
  const uint64_t high = device(), low = device();
  const uint64_t seed = (high << 32) ^ low ^ static_cast<uint64_t>(::getpid());
  return seed & ((uint64_t{1} << 48) - 1);
}

std::atomic<uint64_t> g_temp_counter{random_counter_start()};

// Symbolic links followed before a write gives up (the system's own bound).
constexpr int kMaxLinkHops = 40;

// How long after the program's own write the watcher keeps quiet.
constexpr uint64_t kSuppressMs = 500;

// Bounds the search for a free sibling name when earlier runs left some.
constexpr int kMaxTempAttempts = 1000;

constexpr const char* kAlreadyExists = "A file with that name already exists";


// The parent and last component of a path. Empty and "." components are
// skipped (except a leading "."), so "a/b/" and "a/b/." both name "b"; a
// last component of "." or ".." is no name at all.
struct PathParts {
  std::optional<std::string> parent;
  std::optional<std::string> name;
};

PathParts split_path(const std::string& path) {
  PathParts parts;
  if (path.empty()) return parts;
  const bool rooted = path[0] == '/';
  std::vector<std::string> comps;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string comp = path.substr(start, end - start);
    if (!comp.empty() && (comp != "." || (comps.empty() && !rooted && start == 0)))
      comps.push_back(std::move(comp));
    start = end + 1;
  }
  if (comps.empty()) return parts;  // "/" alone

  const std::string last = comps.back();
  comps.pop_back();
  std::string parent = rooted ? "/" : "";
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i > 0) parent += '/';
    parent += comps[i];
  }
  parts.parent = std::move(parent);
  if (last != "." && last != "..") parts.name = last;
  return parts;
}

// Makes the rename itself survive a power cut; a failure here changes
// nothing about what the file holds, so it is not reported.
void sync_folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renames without ever replacing an existing file. File systems without
// RENAME_NOREPLACE get a hard link and unlink, which refuses an existing
// name just as atomically; those without hard links get a check first.
Status rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return ok_status();
  const int err = errno;
  if (err == EEXIST) return fail(kAlreadyExists);
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return fail(system_message(err));

  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return ok_status();
    const int unlink_err = errno;
    ::unlink(to.c_str());  // back to one name, the old one
    return fail(system_message(unlink_err));
  }
  const int link_err = errno;
  if (link_err == EEXIST) return fail(kAlreadyExists);
  if (link_err != EPERM && link_err != ENOTSUP && link_err != EMLINK)
    return fail(system_message(link_err));
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return fail(kAlreadyExists);
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(system_message(errno));
  return ok_status();
}

// Where a write to `path` must land when `path` is a symbolic link: the file
// the chain of links ends at, also when that file does not exist yet (a
// dangling link stays a link and the file it names is created).
Result<std::string> follow_links(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    if (auto real = canonical_path(at)) return real.value();
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t len = ::readlink(at.c_str(), buf.data(), buf.size());
    if (len < 0) return fail(system_message(errno));
    std::string points(buf.data(), static_cast<size_t>(len));
    if (points.empty()) return fail(system_message(ENOENT));
    if (points[0] != '/') {
      const size_t slash = at.rfind('/');
      points = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + points;
    }
    // The folder of the named file must exist; the file itself need not.
    auto next = resolve_write_target(points);
    if (!next) return fail(system_message(ENOENT));
    at = std::move(next.value());
  }
  return fail(system_message(ELOOP));
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool counter_middle(std::string_view m) { return all_digits(m); }

// "<digits>.<digits>": the font cache's process id and counter.
bool pid_counter_middle(std::string_view m) {
  const size_t dot = m.find('.');
  return dot != std::string_view::npos && all_digits(m.substr(0, dot)) && all_digits(m.substr(dot + 1));
}

// "print-<stamp>" with an optional "-<n>": a PDF export's scratch file.
bool print_middle(std::string_view m) {
  if (!m.starts_with("print-")) return false;
  m.remove_prefix(6);
  const size_t dash = m.find('-');
  if (dash == std::string_view::npos) return all_digits(m);
  return all_digits(m.substr(0, dash)) && all_digits(m.substr(dash + 1));
}

constexpr std::string_view kTempSuffix = ".wexa-tmp";

// What stands between "<name>." and ".wexa-tmp" in the files the program
// writes beside a deck, its exports and its assets. Every one carries the
// program's own suffix: a name another program or the user might choose
// ("talk.md.2024.tmp") is never taken for one of these.
bool (*const kTempMiddles[])(std::string_view) = {
    counter_middle,      // atomic writes, new and copied assets
    pid_counter_middle,  // the theme font cache
    print_middle,        // a PDF export's scratch file
};

bool is_temp_middle(std::string_view middle) {
  for (auto* accepts : kTempMiddles)
    if (accepts(middle)) return true;
  return false;
}

// One of the program's temporary files standing in for `name` in a folder
// whose names take at most `name_max` bytes: exactly what
// temp_sibling_name makes of `name` and one of the middles, the shortened
// form of a long name included.
bool is_temp_sibling_name(std::string_view entry, std::string_view name, size_t name_max) {
  if (!entry.ends_with(kTempSuffix)) return false;
  const std::string_view stem = entry.substr(0, entry.size() - kTempSuffix.size());
  for (size_t dot = stem.find('.'); dot != std::string_view::npos; dot = stem.find('.', dot + 1)) {
    if (dot > name.size()) break;
    if (stem.substr(0, dot) != name.substr(0, dot)) break;
    const std::string_view middle = stem.substr(dot + 1);
    if (is_temp_middle(middle) && temp_sibling_name(name, middle, name_max) == entry) return true;
  }
  return false;
}

// One of the program's temporary ".wexa-tmp" files, whatever it stands in for.
bool is_any_temp_name(std::string_view entry) {
  if (!entry.ends_with(kTempSuffix)) return false;
  const std::string_view stem = entry.substr(0, entry.size() - kTempSuffix.size());
  for (size_t dot = stem.find('.'); dot != std::string_view::npos; dot = stem.find('.', dot + 1))
    if (dot > 0 && is_temp_middle(stem.substr(dot + 1))) return true;
  return false;
}

// "<name>.<digits><suffix>" for the one file `name` a program's own file
// stands in for.
bool is_numbered_sibling(std::string_view entry, std::string_view name, std::string_view suffix) {
  if (entry.size() <= name.size() + 1 + suffix.size() || !entry.starts_with(name) || entry[name.size()] != '.' ||
      !entry.ends_with(suffix))
    return false;
  return all_digits(entry.substr(name.size() + 1, entry.size() - name.size() - 1 - suffix.size()));
}

std::pair<std::string, std::string> folder_and_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The names the exports offer beside a deck: "talk.md" gives "talk.pdf",
// "talk.html" and "talk.pptx".
std::vector<std::string> export_names_of(const std::string& deck) {
  std::string stem = deck;
  for (const char* extension : {".md", ".markdown"}) {
    const size_t n = std::strlen(extension);
    if (stem.size() > n && g_ascii_strcasecmp(stem.c_str() + stem.size() - n, extension) == 0) {
      stem.resize(stem.size() - n);
      break;
    }
  }
  return {stem + ".pdf", stem + ".html", stem + ".pptx"};
}

struct FileManagerRequest {
  const char* method;      // ShowItems for a file, ShowFolders for a folder
  std::string uri;         // what to show
  std::string folder_uri;  // what to open when no file manager answers
};

Result<FileManagerRequest> file_manager_request(const std::string& canonical) {
  struct stat st;
  const bool is_folder = ::stat(canonical.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  auto uri = to_uri(canonical);
  if (!uri) return std::move(uri).take_error();
  if (is_folder) return FileManagerRequest{"ShowFolders", uri.value(), uri.value()};
  const size_t slash = canonical.rfind('/');
  auto folder = to_uri(slash == 0 ? "/" : canonical.substr(0, slash));
  if (!folder) return std::move(folder).take_error();
  return FileManagerRequest{"ShowItems", uri.value(), folder.value()};
}

// The desktop's file manager through its D-Bus interface; false when no
// file manager answered.
bool ask_file_manager(const FileManagerRequest& request) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  const gchar* uris[] = {request.uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", request.method, g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

Result<Json> show_in_file_manager(const std::string& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return fail("Invalid path: " + canonical.error());
  auto request = file_manager_request(canonical.value());
  if (!request) return std::move(request).take_error();
  if (ask_file_manager(request.value())) return Json(nullptr);

  // No file manager service: open the folder with the desktop's default
  // handler. Nothing here passes through a shell.
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(request.value().folder_uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "Could not open the folder";
    if (error) g_error_free(error);
    return fail(message);
  }
  return Json(nullptr);
}

// Only the kinds of file the program exports open this way: a path from
// the page never starts a program or a script.
Result<Json> open_exported_file(const std::string& path) {
  auto canonical = canonical_path(path);
  if (!canonical) return fail("Invalid path: " + canonical.error());
  struct stat st;
  if (::stat(canonical.value().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail("Not a file: " + canonical.value());
  const std::string& name = canonical.value();
  const size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(g_ascii_tolower(c));
  if (extension != "pdf" && extension != "pptx" && extension != "html")
    return fail("refused: only exported PDF, PowerPoint and HTML files open from here");
  auto uri = to_uri(name);
  if (!uri) return std::move(uri).take_error();
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.value().c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "No program opens this file";
    if (error) g_error_free(error);
    return fail(message);
  }
  return Json(nullptr);
}

}  // namespace

Result<std::string> resolve_write_target(const std::string& path) {
  const PathParts parts = split_path(path);
  if (!parts.parent) return fail("Invalid path: no parent directory");
  if (!parts.name) return fail("Invalid path: no filename");
  auto folder = canonical_path(*parts.parent);
  if (!folder) return fail("Failed to write file: " + folder.error());
  const std::string& dir = folder.value();
  return dir == "/" ? dir + *parts.name : dir + "/" + *parts.name;
}

size_t name_max_of(const std::string& folder) {
  const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? static_cast<size_t>(most) : NAME_MAX;
}

size_t name_max_of(int dir_fd) {
  const long most = ::fpathconf(dir_fd, _PC_NAME_MAX);
  return most > 0 ? static_cast<size_t>(most) : NAME_MAX;
}

std::string temp_sibling_name(std::string_view name, std::string_view middle, size_t name_max) {
  const size_t added = 1 + middle.size() + kTempSuffix.size();
  size_t kept = name.size();
  if (kept + added > name_max) {
    kept = name_max > added ? name_max - added : 0;
    // Cut before the character the bound falls in, not through it (a name
    // that is no UTF-8 at all is cut where the bound falls).
    if (kept > 0) {
      const char* at = g_utf8_find_prev_char(name.data(), name.data() + kept + 1);
      if (at && name.data() + kept - at < 4) kept = static_cast<size_t>(at - name.data());
    }
  }
  std::string out(name.substr(0, kept));
  out += '.';
  out += middle;
  out += kTempSuffix;
  return out;
}

std::string temp_sibling_path(const std::string& target, uint64_t counter) {
  const auto [folder, name] = folder_and_name(target);
  const std::string file = temp_sibling_name(name, std::to_string(counter), name_max_of(folder));
  return target.find('/') == std::string::npos ? file : (folder == "/" ? "/" : folder + "/") + file;
}

uint64_t temp_file_counter() { return g_temp_counter.load(); }

void remove_stale_files(const std::string& folder, const std::function<bool(std::string_view)>& is_temp) {
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::vector<std::string> stale;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string entry_name = entry->d_name;
    if (!is_temp(entry_name)) continue;
    struct stat st;
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (now - static_cast<int64_t>(st.st_mtim.tv_sec) <= kStaleTempSeconds) continue;
    stale.push_back(entry_name);
  }
  for (const auto& entry_name : stale) ::unlinkat(dir_fd, entry_name.c_str(), 0);
  ::closedir(dir);  // closes dir_fd as well
}

void remove_stale_temp_siblings(const std::string& canonical_target) {
  if (canonical_target.find('/') == std::string::npos) return;
  const auto [folder, name] = folder_and_name(canonical_target);
  const size_t name_max = name_max_of(folder);
  remove_stale_files(folder, [&](std::string_view entry) { return is_temp_sibling_name(entry, name, name_max); });
}

void remove_stale_deck_leftovers(const std::string& canonical_deck) {
  if (canonical_deck.find('/') == std::string::npos) return;
  const auto [folder, name] = folder_and_name(canonical_deck);
  const size_t name_max = name_max_of(folder);
  const std::vector<std::string> exports = export_names_of(name);
  remove_stale_files(folder, [&](std::string_view entry) {
    if (is_temp_sibling_name(entry, name, name_max)) return true;
    for (const auto& exported : exports)
      if (is_temp_sibling_name(entry, exported, name_max)) return true;
    return false;
  });
}

void remove_stale_numbered_siblings(const std::string& target, std::string_view suffix) {
  if (target.find('/') == std::string::npos) return;
  const auto [folder, name] = folder_and_name(target);
  remove_stale_files(folder, [&](std::string_view entry) { return is_numbered_sibling(entry, name, suffix); });
}

void remove_stale_temp_files(const std::string& folder) { remove_stale_files(folder, is_any_temp_name); }

Status atomic_write_file(const std::string& requested, std::string_view bytes, OwnWrite* written) {
  static constexpr const char* kWriteFailed = "Failed to write file: ";

  // Write through a symbolic link to the file it names, so the link stays.
  auto followed = follow_links(requested);
  if (!followed) return fail(kWriteFailed + followed.error());
  const std::string target = std::move(followed.value());
  struct stat st;
  const bool replaces_file = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);

  // A fresh file of our own: an existing name (left by a killed run, or
  // owned by another instance) is never opened, nor a link followed.
  std::string temp;
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    temp = temp_sibling_path(target, g_temp_counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno != EEXIST || attempt + 1 >= kMaxTempAttempts)
      return fail(kWriteFailed + system_message(errno));
  }

  auto abandon = [&](const std::string& message) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return fail(message);
  };

  if (replaces_file) {
    // Owner first: changing it may clear mode bits. Only root or a member
    // of the group may do this, so a refusal is expected and harmless.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)!::fchown(fd, -1, st.st_gid);
    if (::fchmod(fd, st.st_mode & 0777) != 0) return abandon(kWriteFailed + system_message(errno));
  }
  if (auto put = write_fd_all(fd, bytes); !put) return abandon(kWriteFailed + put.error());
  // The new text must be on disk before any name points at it.
  if (::fsync(fd) != 0) return abandon(kWriteFailed + system_message(errno));
  if (written) {
    // The rename keeps the file and its times, so this is what the target
    // is the moment it lands.
    struct stat now;
    *written = ::fstat(fd, &now) != 0
                   ? OwnWrite{}
                   : OwnWrite{static_cast<uint64_t>(now.st_dev), static_cast<uint64_t>(now.st_ino),
                              static_cast<uint64_t>(now.st_size), now.st_mtim.tv_sec,
                              now.st_mtim.tv_nsec, true};
  }
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon(kWriteFailed + system_message(errno));

  if (::rename(temp.c_str(), target.c_str()) != 0)
    return abandon("Failed to save file: " + system_message(errno));
  sync_folder_of(target);
  return ok_status();
}

uint64_t wall_clock_ms() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(duration_cast<milliseconds>(since).count());
}

void move_suppression_deadline(AppState& state) {
  state.suppress_until_ms->store(wall_clock_ms() + kSuppressMs);
  state.suppress_until_steady_ms->store(steady_now_ms() + kSuppressMs);
}

void register_document_commands(CommandTable& table) {
  // Read on the worker pool: reading and checking a deck of tens of
  // megabytes on the main thread held the window's frames.
  table.async("read_file", {{"path", ArgKind::Text}},
              [](const Args& args, CommandContext&) -> Result<Json> {
                auto text = read_text_file(args.text(0));
                if (!text) return std::move(text).take_error();
                if (auto canonical = canonical_path(args.text(0)))
                  remove_stale_deck_leftovers(canonical.value());
                return Json(std::move(text.value()));
              });

  // A large deck comes in pieces, each answered on the worker pool as
  // base64, so that no one message holds the page as it arrives. The piece
  // that reaches the end sweeps the stale temporary files as read_file does.
  table.async("read_text_chunk_b64",
              {{"path", ArgKind::Text}, {"offset", ArgKind::Number}, {"length", ArgKind::Number}},
              [](const Args& args, CommandContext&) -> Result<Json> {
                const double offset = args.number(1), length = args.number(2);
                if (!(offset >= 0) || !(length >= 0) || offset > 9.0e15 || length > 9.0e15)
                  return fail("Failed to read file: invalid range");
                auto chunk = read_text_file_chunk(args.text(0), static_cast<uint64_t>(offset),
                                                  static_cast<uint64_t>(length));
                if (!chunk) return std::move(chunk).take_error();
                const TextChunk& piece = chunk.value();
                if (length > 0 && static_cast<uint64_t>(offset) + piece.bytes.size() >= piece.size) {
                  if (auto canonical = canonical_path(args.text(0)))
                    remove_stale_deck_leftovers(canonical.value());
                }
                return Json{{"size", static_cast<double>(piece.size)},
                            {"mtimeMs", piece.mtime_ms},
                            {"data", base64_encode(piece.bytes)}};
              });

  table.sync("write_file", {{"path", ArgKind::Text}, {"content", ArgKind::Text}},
             [](const Args& args, CommandContext& ctx) -> Result<Json> {
               move_suppression_deadline(ctx.state);
               auto target = resolve_write_target(args.text(0));
               if (!target) return std::move(target).take_error();
               // Before the write, so that a killed run's leftovers cannot
               // stand in its way.
               if (auto real = follow_links(target.value())) remove_stale_temp_siblings(real.value());
               OwnWrite landed;
               auto written = atomic_write_file(target.value(), args.text(1), &landed);
               if (!written) return std::move(written).take_error();
               std::lock_guard lock(ctx.state.own_write->mutex);
               ctx.state.own_write->value = landed;
               return Json(nullptr);
             });

  table.sync("rename_file", {{"oldPath", ArgKind::Text}, {"newPath", ArgKind::Text}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               auto from = canonical_path(args.text(0));
               if (!from) return fail("Failed to read file: " + from.error());
               auto to = resolve_write_target(args.text(1));
               if (!to) return std::move(to).take_error();
               if (from.value() == to.value()) return Json(nullptr);
               auto renamed = rename_no_replace(from.value(), to.value());
               if (!renamed) return std::move(renamed).take_error();
               return Json(nullptr);
             });

  table.sync("open_exported_file", {{"path", ArgKind::Text}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               return open_exported_file(args.text(0));
             });

  table.sync("show_in_file_manager", {{"path", ArgKind::Text}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               return show_in_file_manager(args.text(0));
             });

  table.sync("start_watching", {{"path", ArgKind::Text}},
             [](const Args& args, CommandContext& ctx) -> Result<Json> {
               auto canonical = canonical_path(args.text(0));
               if (!canonical) return fail("Failed to read file: " + canonical.error());
               std::lock_guard lock(ctx.state.watch_mutex);
               // From here on the old file is no longer watched, whatever follows.
               ctx.state.watch.watcher.reset();
               auto watcher = start_file_watcher(ctx.app, canonical.value(),
                                                 ctx.state.suppress_until_steady_ms,
                                                 ctx.state.own_write);
               if (!watcher) return std::move(watcher).take_error();
               ctx.state.watch.watcher = std::move(watcher.value());
               ctx.state.watch.watched_path = canonical.value();
               return Json(nullptr);
             });

  table.sync("stop_watching", {}, [](const Args&, CommandContext& ctx) -> Result<Json> {
    std::lock_guard lock(ctx.state.watch_mutex);
    ctx.state.watch.watcher.reset();
    ctx.state.watch.watched_path.reset();
    return Json(nullptr);
  });
}

}  // namespace wexa
