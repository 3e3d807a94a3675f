#pragma once
// The program's self-update: a signed manifest names the newest release's
// program file for this platform; the file is downloaded, its detached
// signature checked against the key built into the program, and only then
// put in place of the running program's file. A restart starts it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "commands/app.h"
#include "commands/result.h"

namespace wexa {

class CommandTable;

struct UpdaterConfig {
  std::string endpoint;       // the manifest, latest.json
  std::string public_key;     // base64 of the key file
  std::string running_version;
  std::string platform = "linux-x86_64";
  std::string program_path;   // the file to replace; empty: this process's own
  uint64_t max_package_bytes = 256ull << 20;
  std::chrono::milliseconds manifest_timeout{15000};
  std::chrono::milliseconds package_timeout{std::chrono::minutes(10)};
};

// The build's own configuration: our endpoint and release key.
UpdaterConfig default_updater_config();

struct UpdateInfo {
  std::string version, notes, pub_date;
  std::string url, signature;
};

// Semantic versions, a leading "v" allowed; nothing for text that is not one.
std::optional<int> compare_versions(const std::string& a, const std::string& b);

// The version a program file names in its version stamp (every build of
// the program carries one), or nothing when it names none.
std::optional<std::string> package_version(std::string_view package);

// The update the manifest offers for `config.platform`, or nothing when it
// is not newer than the running version. Errors for a manifest that is not
// one, or that lists no package for this platform.
Result<std::optional<UpdateInfo>> read_update_manifest(const std::string& body, const UpdaterConfig& config);

// "/proc/self/exe" as a path, also after the file was replaced under us.
std::string own_program_path();

// True when `program_path` can be replaced by this user: the file and its
// folder are writable, and it does not lie under /usr (outside /usr/local),
// where the system's package manager owns it.
bool can_self_update(const std::string& program_path);

// Writes `bytes` beside `program_path`, with its mode, and renames it over.
Status replace_program_file(const std::string& program_path, std::string_view bytes);

class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

  // Fetches the manifest; a newer release is kept for `install`.
  // A stop request ends a request under way (as at exit).
  Result<std::optional<UpdateInfo>> check(std::stop_token stop = {});

  // Downloads the kept release, verifies it and replaces the program file.
  // `progress` gets {"event":"Started","contentLength":n|null},
  // {"event":"Progress","chunkLength":n} and {"event":"Finished"}.
  Status install(const std::function<void(const Json&)>& progress, std::stop_token stop = {});

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
  std::mutex mutex_;
  std::optional<UpdateInfo> found_;
};

// check_update, install_update and restart_app over `updater`.
void register_update_commands(CommandTable& table, std::shared_ptr<Updater> updater);

}  // namespace wexa
