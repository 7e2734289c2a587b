// SHA-256 through the loaded libcrypto: of a whole text, or of a stream fed
// piece by piece (a download, as it arrives).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tovi::platform {

// The SHA-256 of data as 64 lower-case hexadecimal digits, or why libcrypto
// could not be used.
std::expected<std::string, std::string> sha256Hex(std::string_view data);

// A SHA-256 fed piece by piece. The first update loads libcrypto; a problem
// is kept and reported by hexDigest.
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

}  // namespace tovi::platform
