/*
 * Reads an error reply through an outer record whose one member holds the code and message; a body
 * that does not parse yields an empty BrokerError, so callers get no separate failure to handle.
 */
#include "apiwire/broker_error.h"

#include "apiwire/decode.h"

namespace tovi::apiwire {
namespace {

struct errorReply {
  BrokerError error;
};

}  // namespace

// Declared here because the header offers only decodeBrokerError.
decoded readValue(const jsonValue& v, BrokerError& r);
decoded readValue(const jsonValue& v, errorReply& r);

decoded readValue(const jsonValue& v, BrokerError& r) {
  return readObject(v, "BrokerError", {{"code", r.code}, {"message", r.message}});
}

decoded readValue(const jsonValue& v, errorReply& r) { return readObject(v, "errorReply", {{"error", r.error}}); }

BrokerError decodeBrokerError(std::string_view body) {
  auto doc = jsonDocument::parse(body);
  if (!doc) return {};
  errorReply r;
  (void)readValue(doc->root(), r);  // what decoded before a bad member stays
  return r.error;
}

}  // namespace tovi::apiwire
