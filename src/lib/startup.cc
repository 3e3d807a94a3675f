#include "lib/startup.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>

#include "commands/lifecycle.h"
#include "commands/paths.h"
#include "commands/registry.h"
#include "lib/cli.h"
#include "lib/config.h"
#include "lib/dispatcher.h"
#include "lib/worker_pool.h"
#include "shell/painting.h"
#include "shell/shell.h"

namespace wexa {
namespace {

constexpr size_t kContextStack = 8u << 20;

// Command bodies see the shell only through App.
class ShellApp final : public App {
 public:
  shell::Shell* shell = nullptr;
  void emit_all(const std::string& event, const Json& payload) override { shell->emit("", event, payload); }
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    shell->emit(label, event, payload);
  }
  // Worker threads post here while the program ends: a body that finishes
  // after the shell is gone has nowhere to answer, and its work is dropped.
  void post_to_main(std::function<void()> fn) override {
    std::lock_guard lock(posting_);
    if (shell) shell->post_to_main(std::move(fn));
  }
  void detach_shell() {
    std::lock_guard lock(posting_);
    shell = nullptr;
  }
  bool has_window(const std::string& label) override { return shell->has_window(label); }
  Status move_window(const std::string& label, double x, double y) override {
    if (!shell) return fail("the application is closing");
    return shell->move_window(label, x, y);
  }
  Status set_window_fullscreen(const std::string& label, bool fullscreen) override {
    if (!shell) return fail("the application is closing");
    return shell->set_window_fullscreen(label, fullscreen);
  }
  void save_window_state() override { shell->save_window_state(); }
  void exit(int code) override { shell->exit(code); }
  void print_to_pdf(const PrintJob& job, std::function<void(Status)> done) override {
    if (!shell) return done(fail("create print window: the application is closing"));
    shell->print_to_pdf(job, std::move(done));
  }
  void prepare_print() override {
    if (shell) shell->prepare_print();
  }
  void read_clipboard_text(std::function<void(ClipboardRead)> done) override {
    if (!shell) return done(fail("the application is closing"));
    shell->read_clipboard_text(std::move(done));
  }
  void read_clipboard_png(std::function<void(ClipboardRead)> done) override {
    if (!shell) return done(fail("the application is closing"));
    shell->read_clipboard_png(std::move(done));
  }

 private:
  std::mutex posting_;
};

struct Context {
  std::optional<AppConfig> config;
};

void* build_context(void* data) {
  auto* ctx = static_cast<Context*>(data);
  try {
    ctx->config = build_app_config(shell::script_hashes(shell::embedded_assets()));
  } catch (const std::exception& e) {
    std::cerr << "the generated application context failed during its creation: " << e.what() << std::endl;
    std::_Exit(101);
  }
  return nullptr;
}

// The configuration is a large value; it is built on a thread with a stack
// of its own, never on the main thread's.
AppConfig create_context() {
  Context ctx;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context, &ctx) != 0) {
    std::cerr << "unable to create thread with 8MiB stack" << std::endl;
    std::_Exit(101);
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return std::move(*ctx.config);
}

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == flag) return true;
  return false;
}

}  // namespace

int run_wexa(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Taken first, so that relative paths on the command line are read against
  // the folder they were typed in whatever happens later.
  const std::string cwd = start_folder();
  // Answered before anything else starts: no display is needed for these.
  if (auto answer = answer_without_window(args)) {
    std::fputs(answer->text.c_str(), stdout);
    return answer->exit_code;
  }
  // Set while the process has one thread: the environment is not safe to change later.
  shell::choose_painting();
  shell::ShellOptions options;
  options.automation = has_flag(argc, argv, "--automation");
  options.devtools = has_flag(argc, argv, "--devtools");
  options.trace = has_flag(argc, argv, "--trace");
  options.assets = &shell::embedded_assets();
  options.window_state_file = app_config_dir() / ".window-state.json";

  // The state, the setup hook and the dispatcher exist before the shell.
  static AppState state;
  static CommandTable table;
  register_all_commands(table);
  static ShellApp app;
  // Lives as long as the process: tasks may still run while it ends.
  static auto* pool = new WorkerPool(kWorkerThreads);
  // Network bodies give up when asked, so this one is shut down and joined
  // before the shell goes.
  static auto* network_pool = new WorkerPool(kNetworkThreads);
  static Dispatcher dispatcher(table, app, state, *pool, *network_pool);

  options.config = create_context();

  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "failed to build app: cannot open the display" << std::endl;
    std::abort();
  }

  shell::ShellHooks hooks;
  hooks.on_command = [](const std::string&, const std::string& name, const Json* payload,
                        std::function<void(Result<Json>)> reply) { dispatcher.call(name, payload, std::move(reply)); };
  hooks.on_exit_requested = [](bool main_page_alive) {
    return handle_exit_request(state, app, main_page_alive) == ExitDecision::Prevent;
  };
  hooks.on_ready = [args, cwd] { fill_pending_open(state, args, cwd); };

  auto shell = shell::Shell::create(std::move(options), std::move(hooks));
  app.shell = shell.get();
  int code = shell->run();
  network_pool->shutdown();
  app.detach_shell();
  return code;
}

}  // namespace wexa
