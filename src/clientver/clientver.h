// Release versions: three decimal numbers joined by ".", each "0" or up to
// nine digits without a leading zero, and nothing before or after them.
// Anything else ("dev", "2.13.0-rc1", "v2.13.0") is a development build.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovi::clientver {

struct version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  // Major first, then minor, then patch, each as a number.
  auto operator<=>(const version&) const = default;
};

// The numbers of a release version; nothing for any other text.
std::optional<version> parse(std::string_view text);

}  // namespace tovi::clientver
