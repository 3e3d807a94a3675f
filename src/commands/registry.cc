/*
 * Fills one command table by passing it to each area's registration function in turn. An area
 * listed here needs both its header above and its call below.
 */
#include "commands/registry.h"

#include "commands/assets/media_store.h"
#include "commands/assets/read_file_b64.h"
#include "commands/assets/scan_asset_refs.h"
#include "commands/binary_write.h"
#include "commands/config/keybindings.h"
#include "commands/config/themes.h"
#include "commands/copy_with_assets.h"
#include "commands/document_files.h"
#include "commands/fonts/system_fonts.h"
#include "commands/lifecycle.h"
#include "commands/network/network_commands.h"
#include "commands/pdf/pdf_export.h"
#include "commands/update/updater.h"
#include "lib/dispatcher.h"

namespace wexa {

void register_all_commands(CommandTable& table) {
  register_builtin_commands(table);
  register_lifecycle_commands(table);
  register_network_commands(table);
  register_document_commands(table);
  register_theme_commands(table);
  register_keybinding_commands(table);
  register_copy_with_assets_commands(table);
  register_pdf_commands(table);
  register_binary_write_commands(table);
  register_asset_scan_commands(table);
  register_read_file_b64_commands(table);
  register_system_font_commands(table);
  // This area also takes an object of its own. Each call makes a new Updater from the default
  // configuration, and shared ownership lets the receiver keep it after this function has
  // returned.
  register_update_commands(table, std::make_shared<Updater>(default_updater_config()));
  register_media_store_commands(table);
}

}  // namespace wexa
