#include "commands/lifecycle.h"

#include <sys/stat.h>

#include "lib/dispatcher.h"

namespace wexa {

std::vector<std::string> startup_files(const std::vector<std::string>& argv) {
  std::vector<std::string> kept;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg.empty() || arg[0] == '-') continue;
    struct stat st;
    if (::stat(arg.c_str(), &st) != 0) continue;
    kept.push_back(arg);
  }
  return kept;
}

void fill_pending_open(AppState& state, const std::vector<std::string>& argv) {
  auto kept = startup_files(argv);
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
