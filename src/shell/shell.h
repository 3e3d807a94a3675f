#pragma once
// Wexa's web-view shell: windows by label, the application and local-file
// schemes, the bridge from the page, events, dialogs, the opener and the
// window state. The engine behind it lives in its own folder; nothing outside
// src/shell sees the engine.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/app.h"
#include "commands/pdf/print_job.h"
#include "commands/result.h"
#include "lib/config.h"
#include "shell/assets.h"

namespace wexa::shell {

using Json = nlohmann::json;

struct ShellOptions {
  AppConfig config;
  const AssetTable* assets = nullptr;
  std::filesystem::path window_state_file;
  // Development and test switches; all off in normal use.
  bool devtools = false;
  bool automation = false;
  // Writes the page's log lines and the shell's start-up marks to the terminal.
  bool trace = false;
};

struct ShellHooks {
  // A call from a permitted page to one of the program's commands. `args` is
  // null when the call carried raw bytes. `reply` must be called once, on the
  // main thread.
  std::function<void(const std::string& window, const std::string& name, const Json* args,
                     std::function<void(Result<Json>)> reply)>
      on_command;
  // Every exit request that reaches the loop; answer true to hold it back.
  std::function<bool(bool main_page_alive)> on_exit_requested;
  // Runs once the configured window exists, before anything else happens.
  std::function<void()> on_ready;
};

class Shell {
 public:
  static std::unique_ptr<Shell> create(ShellOptions options, ShellHooks hooks);
  virtual ~Shell() = default;

  // Runs the event loop on the calling (main) thread; answers the exit code.
  virtual int run() = 0;

  // Ends the loop with `code` (after the current call returns).
  virtual void exit(int code) = 0;
  // Thread-safe.
  virtual void post_to_main(std::function<void()> fn) = 0;

  virtual bool has_window(const std::string& label) = 0;
  // Main thread. Logical pixels; an error names a window that is not there.
  virtual Status move_window(const std::string& label, double x, double y) = 0;
  virtual Status set_window_fullscreen(const std::string& label, bool fullscreen) = 0;
  // Events to every window (target empty) or to one label.
  virtual void emit(const std::string& target, const std::string& event, const Json& payload) = 0;
  virtual void save_window_state() = 0;
  // Main thread. Prints a local page to PDF in a hidden view of its own;
  // `done` runs once, on the main thread, after that view is gone.
  virtual void print_to_pdf(const PrintJob& job, std::function<void(Status)> done) = 0;
  // Main thread. Makes the next print's hidden view ahead of it (see App).
  virtual void prepare_print() = 0;
  // Main thread. The system clipboard's text, or its image as PNG bytes;
  // `done` runs once, on the main thread, with nullopt when there is none.
  virtual void read_clipboard_text(std::function<void(ClipboardRead)> done) = 0;
  virtual void read_clipboard_png(std::function<void(ClipboardRead)> done) = 0;
};

}  // namespace wexa::shell
