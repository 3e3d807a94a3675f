#include "commands/lifecycle.h"

#include <glib.h>
#include <sys/stat.h>

#include "lib/dispatcher.h"

namespace wexa {

namespace {

std::string take_gchar(gchar* text) {
  std::string out = text;
  g_free(text);
  return out;
}

bool same_object(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::string start_folder() { return take_gchar(g_get_current_dir()); }

std::vector<std::string> startup_files(const std::vector<std::string>& argv, const std::string& cwd) {
  std::vector<std::string> kept;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg.empty() || arg[0] == '-') continue;
    // The page, the recent list, the watcher and the saved session all take
    // the path without knowing where the program was started, so a relative
    // one is made absolute here, against the folder it was typed in.
    const std::string joined =
        g_path_is_absolute(arg.c_str()) ? arg : take_gchar(g_build_filename(cwd.c_str(), arg.c_str(), nullptr));
    struct stat st;
    if (::stat(joined.c_str(), &st) != 0) continue;
    // "." and ".." are folded away by name. A ".." that steps back out of a
    // linked folder can then name another object than the one the system
    // found; the joined path, which names the right one, is kept instead.
    std::string tidy = take_gchar(g_canonicalize_filename(joined.c_str(), nullptr));
    struct stat tidy_st;
    kept.push_back(::stat(tidy.c_str(), &tidy_st) == 0 && same_object(st, tidy_st) ? std::move(tidy) : joined);
  }
  return kept;
}

void fill_pending_open(AppState& state, const std::vector<std::string>& argv, const std::string& cwd) {
  auto kept = startup_files(argv, cwd);
  if (kept.empty()) return;
  std::lock_guard lock(state.pending_mutex);
  state.pending_open.insert(state.pending_open.end(), kept.begin(), kept.end());
}

ExitDecision decide_exit(bool exit_confirmed, bool main_exists, bool main_page_alive) {
  if (exit_confirmed || !main_exists || !main_page_alive) return ExitDecision::Proceed;
  return ExitDecision::Prevent;
}

ExitDecision handle_exit_request(AppState& state, App& app, bool main_page_alive) {
  auto decision = decide_exit(state.exit_confirmed.load(), app.has_window("main"), main_page_alive);
  if (decision == ExitDecision::Prevent) app.emit_all("app-exit-requested", nullptr);
  return decision;
}

void register_lifecycle_commands(CommandTable& table) {
  table.sync("take_pending_open", {}, [](const Args&, CommandContext& ctx) -> Result<Json> {
    std::vector<std::string> taken;
    {
      std::lock_guard lock(ctx.state.pending_mutex);
      taken.swap(ctx.state.pending_open);
    }
    return Json(taken);
  });
  table.sync("confirm_exit", {}, [](const Args&, CommandContext& ctx) -> Result<Json> {
    ctx.state.exit_confirmed.store(true, std::memory_order_seq_cst);
    ctx.app.save_window_state();
    ctx.app.exit(0);
    return Json(nullptr);
  });
}

}  // namespace wexa
