/*
 * Computes SHA-256 digests piece by piece and checks Ed25519 signatures, both through the
 * libcrypto table from loadCrypto(). A sha256Stream sets itself up on first use and remembers its
 * first setup or update error, which hexDigest() reports, so callers can feed pieces without
 * checking each one. ed25519Verify() keeps no state between calls.
 */
#include "platform/digest.h"

#include "platform/crypto_api.h"

namespace tovi::platform {
namespace {

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The deleters carry the table because the free functions are reachable only through it.
struct mdCtxFree {
  const cryptoApi* api;
  void operator()(EVP_MD_CTX* c) const { api->EVP_MD_CTX_free(c); }
};
struct pkeyFree {
  const cryptoApi* api;
  void operator()(EVP_PKEY* k) const { api->EVP_PKEY_free(k); }
};
using mdCtxPtr = std::unique_ptr<EVP_MD_CTX, mdCtxFree>;
using pkeyPtr = std::unique_ptr<EVP_PKEY, pkeyFree>;

}  // namespace

struct sha256Stream::state {
  const cryptoApi* api = nullptr;
  // The deleter's null table is harmless here: unique_ptr does not call its deleter on a null
  // pointer.
  mdCtxPtr ctx{nullptr, {nullptr}};
  std::string error;
  bool started = false;

  void start() {
    started = true;
    auto lib = loadCrypto();
    if (!lib) {
      error = lib.error();
      return;
    }
    api = *lib;
    ctx = mdCtxPtr(api->EVP_MD_CTX_new(), {api});
    if (!ctx || api->EVP_DigestInit_ex(ctx.get(), api->EVP_sha256(), nullptr) != 1)
      error = lastError(*api, "EVP_DigestInit_ex failed");
  }
};

sha256Stream::sha256Stream() : s_(std::make_unique<state>()) {}
sha256Stream::~sha256Stream() = default;

void sha256Stream::update(std::string_view piece) {
  if (!s_->started) s_->start();
  if (!s_->error.empty() || piece.empty()) return;
  if (s_->api->EVP_DigestUpdate(s_->ctx.get(), piece.data(), piece.size()) != 1)
    s_->error = lastError(*s_->api, "EVP_DigestUpdate failed");
}

std::expected<std::string, std::string> sha256Stream::hexDigest() {
  // With no update() before it, this yields the digest of empty input.
  if (!s_->started) s_->start();
  if (!s_->error.empty()) return std::unexpected(s_->error);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (s_->api->EVP_DigestFinal_ex(s_->ctx.get(), md, &n) != 1)
    return std::unexpected(lastError(*s_->api, "EVP_DigestFinal_ex failed"));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // High half first: the byte 0xAF gives "af", so the 32 bytes of SHA-256 become 64 characters.
  for (unsigned int i = 0; i < n; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  // A finalised context cannot take more data. Setting the error makes later update() calls do
  // nothing and a second hexDigest() fail.
  s_->error = "digest already taken";
  return hex;
}

std::expected<bool, std::string> ed25519Verify(std::string_view publicKey, std::string_view message,
                                               std::string_view signature) {
  auto lib = loadCrypto();
  if (!lib) return std::unexpected(lib.error());
  const cryptoApi& api = **lib;
  // A wrong length counts as a failed verification, not an error; the error result is kept for a
  // library that cannot be loaded.
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  pkeyPtr key(api.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size()), {&api});
  mdCtxPtr ctx(api.EVP_MD_CTX_new(), {&api});
  // Ed25519 is one-shot: no digest is named and the message goes whole.
  const bool ok = key && ctx && api.EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                  api.EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message),
                                       message.size()) == 1;
  // A failed check can leave entries in OpenSSL's per-thread error queue, which a later
  // lastError() would otherwise report as its own.
  api.ERR_clear_error();
  return ok;
}

}  // namespace tovi::platform
