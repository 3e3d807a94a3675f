/*
 * Puts together the pages' content security policy, the shell operations the windows may call and
 * the main window's settings as one AppConfig. The media variant stands apart: it takes a finished
 * policy and inserts one more origin.
 */
#include "lib/config.h"

#include "commands/paths.h"

namespace wexa {

std::string content_security_policy(const std::vector<std::string>& script_hashes) {
  const std::string app = std::string(kAppScheme) + ":";
  const std::string local = std::string(kLocalFileScheme) + ":";
  std::string script = "'self'";
  // Inline scripts run only when their hash is listed here, since script-src, unlike style-src,
  // has no 'unsafe-inline'.
  for (const auto& h : script_hashes) script += " " + h;
  // The bridge is in-process, so connect-src names no bridge scheme or origin.
  return "default-src 'self'; "
         "script-src " + script + "; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: https: " + local + " " + app + "; "
         "media-src 'self' blob: data: " + local + " " + app + " https:; "
         "font-src 'self' data: " + local + " https:; "
         "connect-src 'self' " + kCodeHostApi + " " + kCodeHostRaw + " " + kThemeLibraryHost + "; "
         "object-src 'none'; "
         "base-uri 'self'";
}

std::string content_security_policy_with_media(const std::string& csp, const std::string& origin) {
  const std::string directive = "media-src ";
  const auto at = csp.find(directive);
  // A space or semicolon in the origin would add a further source or directive to the policy, so
  // such an origin leaves it unchanged, as does a policy without media-src.
  if (at == std::string::npos || origin.find_first_of("; ") != std::string::npos) return csp;
  std::string out = csp;
  // Goes in front of the existing sources: "media-src 'self'" becomes "media-src ORIGIN 'self'".
  out.insert(at + directive.size(), origin + " ");
  return out;
}

// An operation missing from this list is refused by Capability::allows for both windows, so a new
// shell operation has to be added here.
Capability window_capability() {
  Capability c;
  c.windows = {"main", "audience"};
  c.operations = {
      // events between windows
      "event.emit", "event.emit_to",
      // window queries and control
      "window.current_monitor", "window.available_monitors", "window.is_fullscreen",
      "window.is_maximized", "window.close", "window.create", "window.destroy",
      "window.minimize", "window.toggle_maximize", "window.start_dragging",
      "window.start_resize", "window.set_fullscreen", "window.set_position",
      "window.set_size", "window.set_title", "window.set_focus", "window.exists",
      // the interface scale, as the web view's own zoom
      "window.set_zoom",
      // dialogs and the opener
      "dialog.open", "dialog.save", "dialog.message", "opener.open_url",
      "opener.reveal_item_in_dir",
      // the exports' diagrams, drawn in a hidden view of their own
      "diagrams.draw", "diagrams.mirror", "diagrams.release",
  };
  return c;
}

AppConfig build_app_config(const std::vector<std::string>& script_hashes) {
  AppConfig config;
  config.identifier = kAppIdentifier;
  // Fields not named keep their defaults, so the window is resizable, visible and focused. The
  // names have to follow the order of the struct's declaration.
  config.main_window = WindowConfig{
      .label = "main",
      .page = "index.html",
      .title = kProductName,
      .width = 1400,
      .height = 860,
      .min_width = 900,
      .min_height = 600,
      .decorations = false,
  };
  config.csp = content_security_policy(script_hashes);
  config.capability = window_capability();
  config.window_state_skip = {"audience"};
  return config;
}

}  // namespace wexa
