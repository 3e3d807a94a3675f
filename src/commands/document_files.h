#pragma once
// Reading, writing and renaming deck files for the page, and the shared
// routines other file-writing commands build on.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/result.h"

namespace wexa {

class CommandTable;

// Where a write to `path` lands: the canonical form of its folder joined with
// its last component. The folder must exist, the file need not. Errors:
// "Invalid path: no parent directory", "Invalid path: no filename", or
// "Failed to write file: " followed by the system's message.
Result<std::string> resolve_write_target(const std::string& path);

// Replaces `target` whole with `bytes`, or leaves it exactly as it was.
// The bytes go to a fresh sibling file which is flushed to disk and then
// renamed over the target; the target's permission bits are kept, and a
// target that is a symbolic link is written at the file it points to (also
// when that file is missing), so the link survives. Errors: "Failed to write
// file: " (writing the sibling) or "Failed to save file: " (replacing the
// target), each followed by the system's message. No sibling is left behind
// by any call that returns. `written`, when given, receives what the new
// file is on disk.
Status atomic_write_file(const std::string& target, std::string_view bytes,
                         OwnWrite* written = nullptr);

// The longest file name a folder takes, by its path or an open descriptor
// of it (NAME_MAX where the system cannot say).
size_t name_max_of(const std::string& folder);
size_t name_max_of(int dir_fd);

// The name of a temporary file of the program's that stands in for `name`:
// "<name>.<middle>.wexa-tmp". When that would be longer than `name_max`
// bytes, `name` is cut short (before a character, never through one) so that
// every name that fits in the folder has a temporary sibling that fits too.
std::string temp_sibling_name(std::string_view name, std::string_view middle, size_t name_max);

// The sibling that write number `counter` of the process goes through:
// "<folder>/<name>.<counter>.wexa-tmp", shortened as temp_sibling_name says.
std::string temp_sibling_path(const std::string& target, uint64_t counter);

// The counter value the next atomic write will take. Each process starts it
// at a random value, so the siblings a killed run left never stand in the
// way of the next run's writes.
uint64_t temp_file_counter();

// Siblings older than this cannot belong to a save in progress (a save takes
// milliseconds), only to a run that was killed mid-save.
inline constexpr int64_t kStaleTempSeconds = 10 * 60;

// Removes from `folder` the regular files whose names `is_temp` accepts and
// that were last changed more than kStaleTempSeconds ago; failures are ignored.
void remove_stale_files(const std::string& folder, const std::function<bool(std::string_view)>& is_temp);

// Removes the temporary files the program writes in place of
// `canonical_target` that are regular files last changed more than
// kStaleTempSeconds ago: for a target "<name>", "<name>.<n>.wexa-tmp"
// (atomic writes, new and copied assets), "<name>.<n>.<n>.wexa-tmp" (the font
// cache) and "<name>.print-<n>[-<n>].wexa-tmp" (a PDF export's scratch
// file), each in the shortened form a long name takes. Only names with the
// program's own suffix go: a folder of the user's may hold "talk.md.1.tmp"
// of another program's. Failures are ignored.
void remove_stale_temp_siblings(const std::string& canonical_target);

// The same for a file the program keeps for itself in a folder of its own,
// with the one form it writes there: "<target>.<n><suffix>" (the window
// state's ".tmp", a program update's ".wexa-update").
void remove_stale_numbered_siblings(const std::string& target, std::string_view suffix);

// The same for a deck and for the files its exports are offered under
// beside it ("talk.md": "talk.pdf", "talk.html", "talk.pptx").
void remove_stale_deck_leftovers(const std::string& canonical_deck);

// The same in a folder the program keeps its own files in (the deck's
// assets, the font cache), for the ".wexa-tmp" files of any name.
void remove_stale_temp_files(const std::string& folder);

// Wall-clock milliseconds since the Unix epoch, 0 before it.
uint64_t wall_clock_ms();

// Opens the short window in which the file watcher ignores the change the
// program is about to make itself.
void move_suppression_deadline(AppState& state);

// read_file, write_file, rename_file, show_in_file_manager, open_exported_file,
// start_watching,
// stop_watching.
void register_document_commands(CommandTable& table);

}  // namespace wexa
