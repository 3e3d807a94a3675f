#pragma once
// An App that records what command bodies ask of it.
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/app.h"

namespace wexa::testing {

class FakeApp : public App {
 public:
  struct Emitted {
    std::string target;  // "*" for every window
    std::string event;
    Json payload;
  };

  std::vector<Emitted> emitted;
  std::set<std::string> windows{"main"};
  std::deque<std::function<void()>> posted;  // guarded by posted_mutex
  std::mutex posted_mutex;
  int window_state_saves = 0;
  std::vector<int> exits;

  void emit_all(const std::string& event, const Json& payload) override {
    emitted.push_back({"*", event, payload});
  }
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    emitted.push_back({label, event, payload});
  }
  void post_to_main(std::function<void()> fn) override {
    std::lock_guard lock(posted_mutex);
    posted.push_back(std::move(fn));
  }
  bool has_window(const std::string& label) override { return windows.count(label) > 0; }

  // Window moves and full-screen switches as "move <label> <x>,<y>" and
  // "fullscreen <label>"; a non-empty refusal answers that error instead.
  std::vector<std::string> window_calls;
  std::string refuse_move, refuse_fullscreen;
  Status move_window(const std::string& label, double x, double y) override {
    if (!refuse_move.empty()) return fail(refuse_move);
    window_calls.push_back("move " + label + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    return ok_status();
  }
  Status set_window_fullscreen(const std::string& label, bool fullscreen) override {
    if (!refuse_fullscreen.empty()) return fail(refuse_fullscreen);
    window_calls.push_back(std::string(fullscreen ? "fullscreen " : "unfullscreen ") + label);
    return ok_status();
  }
  void save_window_state() override { ++window_state_saves; }
  void exit(int code) override { exits.push_back(code); }

  // Print jobs as they arrived, and what answers them. Without `on_print`
  // every job "prints" a tiny PDF into its output file and succeeds.
  std::vector<PrintJob> print_jobs;
  std::function<void(const PrintJob&, std::function<void(Status)>)> on_print;
  void print_to_pdf(const PrintJob& job, std::function<void(Status)> done) override {
    print_jobs.push_back(job);
    if (on_print) return on_print(job, std::move(done));
    if (FILE* f = std::fopen(job.output_path.c_str(), "wb")) {
      std::fputs("%PDF-1.4\n%fake\n", f);
      std::fclose(f);
    }
    done(ok_status());
  }

  // What the clipboard answers; an empty slot drops the request unanswered.
  std::optional<ClipboardRead> clipboard_text, clipboard_png;
  void read_clipboard_text(std::function<void(ClipboardRead)> done) override {
    if (clipboard_text) done(*clipboard_text);
  }
  void read_clipboard_png(std::function<void(ClipboardRead)> done) override {
    if (clipboard_png) done(*clipboard_png);
  }

  // Runs what other threads posted, as the main loop would (also what the
  // posted work posts in turn).
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(posted_mutex);
        if (posted.empty()) return;
        fn = std::move(posted.front());
        posted.pop_front();
      }
      fn();
    }
  }
};

}  // namespace wexa::testing
