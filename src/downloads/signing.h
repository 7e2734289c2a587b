// Release signing: the key list text, the manifest's signature record and
// the check of that signature over the manifest bytes.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tovi::downloads {

// Key id to its 32-byte Ed25519 public key.
using keyMap = std::map<std::string, std::string, std::less<>>;

// A key list text: empty (no keys), a JSON object of id to standard base64,
// or "id:base64" entries separated by ",". Every id must be non-blank and
// every key exactly 32 bytes; the error is the first problem found.
std::expected<keyMap, std::string> parseSignPubKeysSpec(std::string_view spec);

// The trusted keys: the built-in list when it yields any key; otherwise, and
// only then, the list in envList (TOVI_SIGN_PUBKEYS). An error of the
// built-in list is returned; one of envList too.
std::expected<keyMap, std::string> trustedKeys(std::string_view builtIn, const std::function<std::string()>& envList);

// The answer to the signature request.
struct manifestSignature {
  std::string keyID;
  std::string algorithm;
  std::string signature;  // standard base64 of 64 bytes, blanks around it allowed
  bool operator==(const manifestSignature&) const = default;
};

// Decodes the signature body and checks its three fields.
std::expected<manifestSignature, std::string> parseManifestSignature(std::string_view body);

// Nothing when sig verifies over the manifest bytes, exactly as received,
// with the trusted key it names; else the reason.
std::expected<void, std::string> verifyManifestSignature(std::string_view manifest, const manifestSignature& sig,
                                                         const keyMap& trusted);

}  // namespace tovi::downloads
