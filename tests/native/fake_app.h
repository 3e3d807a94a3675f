#pragma once
// An App that records what command bodies ask of it.
#include <deque>
#include <functional>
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
  std::deque<std::function<void()>> posted;
  int window_state_saves = 0;
  std::vector<int> exits;

  void emit_all(const std::string& event, const Json& payload) override {
    emitted.push_back({"*", event, payload});
  }
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    emitted.push_back({label, event, payload});
  }
  void post_to_main(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
  bool has_window(const std::string& label) override { return windows.count(label) > 0; }
  void save_window_state() override { ++window_state_saves; }
  void exit(int code) override { exits.push_back(code); }

  // Runs what other threads posted, as the main loop would.
  void drain() {
    while (!posted.empty()) {
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
};

}  // namespace wexa::testing
