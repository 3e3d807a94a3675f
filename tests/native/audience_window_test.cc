/*
 * Runs setup_audience_window against a fake app and checks the answer it gives, the pauses it
 * takes and the window calls it makes. A Script says at which pause the window comes or goes;
 * run() plays it with the command body on a worker thread while the test thread drains posted
 * work, then hands back what was seen as an Outcome. The pause passed in only records its length,
 * so a 5 s timeout is covered without waiting for it. A second test checks the registered
 * command's argument list.
 */
#include "commands/present/audience_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "call_command.h"
#include "commands/registry.h"
#include "fake_app.h"
#include "lib/dispatcher.h"

namespace wexa {
namespace {

using testing::FakeApp;
using std::chrono::milliseconds;

// When the audience window comes and goes, counted in pauses taken so far.
struct Script {
  int appears_after = 0;  // pauses before it exists; 0: already there, -1: never
  int gone_after = -1;    // pauses after which it is closed; -1: never
};

struct Outcome {
  Result<Json> answer = Json(nullptr);
  std::vector<int> pauses;
  std::vector<std::string> calls;
};

// Runs the body on a worker thread while this thread plays the main loop.
Outcome run(FakeApp& app, const Script& script) {
  Outcome out;
  // The pause counter starts at 1 and can never match 0, so a window that is there from the start
  // goes in before the worker runs.
  if (script.appears_after == 0) app.windows.insert(kAudienceLabel);
  std::vector<int> pauses;
  Pause pause = [&](milliseconds d) {
    pauses.push_back(int(d.count()));
    // The count includes the current pause. With gone_after 2 the erase is posted during the
    // second pause (250), when the move is already recorded and full screen is still to come, so
    // the calls hold the move alone.
    int n = int(pauses.size());
    // Window changes happen on the main thread, between two of its steps.
    if (n == script.appears_after) app.post_to_main([&app] { app.windows.insert(kAudienceLabel); });
    if (n == script.gone_after) app.post_to_main([&app] { app.windows.erase(kAudienceLabel); });
  };
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    out.answer = setup_audience_window(app, 1920, 0, pause);
    finished = true;
  });
  // Posted window changes run only inside drain(), so it has to go on until the body has answered;
  // joining first would leave them queued.
  while (!finished) {
    app.drain();
    std::this_thread::sleep_for(milliseconds(1));
  }
  worker.join();
  // The worker fills this without a lock, so it may be read only after the join.
  out.pauses = pauses;
  out.calls = app.window_calls;
  return out;
}

// One 100 ms pause per failed lookup: 50 of them make the 5 s named in the timeout error.
std::vector<int> lookups(int n) { return std::vector<int>(n, 100); }
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(AudienceWindowSetup, WaitsMovesAndGoesFullScreen) {
  const std::vector<std::string> both = {"move audience 1920,0", "fullscreen audience"};
  struct Case {
    const char* name;
    Script script;
    std::string refuse_move, refuse_fullscreen;
    std::string error;  // empty: answers null
    std::vector<int> pauses;
    std::vector<std::string> calls;
  };
  // A window closed midway is no error: those rows still answer null, only with fewer calls. A
  // refused step does answer with its error, and a refused move also ends the run before the 250
  // pause.
  const Case cases[] = {
      {"already there", {0, -1}, "", "", "", {150, 250}, both},
      {"created after 20 lookups", {20, -1}, "", "", "", join(lookups(20), {150, 250}), both},
      {"never created", {-1, -1}, "", "", "audience window did not appear within 5 s", lookups(50), {}},
      {"closed before the move", {0, 1}, "", "", "", {150, 250}, {}},
      {"closed before full screen", {0, 2}, "", "", "", {150, 250}, {"move audience 1920,0"}},
      {"move refused", {0, -1}, "no such place", "", "no such place", {150}, {}},
      {"full screen refused", {0, -1}, "", "cannot go full screen", "cannot go full screen", {150, 250},
       {"move audience 1920,0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    app.refuse_move = c.refuse_move;
    app.refuse_fullscreen = c.refuse_fullscreen;
    Outcome r = run(app, c.script);
    if (c.error.empty()) {
      ASSERT_TRUE(r.answer.ok()) << r.answer.error();
      EXPECT_EQ(r.answer.value(), Json(nullptr));
    } else {
      ASSERT_FALSE(r.answer.ok());
      EXPECT_EQ(r.answer.error(), c.error);
    }
    EXPECT_EQ(r.pauses, c.pauses);
    EXPECT_EQ(r.calls, c.calls);
  }
}

TEST(AudienceWindowSetup, EveryPositionArgumentIsRequired) {
  CommandTable table;
  register_all_commands(table);
  const Command* command = table.find("setup_audience_window");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->mode, Mode::Async);
  const Json full = {{"x", 1920.0}, {"y", 0.0}, {"physicalX", 2880.0}, {"physicalY", 0.0}};
  EXPECT_TRUE(read_args("setup_audience_window", command->args, &full).ok());
  for (const char* key : {"x", "y", "physicalX", "physicalY"}) {
    // A fresh copy for each key keeps the other three valid, so the error can only be about this
    // one, first missing and then given as text.
    Json args = full;
    args.erase(key);
    auto read = read_args("setup_audience_window", command->args, &args);
    ASSERT_FALSE(read.ok()) << key;
    EXPECT_NE(read.error().find(std::string("missing required key ") + key), std::string::npos) << read.error();
    args[key] = "1920";
    read = read_args("setup_audience_window", command->args, &args);
    ASSERT_FALSE(read.ok()) << key;
    EXPECT_NE(read.error().find("expected f64"), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace wexa
