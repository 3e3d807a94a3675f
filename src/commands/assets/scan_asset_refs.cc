#include "commands/assets/scan_asset_refs.h"

#include <unordered_set>

#include "commands/text_file.h"
#include "lib/dispatcher.h"

namespace wexa {

std::vector<std::string> find_asset_refs(std::string_view text) {
  static constexpr std::string_view kFolder = "assets/";
  static constexpr std::string_view kEnds = "\t\n\r \"')";
  // What precedes the folder name is not looked at, and nothing is
  // decoded: callers get the references exactly as the deck spells them.
  std::unordered_set<std::string> found;
  for (size_t p = text.find(kFolder); p != std::string_view::npos; p = text.find(kFolder, p + 1)) {
    size_t end = text.find_first_of(kEnds, p);
    if (end == std::string_view::npos) end = text.size();
    if (end - p > kFolder.size()) found.emplace(text.substr(p, end - p));
  }
  return {found.begin(), found.end()};
}

Result<Json> scan_asset_refs(const std::string& file_path) {
  auto text = read_text_file(file_path);
  if (!text) return std::move(text).take_error();
  return Json(find_asset_refs(text.value()));
}

void register_asset_scan_commands(CommandTable& table) {
  table.sync("scan_asset_refs", {{"filePath", ArgKind::Text}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               return scan_asset_refs(args.text(0));
             });
}

}  // namespace wexa
