// The check of a plain Ed25519 signature through the loaded libcrypto.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovi::platform {

// Whether signature (64 bytes) is a valid Ed25519 signature (RFC 8032,
// without context or pre-hashing) of message under publicKey (32 raw
// bytes). The error is only for a library that would not load.
std::expected<bool, std::string> ed25519Verify(std::string_view publicKey, std::string_view message,
                                               std::string_view signature);

}  // namespace tovi::platform
