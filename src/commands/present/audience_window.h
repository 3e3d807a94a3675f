#pragma once
// Places the audience window on its monitor once it exists: waits for it,
// moves it to the monitor's top-left corner and makes it full screen, with
// pauses that let the window settle between the steps.
#include <chrono>
#include <functional>
#include <string>

#include "commands/app.h"

namespace wexa {

class CommandTable;

struct AudienceWaits {
  int lookups = 50;
  std::chrono::milliseconds between_lookups{100};
  std::chrono::milliseconds before_move{150};
  std::chrono::milliseconds before_fullscreen{250};
};

// How the command pauses; on a worker thread, never the main one. Tests
// replace it to stand in for time.
using Pause = std::function<void(std::chrono::milliseconds)>;

extern const char* const kAudienceLabel;

// Runs on a worker thread; each window lookup and operation is carried out
// on the main thread. Answers null, including when the window went away
// during a pause, or an error text.
Result<Json> setup_audience_window(App& app, double x, double y, const Pause& pause,
                                   const AudienceWaits& waits = {});

void register_audience_window_commands(CommandTable& table);

}  // namespace wexa
