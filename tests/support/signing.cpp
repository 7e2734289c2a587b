/*
 * Makes a fresh Ed25519 key pair in memory and presents it in the two forms an update needs: a
 * trusted-key entry and a signature answer. Both carry the same id, by which they can be matched.
 */
#include "support/signing.h"

#include <stdexcept>

#include "base/base64.h"
#include "base/format.h"

namespace tovi::testing {

signingKey::signingKey(std::string id) : id_(std::move(id)), key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
  if (!key_) throw std::runtime_error("ed25519 keygen failed");
}

std::string signingKey::publicKey() const {
  std::string pub(32, '\0');
  // Holds the buffer's size going in and the key's length coming out.
  std::size_t n = pub.size();
  EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(pub.data()), &n);
  return pub;
}

std::string signingKey::publicBase64() const { return base64Encode(publicKey()); }

std::string signingKey::listEntry() const { return id_ + ":" + publicBase64(); }

std::string signingKey::sign(std::string_view data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string sig(64, '\0');
  std::size_t n = sig.size();
  // The digest argument is null because Ed25519 does its own hashing; OpenSSL accepts it only
  // through the one-shot EVP_DigestSign, not in pieces.
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    throw std::runtime_error("ed25519 sign failed");
  return sig;
}

std::string signingKey::signatureBody(std::string_view data) const {
  return format(R"({"key_id":%q,"algorithm":"ed25519","signature":%q})", id_, base64Encode(sign(data)));
}

}  // namespace tovi::testing
