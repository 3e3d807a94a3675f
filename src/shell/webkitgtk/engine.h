#pragma once
// The shell on GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <vector>
#include <map>
#include <memory>
#include <string>

#include "shell/local_media.h"
#include "shell/shell.h"
#include "shell/window_state.h"

namespace wexa::shell {

class WebKitShell;

// A drag of files from another program over a window's view, as far as
// the page has been told about it.
struct FileDrag {
  bool active = false;    // a file drag is over the view
  bool entered = false;   // the page has had its enter event
  bool dropping = false;  // the drop waits for the dragged paths
  std::vector<std::string> paths;
  int x = 0, y = 0;       // last position, physical pixels of the view
  guint leave_source = 0;  // the pending leave, until it is clear no drop follows
};

struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

struct Window {
  WebKitShell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool page_alive = true;
  bool page_called = false;     // the page's view has made its first call since it loaded
  bool page_commanded = false;  // the page has called its first command since it loaded
  bool maximized = false;
  bool fullscreen = false;
  WindowGeometry normal;  // last size and position while neither maximised nor full screen
  double kept_zoom = 1.0;  // the page zoom to start with next time
  FileDrag drag;
  // Keys typed before the page's first call, handed to it when the call comes.
  std::vector<std::unique_ptr<GdkEvent, GdkEventFree>> early_keys;
};

struct WindowSpec {
  std::string label;
  std::string url;  // absolute wexa:// URL
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  std::optional<int> x, y;
  bool decorations = true, resizable = true, visible = true, focus = true, fullscreen = false;
};

class WebKitShell final : public Shell {
 public:
  WebKitShell(ShellOptions options, ShellHooks hooks);
  ~WebKitShell() override;

  int run() override;
  void exit(int code) override;
  void post_to_main(std::function<void()> fn) override;
  bool has_window(const std::string& label) override;
  Status move_window(const std::string& label, double x, double y) override;
  Status set_window_fullscreen(const std::string& label, bool fullscreen) override;
  void emit(const std::string& target, const std::string& event, const Json& payload) override;
  void save_window_state() override;
  void print_to_pdf(const PrintJob& job, std::function<void(Status)> done) override;  // print.cc
  void prepare_print() override;                                                    // print.cc
  void read_clipboard_text(std::function<void(ClipboardRead)> done) override;      // clipboard.cc
  void read_clipboard_png(std::function<void(ClipboardRead)> done) override;       // clipboard.cc

  // Engine-internal entry points, called from the signal handlers.
  Result<Window*> create_window(const WindowSpec& spec);
  void on_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_close_request(Window& w);
  void on_destroyed(Window& w);
  void request_exit(int code);
  // An exit asked for by a signal (a logout, a kill): the session is ending.
  void request_exit_by_signal();
  // The page of `w` ended (crashed or killed), or stopped answering (`hung`).
  void on_page_gone(Window& w, bool hung);
  void serve_app_scheme(WebKitURISchemeRequest* request);
  void serve_local_file(WebKitURISchemeRequest* request);
  WebKitWebView* automation_view();
  // Tells the page of `w` about a file drag: `type` is enter, over, drop or
  // leave; paths go with enter and drop, the position with all but leave.
  void emit_file_drag(Window& w, const std::string& type);
  // A monitor was plugged in or taken away: the pages hear of it once the
  // display has settled (monitors-changed, null).
  void on_monitors_changed();
  const ShellOptions& options() const { return options_; }
  Window* find(const std::string& label);
  Window* find(GtkWindow* window);

 private:
  using Reply = std::function<void(Result<Json>)>;
  void handle_op(Window& w, const std::string& op, const Json& args, Reply reply);
  // The exports' diagrams, drawn in a hidden view with a process of its own (diagrams.cc).
  void handle_diagram_op(Window& w, const std::string& op, const Json& args, Reply reply);
  void diagram_call(Window& w, const std::string& script, const Json& args, Reply reply);
  Result<Json> window_op(Window& caller, const std::string& op, const Json& args);
  void file_dialog(Window& w, bool save, const Json& args, Reply reply);
  void restore_state(Window& w);
  void watch_monitors();
  void quit_now();

  ShellOptions options_;
  ShellHooks hooks_;
  WebKitWebContext* context_ = nullptr;
  // Where the pages' players fetch local videos; absent when it could not start.
  std::unique_ptr<LocalMediaServer> media_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  WindowStates states_;
  // Answers for the next file dialogs; filled only by tests in automation mode.
  std::deque<Json> test_dialog_answers_;
  // A monitor list that stands in for the display's, the first entry being the
  // main window's; set only by tests in automation mode, where no display with
  // two monitors is at hand.
  Json test_monitors_;
  // Native PDF prints to fail; tests only.
  int test_failing_pdf_prints_ = 0;
  // Answers for the next print dialogs ("cancel" or {"file": path}); tests only.
  std::deque<Json> test_print_answers_;
  int exit_code_ = 0;
  // An exit was held back for the main page to answer; a page that ends
  // first never will, so its end carries the exit out.
  bool exit_asked_ = false;
  // An exit was asked for by a signal: a page that hangs then is not waited for.
  bool signalled_ = false;
  bool quitting_ = false;
  // The pending telling of a monitor change; one for a burst of them.
  guint monitors_idle_ = 0;
  bool loop_running_ = false;
};

std::vector<Monitor> physical_monitors();

// Composites the pages of `settings` with GL only where GL reaches a GPU.
void apply_painting(WebKitSettings* settings);

// The icon's name in the icon theme, the desktop entry's own (dev.wexa.app).
inline constexpr const char* kDesktopIconName = "dev.wexa.app";

// Sets, once, the icon every window shows: the program's own drawing at the
// usual sizes, drawn off the main thread and put on the windows open by then
// and every later one (icon.cc).
void install_default_window_icon();

// The navigation rule of a hidden view: it goes to the one page `allowed`
// says yes to and nowhere else (each refusal goes to `refused`), and opens no
// window; answers whether the decision was taken (print.cc).
gboolean decide_one_page(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         const std::function<bool(const std::string& uri)>& allowed,
                         const std::function<void(const std::string& uri)>& refused);

// File drags from other programs onto the window's view (drop.cc).
void connect_file_drag(Window& w);
void disconnect_file_drag(Window& w);

}  // namespace wexa::shell
