// Standard base64 (RFC 4648, "+/" with "=" padding), as JSON byte strings
// carry it. Decoding is strict: padding is required, and only line breaks
// are skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovi {

std::string base64Encode(std::string_view bytes);
// The decoded bytes, or nothing when the text is not valid base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace tovi
