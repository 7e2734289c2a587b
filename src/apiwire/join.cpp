#include "apiwire/join.h"

#include "base/base64.h"

namespace tovi::apiwire {
namespace {

// A byte member: standard base64 text, decoded in place.
decoded decodeBytes(std::string& value, std::string_view name) {
  auto bytes = base64Decode(value);
  if (!bytes) return std::unexpected(std::string(name) + ": illegal base64 data");
  value = std::move(*bytes);
  return {};
}

}  // namespace

decoded readValue(const json& v, JoinBootstrap& r) {
  return readObject(v, "JoinBootstrap", {{"urls", r.urls}, {"fingerprint", r.fingerprint}});
}

decoded readValue(const json& v, JoinSubmitResponse& r) {
  return readObject(v, "JoinSubmitResponse",
                    {{"id", r.id}, {"code", r.code}, {"kind", r.kind}, {"confirm_path", r.confirmPath}});
}

decoded readValue(const json& v, JoinStatusResponse& r) {
  auto ok = readObject(v, "JoinStatusResponse",
                       {{"state", r.state},
                        {"kind", r.kind},
                        {"employee", r.employee},
                        {"host", r.host},
                        {"reason", r.reason},
                        {"cert_pem", r.certPEM},
                        {"ca_pem", r.caPEM},
                        {"password", r.password},
                        {"password_sent", r.passwordSent},
                        {"has_login", r.hasLogin}});
  if (!ok) return ok;
  if (auto c = decodeBytes(r.certPEM, "JoinStatusResponse.cert_pem"); !c) return c;
  return decodeBytes(r.caPEM, "JoinStatusResponse.ca_pem");
}

json toJSON(const JoinSubmitRequest& r) {
  json o = json::object();
  o["employee"] = r.employee;
  o["host"] = r.host;
  o["platform"] = r.platform;
  o["client_version"] = r.clientVersion;
  o["csr"] = base64Encode(r.csr);
  o["secret"] = r.secret;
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
