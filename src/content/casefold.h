// Letter case beyond ASCII, as the content rules compare it: Unicode's
// simple lower-case mapping, and equality under simple case folding (so
// "Ä" matches "ä", the Kelvin sign matches "k" and long s matches "s").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovi::content {

std::int32_t lowerRune(std::int32_t r);
// Every letter lowered by the simple mapping; a byte that is not UTF-8
// becomes U+FFFD.
std::string lowerText(std::string_view s);
// Equal under Unicode simple case folding; bytes that are not UTF-8 must
// be equal bytes.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace tovi::content
