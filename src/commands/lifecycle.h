#pragma once
// Start-up files and the exit handshake with the page.
#include <string>
#include <vector>

#include "commands/app.h"
#include "commands/app_state.h"

namespace wexa {

class CommandTable;

// The folder the process runs in, spelled as the shell spelled it ($PWD) when
// that names the same folder, so linked folders keep the names the user sees.
std::string start_folder();

// The command-line arguments worth handing to the page: the program path,
// anything starting with '-' and names of nothing are dropped; each one kept
// is made absolute against `cwd` (the folder the program was started in), with
// "." and ".." folded away. Nothing else is expanded ("~" included: the shell
// has done that already).
std::vector<std::string> startup_files(const std::vector<std::string>& argv, const std::string& cwd);

// Appends the kept arguments to the pending-open list.
void fill_pending_open(AppState& state, const std::vector<std::string>& argv, const std::string& cwd);

enum class ExitDecision { Proceed, Prevent };

// Whether an exit request that reaches the event loop goes through. A page
// whose web process died can no longer confirm anything, so it never holds
// the program open.
ExitDecision decide_exit(bool exit_confirmed, bool main_exists, bool main_page_alive);

// The run-event handler's answer to one exit request: when it is held back,
// every window hears `app-exit-requested` so the page can ask the user.
ExitDecision handle_exit_request(AppState& state, App& app, bool main_page_alive);

void register_lifecycle_commands(CommandTable& table);

}  // namespace wexa
