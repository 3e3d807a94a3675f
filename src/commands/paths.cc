#include "commands/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace wexa {
namespace {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// The base-directory rules ignore a relative value.
std::filesystem::path from_env(const char* name, const char* fallback) {
  if (const char* v = std::getenv(name); v && *v == '/') return v;
  return home_dir() / fallback;
}

}  // namespace

std::filesystem::path xdg_config_home() { return from_env("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path xdg_cache_home() { return from_env("XDG_CACHE_HOME", ".cache"); }
std::filesystem::path xdg_data_home() { return from_env("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path app_data_dir() { return xdg_data_home() / kAppIdentifier; }
std::filesystem::path app_config_dir() { return xdg_config_home() / kAppIdentifier; }
std::filesystem::path app_cache_dir() { return xdg_cache_home() / kAppIdentifier; }
std::filesystem::path user_config_dir() { return xdg_config_home() / "wexa"; }

}  // namespace wexa
