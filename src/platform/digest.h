// SHA-256 over a stream of pieces and the check of a plain Ed25519
// signature, both through the libcrypto that crypto_api loads on first use.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tovi::platform {

// A SHA-256 fed piece by piece. The first update loads libcrypto; an error
// (the library would not load) is kept and reported by hexDigest.
class sha256Stream {
 public:
  sha256Stream();
  ~sha256Stream();
  sha256Stream(const sha256Stream&) = delete;
  sha256Stream& operator=(const sha256Stream&) = delete;

  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; ends the stream.
  std::expected<std::string, std::string> hexDigest();

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// Whether signature (64 bytes) is a valid Ed25519 signature (RFC 8032,
// without context or pre-hashing) of message under publicKey (32 raw
// bytes). The error is only for a library that would not load.
std::expected<bool, std::string> ed25519Verify(std::string_view publicKey, std::string_view message,
                                               std::string_view signature);

}  // namespace tovi::platform
