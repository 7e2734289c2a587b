/*
 * Maps the join records to and from the broker's JSON. Answers are read by naming each key beside
 * the member it fills and handing the list to readObject; requests are built as objects whose
 * members keep insertion order.
 */
#include "apiwire/join.h"

#include "base/base64.h"

namespace tovi::apiwire {

decoded readValue(const jsonValue& v, JoinBootstrap& r) {
  return readObject(v, "JoinBootstrap", {{"urls", r.urls}, {"fingerprint", r.fingerprint}});
}

decoded readValue(const jsonValue& v, JoinSubmitResponse& r) {
  return readObject(v, "JoinSubmitResponse",
                    {{"id", r.id}, {"code", r.code}, {"kind", r.kind}, {"confirm_path", r.confirmPath}});
}

decoded readValue(const jsonValue& v, JoinStatusResponse& r) {
  // The certificates travel as base64, so these wrappers stand in for the plain strings and the
  // decoded bytes end up in r.
  byteString cert{r.certPEM}, ca{r.caPEM};
  return readObject(v, "JoinStatusResponse",
                    {{"state", r.state},
                     {"kind", r.kind},
                     {"employee", r.employee},
                     {"host", r.host},
                     {"reason", r.reason},
                     {"cert_pem", cert},
                     {"ca_pem", ca},
                     {"password", r.password},
                     {"password_sent", r.passwordSent},
                     {"has_login", r.hasLogin}});
}

json toJSON(const JoinSubmitRequest& r) {
  json o = json::object();
  o["employee"] = r.employee;
  o["host"] = r.host;
  o["platform"] = r.platform;
  o["client_version"] = r.clientVersion;
  o["csr"] = base64Encode(r.csr);
  o["secret"] = r.secret;
  // A false flag leaves the key out, whereas the six members above are written even when empty.
  if (r.rejoin) o["rejoin"] = true;
  return o;
}

json toJSON(const JoinStatusRequest& r) {
  json o = json::object();
  o["id"] = r.id;
  o["secret"] = r.secret;
  return o;
}

}  // namespace tovi::apiwire
