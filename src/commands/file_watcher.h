#pragma once
// Watching the one open deck for changes made by other programs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/app.h"
#include "commands/app_state.h"
#include "commands/result.h"

namespace wexa {

// Milliseconds on the monotonic clock; only differences mean anything.
uint64_t steady_now_ms();

// Starts a watcher on `canonical_path` that broadcasts `file-changed` and
// `file-deleted` (payload null) to every window, from the main thread. Data
// changes that arrive while the steady clock is below `suppress_until` are
// the program's own writes and are not reported; removals always are.
//
// The folder is watched rather than the file, so a program that saves by
// writing a new file and renaming it over the deck keeps being seen.
// Destroying the handle stops and joins the watcher's thread. The error is
// the watcher's own message.
Result<std::unique_ptr<FileWatcherHandle>> start_file_watcher(
    App& app, const std::string& canonical_path,
    std::shared_ptr<std::atomic<uint64_t>> suppress_until);

}  // namespace wexa
