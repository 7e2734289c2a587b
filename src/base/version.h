// The version of this client, as `tovi version` prints it and every request
// to the broker carries it.
#pragma once

#include <string_view>

namespace tovi {

inline constexpr std::string_view kClientVersion = "2.13.0";

}  // namespace tovi
