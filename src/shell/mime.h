#pragma once
#include <string>

namespace wexa::shell {

// The content type a served file is sent with, by its extension. Scripts must
// be text/javascript or the engine refuses them as modules.
std::string mime_for_path(const std::string& path);

}  // namespace wexa::shell
