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
// `file-deleted` (payload null) to every window, from the main thread. A data
// change that arrives while the steady clock is below `suppress_until` is
// left unreported only when the file is still exactly what `own_write` says
// the program itself wrote; another program's save in that short window is
// reported like any other. Removals are always reported.
//
// The folder is watched rather than the file, so a program that saves by
// writing a new file and renaming it over the deck keeps being seen.
// Destroying the handle stops and joins the watcher's thread. The error is
// the watcher's own message.
Result<std::unique_ptr<FileWatcherHandle>> start_file_watcher(
    App& app, const std::string& canonical_path,
    std::shared_ptr<std::atomic<uint64_t>> suppress_until,
    std::shared_ptr<OwnWriteCell> own_write);

}  // namespace wexa
