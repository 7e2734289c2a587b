/*
 * Turns a key list text into a map of Ed25519 public keys, decodes the signature record of a
 * manifest, and checks that record over the manifest bytes. A key list goes through one of two
 * readers, picked by its first character, and both yield plain id and text pairs; one shared step
 * then decodes and measures the keys. The final check repeats the algorithm and length tests on
 * the record it is given, so it does not rely on the record having come from the parser. No state
 * is kept between calls, and failures come back as text in the expected's error.
 */
#include "downloads/signing.h"

#include <vector>

#include "apiwire/decode.h"
#include "base/base64.h"
#include "base/format.h"
#include "base/text.h"
#include "platform/ed25519.h"

namespace tovi::downloads {
namespace {

constexpr std::string_view kAlgorithm = "ed25519";
constexpr std::string_view kInvalidSignature = "downloads: invalid manifest signature";
constexpr std::string_view kInvalidKey = "downloads: invalid ed25519 public key";
constexpr std::string_view kUnsupported = "downloads: unsupported manifest signature algorithm";

using pairs = std::vector<std::pair<std::string, std::string>>;

std::expected<pairs, std::string> jsonPairs(std::string_view spec) {
  auto parsed = apiwire::jsonDocument::parse(spec);
  if (!parsed) return std::unexpected(format("downloads: parse signing pubkeys JSON: %w", parsed.error()));
  const apiwire::jsonValue root = parsed->root();
  if (!root.isObject())
    return std::unexpected(
        format("downloads: parse signing pubkeys JSON: %w", apiwire::typeMismatch(root, "map[string]string")));
  pairs out;
  for (const auto member : root) {
    // A null member is skipped before the duplicate handling, so it neither adds a key nor removes
    // an earlier one of the same id.
    if (member.isNull()) continue;
    if (!member.isString())
      return std::unexpected(
          format("downloads: parse signing pubkeys JSON: %w", apiwire::typeMismatch(member, "string")));
    std::string id = member.key();
    // The later entry also moves to the end: members a, b, a leave b first and then the second a,
    // which is the order in which the keys are checked afterwards.
    std::erase_if(out, [&id](const auto& p) { return p.first == id; });  // the last one wins
    out.emplace_back(std::move(id), member.str());
  }
  return out;
}

std::expected<pairs, std::string> listPairs(std::string_view spec) {
  pairs out;
  for (const std::string& item : splitItems(spec)) {
    const std::string_view entry = item;
    // The first colon splits the entry, so "a:b:KEY" has the id "a" and the text "b:KEY". Standard
    // base64 has no colon, so an id of this form cannot contain one.
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos)
      return std::unexpected(format("downloads: invalid signing pubkey entry %q (expected key_id:base64)", entry));
    const std::string id(trimSpace(entry.substr(0, colon)));
    // Unlike the JSON form, a repeated id is refused here. Ids are compared after trimming, so
    // "k:X,k :Y" counts as a repeat.
    for (const auto& [seen, _] : out)
      if (seen == id) return std::unexpected(format("downloads: duplicate signing key_id %q", id));
    out.emplace_back(id, std::string(trimSpace(entry.substr(colon + 1))));
  }
  return out;
}

std::expected<keyMap, std::string> parsePubKeys(const pairs& texts) {
  keyMap keys;
  for (const auto& [id, text] : texts) {
    // Only the test uses a trimmed copy; the map key is the id exactly as the reader delivered it.
    if (trimSpace(id).empty()) return std::unexpected(std::string("downloads: empty signing key_id"));
    auto key = base64Decode(trimSpace(text));
    if (!key || key->size() != 32) return std::unexpected(format("downloads: key %q: %w", id, kInvalidKey));
    keys[id] = std::move(*key);
  }
  return keys;
}

}  // namespace

std::expected<keyMap, std::string> parseSignPubKeysSpec(std::string_view spec) {
  spec = trimSpace(spec);
  // A blank list is a valid result with no keys, not an error; trustedKeys depends on this to move
  // on to the environment.
  if (spec.empty()) return keyMap{};
  auto texts = spec.front() == '{' ? jsonPairs(spec) : listPairs(spec);
  if (!texts) return std::unexpected(texts.error());
  return parsePubKeys(*texts);
}

std::expected<keyMap, std::string> trustedKeys(std::string_view builtIn, const std::function<std::string()>& envList) {
  auto keys = parseSignPubKeysSpec(builtIn);
  // The error test stands first because keys-> may be used only when a value is present.
  if (!keys || !keys->empty()) return keys;
  return parseSignPubKeysSpec(envList());
}

std::expected<manifestSignature, std::string> parseManifestSignature(std::string_view body) {
  manifestSignature sig;
  auto parsed = apiwire::jsonDocument::parse(body);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->root().isObject())
    return std::unexpected(apiwire::typeMismatch(parsed->root(), "downloads.ManifestSignature"));
  auto read = apiwire::readObject(parsed->root(), "ManifestSignature",
                                  {{"key_id", sig.keyID}, {"algorithm", sig.algorithm}, {"signature", sig.signature}});
  if (!read) return std::unexpected(read.error());
  if (trimSpace(sig.keyID).empty()) return std::unexpected(std::string("downloads: manifest signature missing key_id"));
  if (sig.algorithm != kAlgorithm) return std::unexpected(format("%w: %q", kUnsupported, sig.algorithm));
  // Decoded only to prove form and length. The record keeps the text, and verifyManifestSignature
  // decodes it again.
  auto raw = base64Decode(trimSpace(sig.signature));
  if (!raw || raw->size() != 64) return std::unexpected(std::string(kInvalidSignature));
  return sig;
}

std::expected<void, std::string> verifyManifestSignature(std::string_view manifest, const manifestSignature& sig,
                                                         const keyMap& trusted) {
  // Tested before the lookup, so that having no keys at all is reported differently from an
  // unknown key id.
  if (trusted.empty()) return std::unexpected(std::string("downloads: no trusted manifest signing keys configured"));
  if (manifest.empty()) return std::unexpected(std::string(kInvalidSignature));
  if (sig.algorithm != kAlgorithm) return std::unexpected(format("%w: %q", kUnsupported, sig.algorithm));
  auto key = trusted.find(sig.keyID);
  if (key == trusted.end())
    return std::unexpected(format("%w: %q", "downloads: unknown manifest signing key_id", sig.keyID));
  // A keyMap can be filled without parsePubKeys, so the length is tested again before the bytes
  // reach the verifier.
  if (key->second.size() != 32) return std::unexpected(std::string(kInvalidKey));
  auto raw = base64Decode(trimSpace(sig.signature));
  if (!raw || raw->size() != 64) return std::unexpected(std::string(kInvalidSignature));
  auto ok = platform::ed25519Verify(key->second, manifest, *raw);
  // Two outcomes are kept apart: an error here means the check could not be carried out, while a
  // false result means it ran and the signature did not match.
  if (!ok) return std::unexpected(ok.error());
  if (!*ok) return std::unexpected(std::string(kInvalidSignature));
  return {};
}

}  // namespace tovi::downloads
