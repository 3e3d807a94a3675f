#pragma once
// The fixed description of the program handed to the shell at start-up:
// identity, the one configured window, the pages' security policy and the
// window capability. Nothing at run time changes it.
#include <set>
#include <string>
#include <vector>

namespace wexa {

inline constexpr const char* kVersion = WEXA_VERSION;
inline constexpr const char* kProductName = "Wexa";
inline constexpr const char* kAppScheme = "wexa";
inline constexpr const char* kAppOrigin = "wexa://localhost";
inline constexpr const char* kLocalFileScheme = "asset";

// Hosts the page itself may contact (the theme library); everything else is
// fetched natively.
inline constexpr const char* kCodeHostApi = "https://api.github.com";
inline constexpr const char* kCodeHostRaw = "https://raw.githubusercontent.com";
inline constexpr const char* kThemeLibraryHost = "https://themes.wexa.dev";

// Self-update: the newest release's manifest, and the key its program files
// are signed with (a two-line key file, base64). A release signs with the
// secret half, which never enters this repository.
inline constexpr const char* kUpdateEndpoint = "https://github.com/wexa-app/wexa/releases/latest/download/latest.json";
inline constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjBDMTAxRDQ3ODQ1REExRApSV1FkMmtWNDFBSEJZRU5YQXJiemluNGt0eDVCS2diQnQrYVNXbUdaNzl5Vm5XUkdraXE0Mkc4Ngo=";

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool decorations = true;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
};

// Which windows may call which of the shell's own operations. The program's
// commands go through the dispatcher and are open to the same windows.
struct Capability {
  std::set<std::string> windows;
  std::set<std::string> operations;
  bool allows(const std::string& window, const std::string& op) const {
    return windows.count(window) && operations.count(op);
  }
};

struct AppConfig {
  std::string identifier;
  WindowConfig main_window;
  std::string csp;
  Capability capability;
  std::vector<std::string> window_state_skip;
};

// The policy of the served pages; `script_hashes` are hash-sources of the
// embedded scripts ("'sha256-...'").
std::string content_security_policy(const std::vector<std::string>& script_hashes);

// The same policy with `origin` added to where media may load from: the
// local videos' server, whose port is known only once it listens.
std::string content_security_policy_with_media(const std::string& csp, const std::string& origin);

Capability window_capability();

AppConfig build_app_config(const std::vector<std::string>& script_hashes);

}  // namespace wexa
