/*
 * Turns window geometries into a JSON object keyed by label and back, and tests a remembered
 * position against the monitors. Loading skips an entry without a usable size and keeps the rest.
 * It does not check positions, so that test is left to the caller.
 */
#include "shell/window_state.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands/document_files.h"
#include "commands/fd_io.h"
#include "commands/text_file.h"

namespace wexa::shell {

using Json = nlohmann::json;

WindowStates load_window_states(const std::filesystem::path& file) {
  WindowStates states;
  // Bounded, and regular files only: a huge file or a FIFO under the name
  // would hold the start.
  auto text = read_whole_file(file.string(), kMaxOwnFileBytes, kTooLargeOwnFile);
  if (!text) return states;
  // With exceptions off, broken text gives a discarded value, which is not an object and so ends
  // as empty states.
  Json doc = Json::parse(text.value(), nullptr, false);
  if (!doc.is_object()) return states;
  for (const auto& [label, v] : doc.items()) {
    if (!v.is_object()) continue;
    auto num = [&](const char* key, int& out) {
      auto it = v.find(key);
      if (it == v.end() || !it->is_number_integer()) return false;
      out = it->get<int>();
      return true;
    };
    WindowGeometry g;
    if (!num("width", g.width) || !num("height", g.height) || g.width <= 0 || g.height <= 0) continue;
    // One coordinate alone does not count as a position.
    g.has_position = num("x", g.x) && num("y", g.y);
    g.maximized = v.value("maximized", false);
    auto zoom = v.find("zoom");
    if (zoom != v.end() && zoom->is_number() && zoom->get<double>() >= kMinZoom && zoom->get<double>() <= kMaxZoom)
      g.zoom = zoom->get<double>();
    states[label] = g;
  }
  return states;
}

bool save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  Json doc = Json::object();
  for (const auto& [label, g] : states) {
    Json v = {{"width", g.width}, {"height", g.height}, {"maximized", g.maximized}, {"zoom", g.zoom}};
    if (g.has_position) {
      v["x"] = g.x;
      v["y"] = g.y;
    }
    doc[label] = v;
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  remove_stale_numbered_siblings(file.string(), ".tmp");
  auto tmp = file;
  // The temporary file sits beside the target, so the rename stays on one filesystem and replaces
  // the old file in one step.
  tmp += "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    out << doc.dump(2);
    // Flushing brings a write error to light before the rename can replace the old file.
    if (!out.flush()) return false;
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}

bool position_on_monitors(const WindowGeometry& g, const std::vector<Monitor>& monitors) {
  if (!g.has_position) return false;
  // Enough of the window's top edge to grab it must be on screen.
  constexpr int kGrip = 40;
  for (const auto& m : monitors) {
    // For a 1920 by 1080 monitor at 0,0, x may run from -39 to 1879 and y from 0 to 1039.
    bool x_in = g.x + kGrip > m.x && g.x < m.x + m.width - kGrip;
    bool y_in = g.y >= m.y && g.y < m.y + m.height - kGrip;
    if (x_in && y_in) return true;
  }
  return false;
}

}  // namespace wexa::shell
