// Encoding request bodies and records as the broker's encoder writes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apiwire/decode.h"

namespace tovi::apiwire {

// The value as compact JSON; a text that is not valid UTF-8 is carried with
// U+FFFD in its place, as the broker's encoder does.
std::string compactJSON(const json& v);

// A time as the broker writes it: RFC 3339, or the zero time
// "0001-01-01T00:00:00Z" when absent (or read as the zero value).
std::string timeText(const std::optional<timestamp>& t);

// A list of texts; always an array, [] when empty.
json textsJSON(const std::vector<std::string>& items);

}  // namespace tovi::apiwire
