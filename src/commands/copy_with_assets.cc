#include "commands/copy_with_assets.h"

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "commands/document_files.h"
#include "commands/text_file.h"
#include "lib/dispatcher.h"

namespace wexa {

namespace fs = std::filesystem;

namespace {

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

std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string() : parent.string();
}

// Same file by device and inode: copying a file onto itself would truncate it.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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

Status copy_file_with_assets(const std::string& src_path, const std::string& content,
                             const std::string& dest_path, const std::vector<std::string>& asset_refs) {
  auto source = canonical_path(src_path);
  if (!source) return fail("Failed to read file: " + source.error());
  auto dest = resolve_write_target(dest_path);
  if (!dest) return std::move(dest).take_error();

  // Through the atomic write, so a failed write never leaves half a deck, and
  // a copy over the open deck itself replaces it whole.
  if (auto written = atomic_write_file(dest.value(), content); !written)
    return fail("Cannot write destination: " + system_part(written.error()));
  if (asset_refs.empty()) return ok_status();

  const std::string source_folder = folder_of(source.value());
  if (source_folder.empty()) return fail("Invalid source path");
  const std::string dest_folder = folder_of(dest.value());
  if (dest_folder.empty()) return fail("Invalid dest path");

  for (const std::string& ref : asset_refs) {
    if (reference_leaves_folder(ref)) continue;
    const std::string from = (fs::path(source_folder) / ref).string();
    const std::string to = (fs::path(dest_folder) / ref).string();

    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    if (ec) return fail("Cannot create dir for " + ref + ": " + ec.message());
    if (!is_valid_utf8(from)) return fail("Asset path contains non-UTF-8 characters: " + quoted(from));
    auto real_from = canonical_path(from);
    if (!real_from) return fail("Failed to read file: " + real_from.error());
    if (!is_valid_utf8(to)) return fail("Asset dest path contains non-UTF-8 characters: " + quoted(to));
    auto real_to = resolve_write_target(to);
    if (!real_to) return std::move(real_to).take_error();

    // Copying into the deck's own folder meets each image itself.
    if (same_file(real_from.value(), real_to.value())) continue;
    fs::copy_file(real_from.value(), real_to.value(), fs::copy_options::overwrite_existing, ec);
    if (ec) return fail("Cannot copy " + ref + ": " + ec.message());
  }
  return ok_status();
}

void register_copy_with_assets_commands(CommandTable& table) {
  table.sync("copy_file_with_assets",
             {{"srcPath", ArgKind::Text},
              {"content", ArgKind::Text},
              {"destPath", ArgKind::Text},
              {"assetRefs", ArgKind::TextList}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               auto copied = copy_file_with_assets(args.text(0), args.text(1), args.text(2), args.texts(3));
               if (!copied) return std::move(copied).take_error();
               return Json(nullptr);
             });
}

}  // namespace wexa
