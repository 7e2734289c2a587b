// The self-update's readers over any bytes: the release version, the client
// manifest, the signing-key list, the signature record and its check. A
// version reads back as the text it came from; a manifest and a key list
// that read back encode to what reads back the same; a signature record
// that is accepted has the form the check needs; the check passes one
// manifest only, the bytes the test key signed, exactly as they were
// signed (its final line feed included), and one signature only.
#include "apiwire/client_manifest.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "apiwire/json.h"
#include "base/base64.h"
#include "base/format.h"
#include "base/text.h"
#include "clientver/clientver.h"
#include "downloads/signing.h"
#include "property.h"

namespace {

using namespace tovi;
using fuzz::require;

// A throw-away key of these targets alone, what it signed (the seed
// "signed" holds the same bytes) and its signature.
constexpr std::string_view kKeyID = "fuzz";
constexpr std::string_view kPublicKey = "oK94rsabRA9wstbeKStFn79Tt5IRtSuFXejhioJ6vgM=";
constexpr std::string_view kSigned =
    "{\"version\":\"2.13.0\",\"min_supported\":\"2.10.0\",\"files\":{\"linux-amd64\":{\"name\":\"tovi-linux-amd64\","
    "\"sha256\":\"8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4\"}}}\n";
constexpr std::string_view kSignature =
    "/yTwkfI/iJXWJUQiXpeJ94zdUJeyH5dw2MtodxFrhsEDcgDhqzPpOgh2LVrPwyzzuxrfc2rd5U5SuynkxhTRAg==";

const downloads::keyMap& trusted() {
  static const downloads::keyMap keys{{std::string(kKeyID), *base64Decode(kPublicKey)}};
  return keys;
}

std::string compact(const apiwire::json& j) { return j.dump(-1, ' ', false, apiwire::json::error_handler_t::strict); }

void checkVersion(std::string_view text) {
  const auto v = clientver::parse(text);
  if (v) require(format("%d.%d.%d", v->major, v->minor, v->patch) == text, "a version does not read back");
}

void checkManifest(std::string_view body) {
  const auto m = apiwire::decodeRecord<apiwire::ClientManifest>(body);
  if (!m) return;
  std::string text;
  try {
    text = compact(apiwire::manifestJSON(*m));
  } catch (const apiwire::json::exception&) {
    return;  // a text that is not UTF-8 has no exact encoding
  }
  const auto back = apiwire::decodeRecord<apiwire::ClientManifest>(text);
  require(back && *back == *m, "a manifest does not read back");
}

void checkKeys(std::string_view spec) {
  const auto keys = downloads::parseSignPubKeysSpec(spec);
  if (!keys) return;
  apiwire::json j = apiwire::json::object();
  for (const auto& [id, key] : *keys) {
    require(!trimSpace(id).empty() && key.size() == 32, "an accepted key is not a 32-byte key with an id");
    j[id] = base64Encode(key);
  }
  if (keys->empty()) return;
  std::string text;
  try {
    text = compact(j);
  } catch (const apiwire::json::exception&) {
    return;
  }
  require(downloads::parseSignPubKeysSpec(text) == keys, "a key list does not read back");
}

void checkSignatureRecord(std::string_view body) {
  const auto sig = downloads::parseManifestSignature(body);
  if (!sig) return;
  const auto raw = base64Decode(trimSpace(sig->signature));
  require(sig->algorithm == "ed25519" && !trimSpace(sig->keyID).empty() && raw && raw->size() == 64,
          "an accepted signature record is not one the check can use");
  const bool verifies = downloads::verifyManifestSignature(kSigned, *sig, trusted()).has_value();
  require(verifies == (sig->keyID == kKeyID && *raw == *base64Decode(kSignature)),
          "another signature verifies the signed manifest");
}

void checkSignedBytes(std::string_view manifest) {
  const downloads::manifestSignature sig{std::string(kKeyID), "ed25519", std::string(kSignature)};
  const bool verifies = downloads::verifyManifestSignature(manifest, sig, trusted()).has_value();
  require(verifies == (manifest == kSigned), "the signature verifies other bytes than it signed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkVersion(bytes);
  checkManifest(bytes);
  checkKeys(bytes);
  checkSignatureRecord(bytes);
  checkSignedBytes(bytes);
  return 0;
}
