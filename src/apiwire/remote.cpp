/*
 * Decodes the two remote-connection records: each public function passes its text to decodeRecord
 * for its type, and the readValue overload of that type pairs the JSON keys with the fields.
 */
#include "apiwire/remote.h"

#include "apiwire/decode.h"

namespace tovi::apiwire {

decoded readValue(const jsonValue& v, RemoteConfig& r);
decoded readValue(const jsonValue& v, EnrollResponse& r);

decoded readValue(const jsonValue& v, RemoteConfig& r) {
  return readObject(v, "RemoteConfig", {{"url", r.url}, {"host", r.host}});
}

decoded readValue(const jsonValue& v, EnrollResponse& r) {
  // These wrappers mark the members as base64 on the wire, so the struct's strings receive the
  // decoded PEM.
  byteString cert{r.certPEM}, ca{r.caPEM};
  return readObject(v, "EnrollResponse", {{"host", r.host}, {"cert_pem", cert}, {"ca_pem", ca}});
}

std::expected<RemoteConfig, std::string> decodeRemoteConfig(std::string_view text) {
  return decodeRecord<RemoteConfig>(text);
}

std::expected<EnrollResponse, std::string> decodeEnrollResponse(std::string_view body) {
  return decodeRecord<EnrollResponse>(body);
}

}  // namespace tovi::apiwire
