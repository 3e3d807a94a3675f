#include "commands/copy_with_assets.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "commands/assets/media_store.h"
#include "commands/assets/new_file.h"
#include "commands/document_files.h"
#include "commands/fd_io.h"
#include "commands/text_file.h"
#include "lib/dispatcher.h"

namespace wexa {

namespace fs = std::filesystem;

namespace {

constexpr int kCandidates = 10000;  // the reference's own name, then -1 ... -9999
constexpr const char* kDiskFull = "the disk is full";

std::atomic<uint64_t> g_copy_temp_counter{0};

// `"path"` with quotes, backslashes and control bytes escaped, so a name that
// is not text still reads unambiguously in an error.
std::string quoted(const std::string& path) {
  gchar* escaped = g_strescape(path.c_str(), nullptr);
  std::string out = "\"" + std::string(escaped) + "\"";
  g_free(escaped);
  return out;
}

// The message after the "Failed to …: " prefix of the shared file routines.
std::string system_part(const std::string& error) {
  const size_t colon = error.find(": ");
  return colon == std::string::npos ? error : error.substr(colon + 2);
}

bool is_disk_full(int err) { return err == ENOSPC || err == EDQUOT; }

bool is_disk_full_text(const std::string& message) {
  return message == system_message(ENOSPC) || message == system_message(EDQUOT);
}

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string() : parent.string();
}

bool exists_no_follow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool inside_folder(const std::string& path, const std::string& folder) {
  const std::string prefix = folder == "/" ? folder : folder + "/";
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Same file by device and inode: copying a file onto itself would truncate it.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the file at `existing` is the source or holds the same bytes.
bool holds_source(const std::string& source, const std::string& existing) {
  if (same_file(source, existing)) return true;
  struct stat st;
  auto a = open_regular_for_reading(source, st);
  if (!a) return false;
  auto b = open_regular_for_reading(existing, st);
  if (!b) {
    ::close(a.value());
    return false;
  }
  const bool same = fds_hold_same_bytes(a.value(), b.value());
  ::close(a.value());
  ::close(b.value());
  return same;
}

// `folder/name-n.ext` for candidate n of the reference's last component, by
// the same rule as the media store's names, but keeping the stem as the deck
// spells it: the copy's reference is rewritten, not sanitised.
std::string candidate_path(const std::string& path, int n) {
  if (n == 0) return path;
  const fs::path p(path);
  const std::string name = p.filename().string();
  const size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot != 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  return (p.parent_path() / (stem + "-" + std::to_string(n) + ext)).string();
}

// The reference with its last component replaced by that of `new_path`.
std::string renamed_reference(const std::string& ref, const std::string& new_path) {
  const size_t slash = ref.find_last_of('/');
  const std::string name = fs::path(new_path).filename().string();
  return slash == std::string::npos ? name : ref.substr(0, slash + 1) + name;
}

// Percent-encodes what would end or break a Markdown image target or a
// quoted HTML attribute, and the percent sign itself, since the page decodes
// every reference.
std::string encode_reference(const std::string& ref) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : ref) {
    const bool unsafe = c <= 0x20 || c == 0x7f || std::string_view("\"'%()<>[]\\").find(static_cast<char>(c)) !=
                                                      std::string_view::npos;
    if (!unsafe) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
  return out;
}

std::string percent_decoded(const std::string& text, bool& ok) {
  gchar* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  ok = decoded != nullptr;
  std::string out = decoded ? decoded : "";
  g_free(decoded);
  return out;
}

bool is_word_char(char c) { return g_ascii_isalnum(c) || c == '_'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct TargetSpan {
  size_t start, end;
};

// Where the image targets of `text` lie, found the way the page collects the
// references it sends: `![…](target)` and the quoted `src` of `<img …>`.
std::vector<TargetSpan> image_targets(const std::string& text) {
  std::vector<TargetSpan> spans;
  const size_t n = text.size();
  for (size_t i = text.find("!["); i != std::string::npos;) {
    const size_t close = text.find(']', i + 2);
    if (close == std::string::npos) break;
    size_t next = i + 1;
    if (close + 1 < n && text[close + 1] == '(') {
      const size_t end = text.find(')', close + 2);
      if (end != std::string::npos && end > close + 2) {
        spans.push_back({close + 2, end});
        next = end + 1;
      }
    }
    i = text.find("![", next);
  }
  for (size_t i = text.find('<'); i != std::string::npos; i = text.find('<', i + 1)) {
    if (i + 4 > n || g_ascii_strncasecmp(text.c_str() + i + 1, "img", 3) != 0) continue;
    if (i + 4 < n && is_word_char(text[i + 4])) continue;
    for (size_t p = i + 4; p < n && text[p] != '>'; ++p) {
      if (p + 3 > n || g_ascii_strncasecmp(text.c_str() + p, "src", 3) != 0 || is_word_char(text[p - 1])) continue;
      size_t q = p + 3;
      while (q < n && is_space(text[q])) ++q;
      if (q >= n || text[q] != '=') continue;
      ++q;
      while (q < n && is_space(text[q])) ++q;
      if (q >= n || (text[q] != '"' && text[q] != '\'')) continue;
      const size_t end = text.find(text[q], q + 1);
      if (end == std::string::npos) continue;
      spans.push_back({q + 1, end});
      i = end;
      break;
    }
  }
  std::sort(spans.begin(), spans.end(), [](const TargetSpan& a, const TargetSpan& b) { return a.start < b.start; });
  return spans;
}

// `content` with every image target that names a renamed reference pointing
// at its new name; everything else is left exactly as written.
std::string with_renamed_targets(const std::string& content, const std::map<std::string, std::string>& renamed) {
  if (renamed.empty()) return content;
  std::string out;
  size_t copied = 0;
  for (const TargetSpan& span : image_targets(content)) {
    if (span.start < copied) continue;  // inside a target already rewritten
    bool ok = false;
    const std::string ref = percent_decoded(content.substr(span.start, span.end - span.start), ok);
    if (!ok) continue;
    const auto found = renamed.find(ref);
    if (found == renamed.end()) continue;
    out.append(content, copied, span.start - copied);
    out += encode_reference(found->second);
    copied = span.end;
  }
  out.append(content, copied, std::string::npos);
  return out;
}

// What the copy wrote, so a full disk can take it all back.
struct Written {
  std::vector<std::string> files;
  std::vector<std::string> folders;  // in the order made, parents first
  void undo() const {
    for (auto it = files.rbegin(); it != files.rend(); ++it) ::unlink(it->c_str());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
  }
};

// Creates `folder` with its missing parents, noting each one made.
std::error_code make_folders(const fs::path& folder, Written& written) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !exists_no_follow(p.string()); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) written.folders.push_back(it->string());
  return {};
}

// Copies `from` to the free name `to` through a temporary sibling, so no
// half-copied picture ever carries a name, and an existing file is never
// replaced. Errors are the system's message.
Status copy_to_free_name(const std::string& from, const std::string& to) {
  struct stat st;
  auto in = open_regular_for_reading(from, st);
  if (!in) return fail(system_message(EACCES));
  const int in_fd = in.value();
  std::string temp;
  int out_fd = -1;
  const size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
  const size_t name_max = name_max_of(folder);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    temp = to.substr(0, slash + 1) +
           temp_sibling_name(name, std::to_string(g_copy_temp_counter.fetch_add(1)), name_max);
    out_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out_fd >= 0 || errno != EEXIST) break;
  }
  if (out_fd < 0) {
    const int err = errno;
    ::close(in_fd);
    return fail(system_message(err));
  }
  Status done = copy_fd(in_fd, out_fd);
  ::close(in_fd);
  if (done && ::fsync(out_fd) != 0) done = fail(system_message(errno));
  if (::close(out_fd) != 0 && done) done = fail(system_message(errno));
  if (done) {
    auto moved = move_into_free_name(AT_FDCWD, temp, to);
    if (!moved) {
      done = std::move(moved).take_error();
    } else if (!moved.value()) {
      done = fail(system_message(EEXIST));
    }
  }
  // A move takes the temporary name away; after a failure it is still there.
  if (!done) ::unlink(temp.c_str());
  return done;
}

// One reference's place in the copy, decided before anything is written so
// the deck copy already names the pictures where they will be.
struct Plan {
  std::string ref;
  std::string dest;       // where the picture goes; empty when not copied
  bool reuse = false;     // that file already holds the picture
};

Plan plan_reference(const std::string& ref, const std::string& source_folder, const std::string& dest_folder,
                    std::set<std::string>& taken) {
  Plan plan;
  plan.ref = ref;
  if (reference_leaves_folder(ref)) return plan;
  auto real_from = canonical_path((fs::path(source_folder) / ref).string());
  if (!real_from) return plan;  // the copy itself reports it
  if (!inside_folder(real_from.value(), source_folder)) return plan;  // never copied
  auto real_to = resolve_write_target((fs::path(dest_folder) / ref).string());
  if (!real_to) {
    plan.dest = (fs::path(dest_folder) / ref).string();  // its folder does not exist yet
    taken.insert(plan.dest);
    return plan;
  }
  for (int n = 0; n < kCandidates; ++n) {
    const std::string candidate = candidate_path(real_to.value(), n);
    if (taken.count(candidate)) continue;
    if (!exists_no_follow(candidate)) {
      plan.dest = candidate;
      taken.insert(candidate);
      return plan;
    }
    if (holds_source(real_from.value(), candidate)) {
      plan.dest = candidate;
      plan.reuse = true;
      return plan;
    }
  }
  plan.dest = real_to.value();  // the copy reports the names used up
  return plan;
}

}  // namespace

bool reference_leaves_folder(const std::string& ref) {
  if (ref.empty()) return false;
  if (ref[0] == '/' || ref[0] == '\\') return true;
  if (ref.size() >= 2 && g_ascii_isalpha(ref[0]) && ref[1] == ':') return true;
  size_t start = 0;
  while (start <= ref.size()) {
    const size_t end = ref.find_first_of("/\\", start);
    const size_t stop = end == std::string::npos ? ref.size() : end;
    if (ref.compare(start, stop - start, "..") == 0 && stop - start == 2) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::string rewrite_image_references(const std::string& content,
                                     const std::map<std::string, std::string>& renamed) {
  return with_renamed_targets(content, renamed);
}

Result<CopyReport> copy_file_with_assets(const std::string& src_path, const std::string& content,
                                         const std::string& dest_path,
                                         const std::vector<std::string>& asset_refs) {
  auto source = canonical_path(src_path);
  if (!source) return fail("Failed to read file: " + source.error());
  auto dest = resolve_write_target(dest_path);
  if (!dest) return std::move(dest).take_error();
  const std::string source_folder = folder_of(source.value());
  const std::string dest_folder = folder_of(dest.value());

  // Where each picture will go: a name that holds a different file in the
  // destination is never written over; the picture takes the next free
  // `-n` name and the copy's references follow it.
  std::vector<Plan> plans;
  std::map<std::string, std::string> renamed;
  if (!source_folder.empty() && !dest_folder.empty()) {
    std::set<std::string> taken;
    for (const std::string& ref : asset_refs) {
      Plan plan = plan_reference(ref, source_folder, dest_folder, taken);
      if (!plan.dest.empty()) {
        const std::string own = (fs::path(dest_folder) / ref).string();
        auto real_own = resolve_write_target(own);
        if (real_own && real_own.value() != plan.dest) renamed[ref] = renamed_reference(ref, plan.dest);
      }
      plans.push_back(std::move(plan));
    }
  }

  Written written;
  const bool deck_is_new = !exists_no_follow(dest.value());
  // Through the atomic write, so a failed write never leaves half a deck, and
  // a copy over the open deck itself replaces it whole.
  if (auto put = atomic_write_file(dest.value(), with_renamed_targets(content, renamed)); !put) {
    const std::string why = system_part(put.error());
    return fail("Cannot write destination: " + (is_disk_full_text(why) ? std::string(kDiskFull) : why));
  }
  if (deck_is_new) written.files.push_back(dest.value());
  CopyReport report;
  if (asset_refs.empty()) return report;
  if (source_folder.empty()) return fail("Invalid source path");
  if (dest_folder.empty()) return fail("Invalid dest path");

  // A full disk takes back everything this copy wrote: a copy that cannot be
  // whole is not left half made. Other failures keep what was done.
  auto disk_full = [&](std::string message) -> Result<CopyReport> {
    written.undo();
    return fail(std::move(message));
  };

  std::set<std::string> swept;
  for (const Plan& plan : plans) {
    const std::string& ref = plan.ref;
    if (reference_leaves_folder(ref)) continue;
    const std::string from = (fs::path(source_folder) / ref).string();
    const std::string to = plan.dest.empty() ? (fs::path(dest_folder) / ref).string() : plan.dest;

    if (std::error_code ec = make_folders(fs::path(to).parent_path(), written); ec) {
      if (is_disk_full(ec.value())) return disk_full("Cannot create dir for " + ref + ": " + kDiskFull);
      return fail("Cannot create dir for " + ref + ": " + ec.message());
    }
    if (!is_valid_utf8(from)) return fail("Asset path contains non-UTF-8 characters: " + quoted(from));
    auto real_from = canonical_path(from);
    if (!real_from) return fail("Failed to read file: " + real_from.error());
    // A link to a file outside the deck's folder is not the deck's own
    // picture: its bytes are never taken along.
    if (!inside_folder(real_from.value(), source_folder)) {
      report.skipped_links.push_back(ref);
      continue;
    }
    if (!is_valid_utf8(to)) return fail("Asset dest path contains non-UTF-8 characters: " + quoted(to));
    auto real_to = resolve_write_target(to);
    if (!real_to) return std::move(real_to).take_error();

    if (plan.reuse || same_file(real_from.value(), real_to.value())) continue;
    if (exists_no_follow(real_to.value())) {
      // Taken since the plan, or every name used up: never written over.
      if (holds_source(real_from.value(), real_to.value())) continue;
      return fail("Cannot copy " + ref + ": " + kTooManyAssetNames);
    }
    // What a copy that was killed midway left in that folder goes first.
    const std::string to_folder = real_to.value().substr(0, real_to.value().rfind('/'));
    if (swept.insert(to_folder).second) remove_stale_temp_files(to_folder);
    if (auto copied = copy_to_free_name(real_from.value(), real_to.value()); !copied) {
      if (is_disk_full_text(copied.error())) return disk_full("Cannot copy " + ref + ": " + kDiskFull);
      return fail("Cannot copy " + ref + ": " + copied.error());
    }
    written.files.push_back(real_to.value());
  }
  return report;
}

void register_copy_with_assets_commands(CommandTable& table) {
  // On the worker pool: the pictures may be big, and comparing or copying
  // them must not hold the window.
  table.async("copy_file_with_assets",
              {{"srcPath", ArgKind::Text},
               {"content", ArgKind::Text},
               {"destPath", ArgKind::Text},
               {"assetRefs", ArgKind::TextList}},
              [](const Args& args, CommandContext&) -> Result<Json> {
                auto copied = copy_file_with_assets(args.text(0), args.text(1), args.text(2), args.texts(3));
                if (!copied) return std::move(copied).take_error();
                // The pictures left out, for the page to name; null when none.
                if (copied.value().skipped_links.empty()) return Json(nullptr);
                return Json(copied.value().skipped_links);
              });
}

}  // namespace wexa
