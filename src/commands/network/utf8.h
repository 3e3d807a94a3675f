#pragma once
#include <string>
#include <string_view>

namespace wexa::net {

// Valid UTF-8 passes unchanged; every maximal invalid subsequence becomes one
// U+FFFD, the way browsers decode.
std::string utf8_lossy(std::string_view bytes);

}  // namespace wexa::net
