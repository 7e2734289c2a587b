/*
 * Checks one signature through the function table that loadCrypto supplies: the raw key becomes an
 * EVP key, a digest context is set up with it, and a single verify call gives the answer.
 */
#include "platform/ed25519.h"

#include <memory>

#include "platform/crypto_api.h"

namespace tovi::platform {
namespace {

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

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

std::expected<bool, std::string> ed25519Verify(std::string_view publicKey, std::string_view message,
                                               std::string_view signature) {
  auto lib = loadCrypto();
  if (!lib) return std::unexpected(lib.error());
  const cryptoApi& api = **lib;
  // Wrong sizes count as an invalid signature, not as an error, but only after the load, so a
  // library that fails to load is reported whatever the input.
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  pkeyPtr key(api.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size()), {&api});
  mdCtxPtr ctx(api.EVP_MD_CTX_new(), {&api});
  // Ed25519 is one-shot: no digest is named and the message goes whole.
  const bool ok =
      key && ctx && api.EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      api.EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message), message.size()) == 1;
  // A refused key or signature can leave entries in OpenSSL's per-thread error queue, where later
  // code could take them for its own.
  api.ERR_clear_error();
  return ok;
}

}  // namespace tovi::platform
