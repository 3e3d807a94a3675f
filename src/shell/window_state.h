#pragma once
// The remembered size, position, maximised state and page zoom of windows,
// by label.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shell/types.h"

namespace wexa::shell {

using WindowStates = std::map<std::string, WindowGeometry>;

// The page zooms a window takes; a remembered one outside them is not used.
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 4.0;

// A missing or unreadable file is an empty state: the windows then open at
// their configured size.
WindowStates load_window_states(const std::filesystem::path& file);

// Written whole through a temporary file, so a crash never leaves half a file.
bool save_window_states(const std::filesystem::path& file, const WindowStates& states);

// A position is restored only where the window's top-left area lies on a
// monitor that is present now (a monitor may have been unplugged).
// `monitors` in logical pixels.
bool position_on_monitors(const WindowGeometry& g, const std::vector<Monitor>& monitors);

}  // namespace wexa::shell
