/*
 * Drives a window from a worker thread by posting each window call to the main thread and blocking
 * until it answers. The command polls until the window exists, then moves it, then makes it full
 * screen, with a pause before each of those two operations. An operation that reports an error
 * ends the command with that error.
 */
#include "commands/present/audience_window.h"

#include <future>
#include <memory>
#include <thread>

#include "lib/dispatcher.h"

namespace wexa {

const char* const kAudienceLabel = "audience";

namespace {

enum class Outcome { Done, Gone };

// Runs `step` on the main thread and waits for its answer.
Result<Outcome> on_main(App& app, std::function<Result<Outcome>()> step) {
  // A promise can only be moved, so sharing it keeps the posted closure copyable and the promise
  // alive until the answer is set.
  auto answer = std::make_shared<std::promise<Result<Outcome>>>();
  auto settled = answer->get_future();
  app.post_to_main([answer, step = std::move(step)] { answer->set_value(step()); });
  return settled.get();
}

Result<Outcome> when_present(App& app, std::function<Status()> operation) {
  return on_main(app, [&app, operation = std::move(operation)]() -> Result<Outcome> {
    // The check and the operation run in one main-thread task, so the window is looked up again
    // after each pause. Gone is a success value, which is why the callers test only for errors.
    if (!app.has_window(kAudienceLabel)) return Outcome::Gone;
    Status done = operation();
    if (!done) return std::move(done).take_error();
    return Outcome::Done;
  });
}

}  // namespace

Result<Json> setup_audience_window(App& app, double x, double y, const Pause& pause, const AudienceWaits& waits) {
  bool found = false;
  // With the default waits, 50 failed lookups followed by 100 ms each add up to the 5 s in the
  // error text.
  for (int i = 0; i < waits.lookups && !found; ++i) {
    auto seen = on_main(app, [&app]() -> Result<Outcome> {
      return app.has_window(kAudienceLabel) ? Outcome::Done : Outcome::Gone;
    });
    found = seen.ok() && seen.value() == Outcome::Done;
    if (!found) pause(waits.between_lookups);
  }
  if (!found) return fail("audience window did not appear within 5 s");

  pause(waits.before_move);
  auto moved = when_present(app, [&app, x, y] { return app.move_window(kAudienceLabel, x, y); });
  if (!moved) return std::move(moved).take_error();

  pause(waits.before_fullscreen);
  auto full = when_present(app, [&app] { return app.set_window_fullscreen(kAudienceLabel, true); });
  if (!full) return std::move(full).take_error();
  return Json(nullptr);
}

void register_audience_window_commands(CommandTable& table) {
  table.async("setup_audience_window",
              {{"x", ArgKind::Number}, {"y", ArgKind::Number}, {"physicalX", ArgKind::Number},
               {"physicalY", ArgKind::Number}},
              [](const Args& args, CommandContext& ctx) -> Result<Json> {
                return setup_audience_window(ctx.app, args.number(0), args.number(1),
                                             [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
              });
}

}  // namespace wexa
