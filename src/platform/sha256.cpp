#include "platform/sha256.h"

#include "platform/crypto_api.h"

namespace tovi::platform {

std::expected<std::string, std::string> sha256Hex(std::string_view data) {
  auto api = loadCrypto();
  if (!api) return std::unexpected(api.error());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if ((*api)->EVP_Digest(data.data(), data.size(), md, &n, (*api)->EVP_sha256(), nullptr) != 1 || n != 32)
    return std::unexpected(lastError(**api, "SHA-256 failed"));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

}  // namespace tovi::platform
