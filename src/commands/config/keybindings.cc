/*
 * Hands the page its keyboard shortcuts file as a path and text pair, writing a template first
 * when no file is there. Nothing is parsed or cached here, so each call reads the file again.
 */
#include "commands/config/keybindings.h"

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "commands/fd_io.h"
#include "commands/paths.h"
#include "commands/text_file.h"
#include "lib/dispatcher.h"

namespace wexa {

namespace fs = std::filesystem;

// On a first run this text is read back through the UTF-8 check in load_keybindings, so it must
// itself stay valid UTF-8; the dashes in it are multi-byte.
const std::string_view kKeybindingsTemplate =
    "# Wexa — Keyboard Shortcuts\r\n"
    "# ─────────────────────────────────────────────────────────────────────────────\r\n"
    "# Edit this file to customise keyboard shortcuts, then restart Wexa.\r\n"
    "#\r\n"
    "# Format:   action: modifier+key\r\n"
    "# Modifiers (combine with +):  ctrl  shift  alt\r\n"
    "#\r\n"
    "# Available actions:\r\n"
    "#   new_file    open_file    save    save_as    focus_mode    hide_slide\r\n"
    "\r\n"
    "new_file:   ctrl+n\r\n"
    "open_file:  ctrl+o\r\n"
    "save:       ctrl+s\r\n"
    "save_as:    ctrl+shift+s\r\n"
    "focus_mode: ctrl+shift+f\r\n"
    "hide_slide: ctrl+shift+h\r\n";

Result<Json> load_keybindings() {
  const fs::path base = user_config_dir();
  if (base.empty() || !base.is_absolute()) return fail("the user configuration folder is unknown");
  const fs::path path = base / "keybindings.yaml";

  struct stat st;
  // lstat looks at the name itself, so a symbolic link whose target is gone counts as present and
  // the template is not written through it.
  if (::lstat(path.c_str(), &st) != 0) {
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) return fail(ec.message());
    if (auto written = write_whole_file(path.string(), kKeybindingsTemplate); !written)
      return std::move(written).take_error();
  }

  auto text = read_whole_file(path.string(), kMaxOwnFileBytes, kTooLargeOwnFile);
  if (!text) return std::move(text).take_error();
  if (!is_valid_utf8(text.value())) return fail("the file is not valid UTF-8 text");
  // The page shows the path only as text; a folder name need not be UTF-8.
  gchar* shown = g_utf8_make_valid(path.c_str(), -1);
  // Json needs valid UTF-8 to be serialised. The std::string copies "shown", so that can be freed
  // before returning.
  Json answer = Json::array({std::string(shown), std::move(text.value())});
  g_free(shown);
  return answer;
}

void register_keybinding_commands(CommandTable& table) {
  table.sync("load_keybindings", {}, [](const Args&, CommandContext&) { return load_keybindings(); });
}

}  // namespace wexa
