#pragma once

namespace wexa {

class CommandTable;

// fetch_url_b64, fetch_url_text and download_and_cache_font.
void register_network_commands(CommandTable& table);

}  // namespace wexa
