#pragma once
// The per-user folders of the program, by the XDG base-directory rules.
#include <filesystem>

namespace wexa {

// Reverse-domain identifier; it names the folders the shell keeps for the
// program, so changing it loses the remembered window state.
inline constexpr const char* kAppIdentifier = "dev.wexa.app";

// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path xdg_config_home();
// $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path xdg_cache_home();
// $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path xdg_data_home();

// The shell's own configuration folder (window state).
std::filesystem::path app_config_dir();
// The shell's cache folder (print pages).
std::filesystem::path app_cache_dir();
// The page engine's storage (web storage of the page).
std::filesystem::path app_data_dir();
// The user configuration folder `wexa`: themes, keybindings, font cache.
std::filesystem::path user_config_dir();

}  // namespace wexa
