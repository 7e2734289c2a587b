// A release signing key made at test time: its "id:base64" list entry and
// Ed25519 signatures of manifest bytes, as the broker's release process
// would make them.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace tovi::testing {

class signingKey {
 public:
  explicit signingKey(std::string id);

  const std::string& id() const { return id_; }
  // The raw 32-byte public key, and its standard base64.
  std::string publicKey() const;
  std::string publicBase64() const;
  // "id:base64", as TOVI_SIGN_PUBKEYS takes it.
  std::string listEntry() const;
  // The 64-byte signature of data.
  std::string sign(std::string_view data) const;
  // The signature answer the broker serves for data.
  std::string signatureBody(std::string_view data) const;

 private:
  struct keyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::string id_;
  std::unique_ptr<EVP_PKEY, keyFree> key_;
};

}  // namespace tovi::testing
