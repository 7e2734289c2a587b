// SHA-256 through the loaded libcrypto.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovi::platform {

// The SHA-256 of data as 64 lower-case hexadecimal digits, or why libcrypto
// could not be used.
std::expected<std::string, std::string> sha256Hex(std::string_view data);

}  // namespace tovi::platform
