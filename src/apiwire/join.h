// The records of a self-service join: the admin site's bootstrap document,
// the join request and its acceptance, the status request and its answer.
#pragma once

#include <string>
#include <vector>

#include "apiwire/decode.h"

namespace tovi::apiwire {

struct JoinBootstrap {
  std::vector<std::string> urls;
  std::string fingerprint;
};

struct JoinSubmitRequest {
  std::string employee;
  std::string host;
  std::string platform;
  std::string clientVersion;
  std::string csr;  // DER bytes
  std::string secret;
  bool rejoin = false;
};

struct JoinSubmitResponse {
  std::string id;
  std::string code;
  std::string kind;
  std::string confirmPath;
};

struct JoinStatusRequest {
  std::string id;
  std::string secret;
};

struct JoinStatusResponse {
  std::string state;
  std::string kind;
  std::string employee;
  std::string host;
  std::string reason;
  std::string certPEM;  // decoded bytes
  std::string caPEM;    // decoded bytes
  std::string password;
  bool passwordSent = false;
  bool hasLogin = false;
};

decoded readValue(const jsonValue& v, JoinBootstrap& r);
decoded readValue(const jsonValue& v, JoinSubmitResponse& r);
// The certificate members are standard base64 and arrive decoded.
decoded readValue(const jsonValue& v, JoinStatusResponse& r);

json toJSON(const JoinSubmitRequest& r);
json toJSON(const JoinStatusRequest& r);

}  // namespace tovi::apiwire
