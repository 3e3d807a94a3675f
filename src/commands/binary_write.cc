/*
 * Writes decoded base64 text to a file for the page, as a chain of steps where the first failure
 * returns its error and skips the rest.
 */
#include "commands/binary_write.h"

#include "commands/base64.h"
#include "commands/document_files.h"
#include "lib/dispatcher.h"

namespace wexa {

Result<Json> write_file_bytes(const std::string& path, const std::string& data) {
  // Nothing is touched on disk until the whole text has decoded.
  auto bytes = base64_decode_strict(data);
  if (!bytes) return fail("Base64 decode error: " + bytes.error());
  auto target = resolve_write_target(path);
  if (!target) return std::move(target).take_error();
  // Comes after resolve_write_target because it must get the same resolved path that the atomic
  // write below uses.
  remove_stale_temp_siblings(target.value());
  auto written = atomic_write_file(target.value(), bytes.value());
  if (!written) return std::move(written).take_error();
  return Json(nullptr);
}

void register_binary_write_commands(CommandTable& table) {
  table.sync("write_file_bytes", {{"path", ArgKind::Text}, {"data", ArgKind::Text}},
             [](const Args& args, CommandContext&) -> Result<Json> {
               return write_file_bytes(args.text(0), args.text(1));
             });
}

}  // namespace wexa
