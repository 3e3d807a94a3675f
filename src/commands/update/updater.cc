/*
 * Finds a newer release of the program, downloads it, proves it genuine and renames it over the
 * program's file. A check fetches the manifest, compares its version with the running one and
 * keeps the offer in found_ under the mutex; an install copies that offer out, so it fails unless
 * a check has found something first. The package is gathered in memory and reaches the disk only
 * once its signature, its own version stamp and the offered version have been checked. The
 * commands at the end open this to the page, and the restart replaces the running process with the
 * file then at the program's path.
 */
#include "commands/update/updater.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <vector>

#include "commands/base64.h"
#include "commands/document_files.h"
#include "commands/fd_io.h"
#include "commands/network/http_client.h"
#include "commands/update/signature.h"
#include "lib/config.h"
#include "lib/dispatcher.h"

namespace wexa {

// The program file names its own version, so an update can be judged by
// the version of the very bytes the signature covers rather than by what the
// manifest says: an older signed release offered under a newer manifest
// version is then refused. Kept by the linker: the running version is read
// from it.
[[gnu::used]] extern const char kVersionStamp[] = "\x01wexa-version=" WEXA_VERSION "\x01";

// The running version goes through the same stamp reader as a downloaded package, so both sides of
// the later comparison are found alike. kVersion stands in when the stamp holds no three-part
// version. program_path stays empty, which makes install and restart use this process's own file.
UpdaterConfig default_updater_config() {
  UpdaterConfig c;
  c.endpoint = kUpdateEndpoint;
  c.public_key = kUpdatePublicKey;
  c.running_version = package_version(kVersionStamp).value_or(kVersion);
  return c;
}

std::optional<std::string> package_version(std::string_view package) {
  static constexpr std::string_view kPrefix = "\x01wexa-version=";
  // For "\x01wexa-version=1.4.2\x01" found at 0, the prefix is 14 bytes, so start is 14, end is 19
  // and the answer is "1.4.2". A candidate that fails the test below is passed over and the search
  // goes on one byte further.
  for (size_t at = package.find(kPrefix); at != std::string_view::npos; at = package.find(kPrefix, at + 1)) {
    const size_t start = at + kPrefix.size();
    const size_t end = package.find('\x01', start);
    // With no closing byte after this candidate, no later one can have one either.
    if (end == std::string_view::npos) break;
    // A text compared with itself gives 0 when it parses and nothing when it does not, so the test
    // below asks whether there is an answer, not what it is.
    const std::string version(package.substr(start, end - start));
    // The search text itself sits in the program too, followed by no version.
    if (end - start <= 64 && compare_versions(version, version)) return version;
  }
  return std::nullopt;
}

namespace {

// After a successful parse core holds exactly three numbers, which compare_versions relies on when
// it indexes them. An empty pre means a full release.
struct Version {
  std::vector<uint64_t> core;  // major, minor, patch
  std::vector<std::string> pre;
};

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Keeps empty parts, so that callers can refuse them: "1..2" gives "1", "" and "2", and an empty
// text gives one empty part.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Turns "v1.4.0-rc.2+b7" into core 1, 4, 0 and pre "rc", "2". The part after '+' is cut before the
// dash is looked for, since it may hold a dash of its own: "1.0.0+a-b" is a plain release.
std::optional<Version> parse_version(std::string text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.erase(0, 1);
  text = text.substr(0, text.find('+'));  // build metadata does not order
  const size_t dash = text.find('-');
  Version v;
  for (const auto& part : split(text.substr(0, dash), '.')) {
    // Eighteen digits always fit in 64 bits, so stoull below cannot throw for a number out of
    // range.
    if (!all_digits(part) || part.size() > 18) return std::nullopt;
    v.core.push_back(std::stoull(part));
  }
  if (v.core.size() != 3) return std::nullopt;
  if (dash != std::string::npos) {
    v.pre = split(text.substr(dash + 1), '.');
    // Refuses "1.0.0-" and "1.0.0-rc..1", whose split leaves an empty identifier.
    for (const auto& id : v.pre)
      if (id.empty()) return std::nullopt;
  }
  return v;
}

// A missing key and a value that is not a string look the same to the caller: no field.
std::optional<std::string> text_field(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Answers nothing on success. The callers' callbacks write to their own local variables, so those
// have to live until http_get returns.
std::optional<net::FetchFailure> fetch(const std::string& url, std::chrono::milliseconds timeout,
                                       std::function<Status(const net::ResponseHead&)> on_head,
                                       std::function<Status(std::string_view)> on_body,
                                       std::stop_token stop) {
  net::GetRequest request;
  request.stop = std::move(stop);
  request.url = url;
  request.timeout = timeout;
  request.https_only = true;
  request.on_head = std::move(on_head);
  request.on_body = std::move(on_body);
  return net::http_get(request);
}

// Only a plain 200 passes; a 206 with part of the file is an error too.
Status ok_status_or(long status) {
  if (status != 200) return fail("the update server answered " + net::status_text(status));
  return ok_status();
}

}  // namespace

// Answers -1, 0 or 1, and nothing when either text is not a version, so callers have to test for
// an answer before using the order.
std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (size_t i = 0; i < 3; ++i)
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  // A release orders after its pre-releases.
  if (va->pre.empty() || vb->pre.empty()) return va->pre.empty() == vb->pre.empty() ? 0 : va->pre.empty() ? 1 : -1;
  // Identifiers are compared in pairs from the left, and the first pair that differs decides.
  for (size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i) {
    const std::string &x = va->pre[i], &y = vb->pre[i];
    if (x == y) continue;
    const bool nx = all_digits(x), ny = all_digits(y);
    // Numbers of any length are compared as text: the one with more digits is larger, so rc.9
    // comes before rc.10, and equal lengths compare digit by digit.
    if (nx && ny) return x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : (x < y ? -1 : 1);
    // A numeric identifier orders before one with letters: 1.0.0-1 comes before 1.0.0-rc.
    if (nx != ny) return nx ? -1 : 1;
    return x < y ? -1 : 1;
  }
  // With all shared identifiers equal, the longer list is newer: alpha comes before alpha.1.
  return va->pre.size() == vb->pre.size() ? 0 : va->pre.size() < vb->pre.size() ? -1 : 1;
}

Result<std::optional<UpdateInfo>> read_update_manifest(const std::string& body, const UpdaterConfig& config) {
  // With exceptions turned off, malformed text comes back as a discarded value instead of
  // throwing.
  const Json manifest = Json::parse(body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return fail("the update manifest is not JSON");
  auto version = text_field(manifest, "version");
  if (!version) return fail("the update manifest names no version");
  auto order = compare_versions(*version, config.running_version);
  if (!order) return fail("the update manifest's version is not a version");
  // An empty success, not an error. It is decided before the platforms are read, so a manifest
  // that is not newer may lack this platform without failing the check.
  if (*order <= 0) return std::optional<UpdateInfo>();

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return fail("the update manifest lists no platforms");
  auto entry = platforms->find(config.platform);
  if (entry == platforms->end() || !entry->is_object())
    return fail("the update manifest has no package for " + config.platform);
  auto url = text_field(*entry, "url");
  auto signature = text_field(*entry, "signature");
  if (!url || !signature) return fail("the update manifest's package lacks its address or signature");
  UpdateInfo info;
  info.version = *version;
  // Notes and date are only shown to the user, so their absence does not spoil an update, unlike a
  // missing address or signature.
  info.notes = text_field(manifest, "notes").value_or("");
  info.pub_date = text_field(manifest, "pub_date").value_or("");
  info.url = *url;
  info.signature = *signature;
  return std::optional<UpdateInfo>(std::move(info));
}

// Answers an empty path when the link cannot be read, which can_self_update then refuses.
std::string own_program_path() {
  gchar* target = g_file_read_link("/proc/self/exe", nullptr);
  if (!target) return {};
  std::string path(target);
  g_free(target);
  // The kernel marks a running file that was replaced.
  static constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

bool can_self_update(const std::string& program_path) {
  if (program_path.empty()) return false;
  // /usr belongs to the system's package manager; /usr/local is the admin's own.
  if (program_path.rfind("/usr/", 0) == 0 && program_path.rfind("/usr/local/", 0) != 0) return false;
  struct stat st;
  if (::stat(program_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Keeps the trailing slash: "/opt/wexa/wexa" gives "/opt/wexa/". A bare file name has no slash,
  // so npos + 1 wraps to 0 and the folder is empty, read as "." below.
  const std::string folder = program_path.substr(0, program_path.rfind('/') + 1);
  // A file without any write bit is meant to stay, even for root, whom access() lets write anything.
  if ((st.st_mode & 0222) == 0) return false;
  // The folder matters because the update creates a file in it and renames that over the old one.
  return ::access(program_path.c_str(), W_OK) == 0 && ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

// The new file is built in the same folder, so the rename stays within one file system and swaps
// the name in one step: whoever opens the program finds the whole old file or the whole new one.
// The running process keeps its old file.
Status replace_program_file(const std::string& program_path, std::string_view bytes) {
  struct stat st;
  if (::stat(program_path.c_str(), &st) != 0) return fail("the program file: " + system_message(errno));
  remove_stale_numbered_siblings(program_path, ".wexa-update");
  std::random_device rd;
  const std::string temp = program_path + "." + std::to_string(rd()) + ".wexa-update";
  // O_EXCL makes the open fail if the name is already taken, so no existing file or link is
  // written through.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777);
  if (fd < 0) return fail("writing the update: " + system_message(errno));
  Status written = write_fd_all(fd, bytes);
  // The umask trims the mode given to open: 0775 under a umask of 022 would become 0755. This sets
  // the old file's mode in full.
  if (written && ::fchmod(fd, st.st_mode & 07777) != 0) written = fail("writing the update: " + system_message(errno));
  // The bytes have to be on disk before the rename, or a crash could leave the program's name on
  // an incomplete file.
  if (written && ::fsync(fd) != 0) written = fail("writing the update: " + system_message(errno));
  // Closes even after an earlier failure, and keeps that first error rather than its own.
  if (::close(fd) != 0 && written) written = fail("writing the update: " + system_message(errno));
  if (written && ::rename(temp.c_str(), program_path.c_str()) != 0)
    written = fail("replacing the program: " + system_message(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
}

Result<std::optional<UpdateInfo>> Updater::check(std::stop_token stop) {
  std::string body;
  auto failure = fetch(
      config_.endpoint, config_.manifest_timeout, [](const net::ResponseHead& head) { return ok_status_or(head.status); },
      [&body](std::string_view piece) -> Status {
        // Stops the manifest at 1 MiB while it arrives, before the piece is added.
        if (body.size() + piece.size() > (1u << 20)) return fail("the update manifest is too large");
        body.append(piece);
        return ok_status();
      },
      stop);
  if (failure) return fail(failure->text);
  auto found = read_update_manifest(body, config_);
  if (!found) return found;
  // Locked only for the store, not during the request, so a slow server does not block an install.
  // A check that finds nothing newer clears the earlier offer; one that fails returns before this
  // and leaves it.
  std::lock_guard<std::mutex> lock(mutex_);
  found_ = found.value();
  return found;
}

Status Updater::install(const std::function<void(const Json&)>& progress, std::stop_token stop) {
  std::optional<UpdateInfo> update;
  {
    // Works on a copy, so a check finishing during the download cannot change the address or
    // signature in use.
    std::lock_guard<std::mutex> lock(mutex_);
    update = found_;
  }
  if (!update) return fail("no update has been found");

  // The key, the signature's encoding and the target are checked before the download, so a
  // hopeless install ends without fetching the package.
  auto key_file = base64_decode_strict(config_.public_key);
  if (!key_file) return fail("the program's update key is not base64");
  auto key = parse_update_public_key(key_file.value());
  if (!key) return std::move(key).take_error();
  auto signature_file = base64_decode_strict(update->signature);
  if (!signature_file) return fail("the update's signature is not base64");

  const std::string target = config_.program_path.empty() ? own_program_path() : config_.program_path;
  if (!can_self_update(target)) return fail("this installation cannot replace its own program file");

  std::string package;
  std::optional<uint64_t> announced;
  const uint64_t cap = config_.max_package_bytes;
  auto failure = fetch(
      update->url, config_.package_timeout,
      [&](const net::ResponseHead& head) -> Status {
        if (auto ok = ok_status_or(head.status); !ok) return ok;
        if (head.content_length && *head.content_length > cap) return fail("the update package is too large");
        announced = head.content_length;
        progress(Json{{"event", "Started"}, {"contentLength", announced ? Json(*announced) : Json(nullptr)}});
        return ok_status();
      },
      [&](std::string_view piece) -> Status {
        // Counted again for each piece, since the server may have announced no length or may send
        // more than it said.
        if (package.size() + piece.size() > cap) return fail("the update package is too large");
        package.append(piece);
        progress(Json{{"event", "Progress"}, {"chunkLength", piece.size()}});
        return ok_status();
      },
      stop);
  if (failure) return fail(failure->text);
  if (announced && *announced != package.size()) return fail("the update package arrived incomplete");

  // Nothing is written before the signature holds.
  if (auto verified = verify_update_signature(key.value(), signature_file.value(), package); !verified)
    return verified;
  // Nor before the signed bytes themselves are the newer release offered.
  const auto inside = package_version(package);
  if (!inside) return fail("the update package names no version");
  // With 1.5.0 running and 1.6.0 offered, a signed 1.4.0 package is refused here, and a signed
  // 1.5.5 one by the comparison with the offer that follows.
  const auto newer = compare_versions(*inside, config_.running_version);
  if (!newer || *newer <= 0)
    return fail("the update package is version " + *inside + ", not newer than the running " +
                config_.running_version);
  if (compare_versions(*inside, update->version) != 0)
    return fail("the update package is version " + *inside + ", not the offered " + update->version);
  if (auto replaced = replace_program_file(target, package); !replaced) return replaced;
  // Sent only after the rename, so the page can take it as the sign that a restart will start the
  // new file.
  progress(Json{{"event", "Finished"}});
  return ok_status();
}

namespace {

// The same arguments the program was started with, from the kernel.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> args;
  size_t start = 0;
  // The kernel ends each argument with a zero byte. Stopping at the size keeps the last one from
  // adding an empty argument, while empty arguments in between are kept.
  while (start < all.size()) {
    const size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

}  // namespace

// Each body holds its own share of the updater, so it lives as long as the table's commands do and
// they all see the same offer.
void register_update_commands(CommandTable& table, std::shared_ptr<Updater> updater) {
  table.network("check_update", {}, [updater](const Args&, CommandContext& ctx) -> Result<Json> {
    auto found = updater->check(ctx.stop);
    if (!found) {
      std::cerr << "[updater] check failed: " << found.error() << '\n';
      return std::move(found).take_error();
    }
    // A JSON null tells the page that there is nothing newer.
    if (!found.value()) return Json(nullptr);
    const UpdateInfo& u = *found.value();
    return Json{{"version", u.version}, {"notes", u.notes}, {"pub_date", u.pub_date}};
  });

  table.network("install_update", {}, [updater](const Args&, CommandContext& ctx) -> Result<Json> {
    App& app = ctx.app;
    // The install runs on the network runner, so each event is copied and posted to the main
    // thread before it goes to the windows.
    auto installed = updater->install(
        [&app](const Json& event) { app.post_to_main([&app, event] { app.emit_all("update-progress", event); }); },
        ctx.stop);
    if (!installed) {
      std::cerr << "[updater] install failed: " << installed.error() << '\n';
      return std::move(installed).take_error();
    }
    return Json(nullptr);
  });

  table.sync("restart_app", {}, [updater](const Args&, CommandContext&) -> Result<Json> {
    const std::string program =
        updater->config().program_path.empty() ? own_program_path() : updater->config().program_path;
    std::vector<std::string> args = own_arguments();
    if (args.empty()) args.push_back(program);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change from here on. execv
    // needs the null pointer as the end of the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // Only reached when the new program could not be started: keep running.
    const std::string error = "restart failed: " + system_message(errno);
    std::cerr << "[updater] " << error << '\n';
    return fail(error);
  });
}

}  // namespace wexa
