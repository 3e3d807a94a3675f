#pragma once
#include <optional>
#include <string>

namespace wexa::shell {

// Positions and sizes in physical pixels, as the page receives them.
struct Monitor {
  std::string name;
  int x = 0, y = 0;
  int width = 0, height = 0;
  double scale_factor = 1.0;
};

// Logical pixels; what the window-state file keeps.
struct WindowGeometry {
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool maximized = false;
  bool has_position = true;
  // The page zoom the page asked to be started with (its interface scale).
  double zoom = 1.0;
};

}  // namespace wexa::shell
