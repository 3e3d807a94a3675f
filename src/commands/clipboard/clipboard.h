#pragma once
// The system clipboard for the page: its text, and its image as base64 PNG.
// The clipboard belongs to the main thread, so each call runs on a worker,
// hands the read to the main thread and waits there for the answer.
#include <string>

#include "commands/app.h"
#include "commands/result.h"

namespace wexa {

class CommandTable;

inline constexpr const char* kClipboardClosed = "receiving on a closed channel";

// The clipboard's text (or null) and its image as base64 PNG (or null).
// Called on a worker thread; blocks until the main thread has answered.
Result<Json> read_clipboard_text(App& app);
Result<Json> read_clipboard_image(App& app);

// Stores the clipboard's image as a PNG in `dest_dir`/assets, named after
// `filename` as write_asset_bytes names it; answers the stored name, or null
// when the clipboard holds no image. The picture never crosses the bridge.
Result<Json> store_clipboard_image(App& app, const std::string& filename, const std::string& dest_dir);

// read_clipboard_text, read_clipboard_image, store_clipboard_image.
void register_clipboard_commands(CommandTable& table);

}  // namespace wexa
