/*
 * Keeps a folder of theme files that the page can list, save to and delete from, with no theme
 * held in memory between calls. Listing creates the folder with an example on first use; otherwise
 * it gathers the YAML names, sorts them, then reads each file and records failures beside the
 * successes. Saving and deleting build a file name from an id, so both check the id before they
 * touch the folder.
 */
#include "commands/config/themes.h"

#include "commands/fd_io.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>
#include <vector>

#include "commands/paths.h"
#include "commands/text_file.h"
#include "lib/dispatcher.h"

namespace wexa {

namespace fs = std::filesystem;

// Saved as example.yaml, which load_custom_themes skips, so values changed in place have no effect
// until the file is copied under another name.
const std::string_view kExampleThemeYaml =
    "# Wexa Theme — Example\r\n"
    "# ─────────────────────────────────────────────────────────────────────────────\r\n"
    "# Copy this file, rename it, and edit the values to create a custom theme.\r\n"
    "# Place .yaml files in this folder and restart Wexa to load them.\r\n"
    "# Only include the properties you want to override — everything else inherits\r\n"
    "# from the built-in defaults.\r\n"
    "#\r\n"
    "# Colour values accept any valid CSS colour: #rrggbb, rgb(), hsl(), etc.\r\n"
    "\r\n"
    "name: My Custom Theme\r\n"
    "\r\n"
    "colors:\r\n"
    "  primary:    \"#1B3A5C\"   # title/section slide background, strong accents\r\n"
    "  accent:     \"#2563EB\"   # links, highlights, progress bars\r\n"
    "  background: \"#ffffff\"   # default slide background\r\n"
    "  text:       \"#1a1a1a\"   # body text\r\n"
    "  title_text: \"#ffffff\"   # text on title and section slides\r\n"
    "  section_bg: \"#E8F0FE\"   # section divider background\r\n"
    "  code_bg:    \"#F5F7FA\"   # code block background\r\n"
    "\r\n"
    "fonts:\r\n"
    "  title: \"Inter, 'Helvetica Neue', Arial, sans-serif\"\r\n"
    "  body:  \"Inter, 'Helvetica Neue', Arial, sans-serif\"\r\n"
    "  code:  \"'JetBrains Mono', 'Fira Code', monospace\"\r\n"
    "\r\n"
    "layout:\r\n"
    "  title_align:   center      # center | left | bottom-left\r\n"
    "  heading_align: left        # left | center\r\n"
    "  decoration:    none        # none | dots | grid | diagonal | bar-left\r\n"
    "\r\n"
    "footer:\r\n"
    "  show:              false\r\n"
    "  text:              \"{title} — {slide_number} / {total}\"\r\n"
    "  show_slide_number: true\r\n"
    "\r\n"
    "header:\r\n"
    "  show: false\r\n"
    "  text: \"\"\r\n";

namespace {

// Compared with the stem alone, and case counts: example.yml is skipped too, Example.yaml is
// listed.
constexpr const char* kExampleName = "example";

// Folder names need not be UTF-8; the page only shows this text.
std::string lossy_utf8(const std::string& bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

Result<std::string> read_theme_file(const fs::path& path) {
  auto read = read_whole_file(path.string(), kMaxOwnFileBytes, kTooLargeOwnFile);
  if (!read) return read;
  if (!is_valid_utf8(read.value())) return fail("the file is not valid UTF-8 text");
  return read;
}

bool has_theme_extension(const fs::path& name) {
  // path::extension already treats a leading lone dot as part of the stem.
  const std::string ext = name.extension().string();
  return ext == ".yaml" || ext == ".yml";
}

}  // namespace

bool is_valid_theme_id(std::string_view id) {
  if (id.empty()) return false;
  const char* end = nullptr;
  // Must come before the loop, whose GLib calls expect valid UTF-8. With an explicit length it
  // also refuses a NUL byte, which would cut the file name short at c_str().
  if (!g_utf8_validate(id.data(), static_cast<gssize>(id.size()), &end)) return false;
  for (const char* p = id.data(); p < id.data() + id.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '-' || c == '_' || g_unichar_isalpha(c)) continue;
    // Letters have passed already, so this lets in numbers, including signs such as a superscript
    // two or a Roman numeral character. A dot or slash ends in the default case: "../x" fails at
    // its first character. A separate combining accent is refused as well.
    switch (g_unichar_type(c)) {
      case G_UNICODE_DECIMAL_NUMBER:
      case G_UNICODE_LETTER_NUMBER:
      case G_UNICODE_OTHER_NUMBER:
        continue;
      default:
        return false;
    }
  }
  return true;
}

Result<fs::path> theme_dir() {
  const fs::path base = user_config_dir();
  // A relative base would put the themes under whatever the working directory is.
  if (base.empty() || !base.is_absolute()) return fail("unknown path");
  return base / "themes";
}

Result<Json> load_custom_themes() {
  auto dir_result = theme_dir();
  if (!dir_result) return std::move(dir_result).take_error();
  const fs::path& dir = dir_result.value();
  const std::string dir_text = lossy_utf8(dir.string());

  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  // A failed status check comes here too; its own error is dropped, and create_directories decides
  // whether the path can be used.
  if (ec || st.type() == fs::file_type::not_found) {
    ec.clear();
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    if (auto written = write_whole_file((dir / "example.yaml").string(), kExampleThemeYaml); !written)
      return std::move(written).take_error();
    return Json::array({dir_text, Json::array()});
  }

  struct Found {
    std::string file_name;
    std::string id;
    fs::path path;
  };
  std::vector<Found> found;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(ec.message());
  // increment(ec) stores an error instead of throwing, so the names gathered before a failure are
  // still used.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path name = it->path().filename();
    if (!has_theme_extension(name)) continue;
    std::string id = name.stem().string();
    // The id goes into Json, which needs valid UTF-8 to be serialised. Several such files would
    // share the id "custom".
    if (!is_valid_utf8(id)) id = "custom";
    if (id == kExampleName) continue;
    found.push_back({name.string(), std::move(id), it->path()});
  }
  if (ec) std::cerr << "[themes] listing " << dir_text << " stopped early: " << ec.message() << '\n';

  // Compares bytes, so "dark.yaml" comes before "dark.yml" ('a' before 'm'), the order
  // delete_theme relies on, and ASCII capitals come before small letters.
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.file_name < b.file_name; });

  // One unreadable file must not hide every other theme. The page is told
  // each listed theme's file name, and which files were left out and why,
  // so that its notice can name them.
  Json themes = Json::array(), files = Json::array(), left_out = Json::array();
  for (const auto& f : found) {
    auto text = read_theme_file(f.path);
    const std::string file_name = lossy_utf8(f.file_name);
    if (!text) {
      std::cerr << "[themes] skipped " << lossy_utf8(f.path.string()) << ": " << text.error()
                << '\n';
      left_out.push_back(Json::array({file_name, text.error()}));
      continue;
    }
    // Both arrays grow together, only after a successful read, so one index means the same theme
    // in each.
    themes.push_back(Json::array({f.id, std::move(text.value())}));
    files.push_back(file_name);
  }
  return Json::array({dir_text, std::move(themes), std::move(files), std::move(left_out)});
}

Result<Json> save_theme(const std::string& id, const std::string& yaml) {
  if (!is_valid_theme_id(id)) return fail("invalid theme id");
  auto dir = theme_dir();
  if (!dir) return std::move(dir).take_error();
  std::error_code ec;
  // No error if the folder is already there. When saving creates it, later listings find a folder
  // and do not write the example.
  fs::create_directories(dir.value(), ec);
  if (ec) return fail(ec.message());
  // The extension is fixed: saving "dark" when only dark.yml exists adds dark.yaml, which then
  // sorts ahead of it.
  if (auto written = write_whole_file((dir.value() / (id + ".yaml")).string(), yaml); !written)
    return std::move(written).take_error();
  return Json(nullptr);
}

Result<Json> delete_theme(const std::string& id) {
  if (!is_valid_theme_id(id)) return fail("invalid theme id");
  auto dir = theme_dir();
  if (!dir) return std::move(dir).take_error();
  // The listing takes ".yaml" before ".yml" for the same stem, so that is
  // the file the theme was loaded from.
  for (const char* ext : {".yaml", ".yml"}) {
    const fs::path file = dir.value() / (id + ext);
    struct stat st;
    // lstat sees a link itself, and unlink removes the link, not its target. When neither file is
    // found the loop runs out and the answer is still success.
    if (::lstat(file.c_str(), &st) != 0) continue;
    if (::unlink(file.c_str()) != 0) return fail(system_message(errno));
    // With dark.yaml and dark.yml both present, only dark.yaml goes and dark.yml stays.
    break;
  }
  return Json(nullptr);
}

void register_theme_commands(CommandTable& table) {
  table.sync("load_custom_themes", {},
             [](const Args&, CommandContext&) { return load_custom_themes(); });
  // args.text(n) follows the order of this list, so moving an entry means changing the indices
  // too.
  table.sync("save_theme", {{"id", ArgKind::Text}, {"yaml", ArgKind::Text}},
             [](const Args& args, CommandContext&) { return save_theme(args.text(0), args.text(1)); });
  table.sync("delete_theme", {{"id", ArgKind::Text}},
             [](const Args& args, CommandContext&) { return delete_theme(args.text(0)); });
}

}  // namespace wexa
