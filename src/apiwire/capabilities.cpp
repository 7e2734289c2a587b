/*
 * Decodes the capabilities body by passing it to decodeRecord, with the readValue overload below
 * naming the JSON keys; a failure comes back as text in place of the record.
 */
#include "apiwire/capabilities.h"

#include "apiwire/decode.h"

namespace tovi::apiwire {

decoded readValue(const jsonValue& v, Capabilities& r);

decoded readValue(const jsonValue& v, Capabilities& r) {
  return readObject(v, "Capabilities",
                    {{"protocol_version", r.protocolVersion},
                     {"broker_version", r.brokerVersion},
                     {"min_supported", r.minSupported},
                     {"features", r.features}});
}

std::expected<Capabilities, std::string> decodeCapabilities(std::string_view body) {
  return decodeRecord<Capabilities>(body);
}

}  // namespace tovi::apiwire
