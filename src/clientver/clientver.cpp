#include "clientver/clientver.h"

namespace tovi::clientver {
namespace {

// One number at the front of text: "0" or 1 to 9 digits without a leading
// zero. Advances text past it.
std::optional<std::uint32_t> number(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0 || n > 9 || (n > 1 && text[0] == '0')) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
  text.remove_prefix(n);
  return v;
}

bool dot(std::string_view& text) {
  if (text.empty() || text[0] != '.') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<version> parse(std::string_view text) {
  auto major = number(text);
  if (!major || !dot(text)) return std::nullopt;
  auto minor = number(text);
  if (!minor || !dot(text)) return std::nullopt;
  auto patch = number(text);
  if (!patch || !text.empty()) return std::nullopt;
  return version{*major, *minor, *patch};
}

}  // namespace tovi::clientver
