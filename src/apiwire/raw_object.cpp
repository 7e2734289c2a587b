/*
 * Splits a JSON object into a map of raw member texts and joins such a map back into one object.
 * Joining pastes the values in unchecked, so whoever changes one must supply valid JSON text.
 */
#include "apiwire/raw_object.h"

#include "apiwire/decode.h"

namespace tovi::apiwire {

std::expected<rawObject, std::string> rawMembers(std::string_view body) {
  auto doc = jsonDocument::parse(body);
  if (!doc) return std::unexpected(doc.error());
  const jsonValue whole = doc->root();
  if (whole.isNull()) return rawObject{};
  if (!whole.isObject()) return std::unexpected(typeMismatch(whole, "map[string]json.RawMessage"));
  rawObject out;
  // A later duplicate overwrites the earlier one: {"a":1,"a":2} ends as a = 2.
  for (const auto m : whole) out.insert_or_assign(m.key(), std::string(m.raw()));
  return out;
}

// As the broker's encoder does, a byte that is not UTF-8 becomes U+FFFD.
std::expected<std::string, std::string> jsonString(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<std::string, std::string> encodeRaw(const rawObject& members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    auto name = jsonString(key);
    if (!name) return name;
    // Size 1 means just the opening brace, so the first member gets no comma.
    if (out.size() > 1) out += ',';
    out += *name + ":" + value;
  }
  return out + "}";
}

}  // namespace tovi::apiwire
