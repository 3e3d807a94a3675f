#pragma once
// What command bodies may ask of the running application. The shell provides
// the real one; tests hand the bodies a fake.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/pdf/print_job.h"
#include "commands/result.h"

namespace wexa {

using Json = nlohmann::json;

// What the system clipboard holds of one kind (text, or an image as PNG
// bytes); nullopt when it holds nothing of that kind.
using ClipboardRead = Result<std::optional<std::string>>;

class App {
 public:
  virtual ~App() = default;

  // Events go to the pages of every window, or of the window with `label`.
  // Main thread only; other threads go through post_to_main first.
  virtual void emit_all(const std::string& event, const Json& payload) = 0;
  virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;

  // Thread-safe: runs `fn` on the main thread soon.
  virtual void post_to_main(std::function<void()> fn) = 0;

  virtual bool has_window(const std::string& label) = 0;

  // Main thread only. Moves the window `label` to a position in logical
  // pixels, or switches it to full screen; an error when it cannot.
  virtual Status move_window(const std::string& label, double x, double y) {
    return fail("this build has no windows");
  }
  virtual Status set_window_fullscreen(const std::string& label, bool fullscreen) {
    return fail("this build has no windows");
  }

  // Saves size, position and maximised state of the kept windows.
  virtual void save_window_state() = 0;

  // Asks the event loop to end with `code` once the current call returns.
  virtual void exit(int code) = 0;

  // Main thread only. Loads `job.page_url` in a hidden view of its own and
  // prints it to `job.output_path`; the engine owns the view and the job's
  // waits. `done` runs exactly once, on the main thread, after the view is
  // gone: success, "PrintToPdf timed out", or an error text beginning
  // "create print window: ", "PrintToPdf call failed: " or "PrintToPdf error: ".
  virtual void print_to_pdf(const PrintJob& job, std::function<void(Status)> done) {
    done(fail("create print window: this build cannot print"));
  }

  // Main thread only. A print is coming: the engine may make its hidden view
  // now, so the view's own process starts while the page still prepares the
  // print. Nothing is promised; a view not used soon goes away.
  virtual void prepare_print() {}

  // Main thread only. Ask the system clipboard for its text, or for its
  // image as PNG bytes; `done` runs once, on the main thread.
  virtual void read_clipboard_text(std::function<void(ClipboardRead)> done) {
    done(ClipboardRead(std::nullopt));
  }
  virtual void read_clipboard_png(std::function<void(ClipboardRead)> done) {
    done(ClipboardRead(std::nullopt));
  }
};

}  // namespace wexa
