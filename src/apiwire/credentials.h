// The broker's records of credential delivery and project resolution.
// Decoded with the reading rules of apiwire/decode.h.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::apiwire {

// Why a body does not decode into a record (the parser's or the type's text).
using decodeError = std::string;
template <class T>
using decodedBody = std::expected<T, decodeError>;

struct WhoAmI {
  std::string identity;
  std::string kind;
  bool frozen = false;
  std::string employee;
};

struct CredentialMeta {
  std::string name;
  std::vector<std::string> env;
  std::string notes;
  std::string source;
  std::string environment;
  std::vector<std::string> shadowed;
};

struct CredentialList {
  std::string project;
  std::string refused;
  std::vector<CredentialMeta> credentials;
};

struct FieldValue {
  std::string env;
  std::string value;
};

struct CredentialValue {
  std::string name;
  std::vector<FieldValue> fields;
};

// Names in ascending byte order; a name given twice keeps its last value.
using envMap = std::map<std::string, std::string>;

struct EnvResponse {
  envMap env;
};

struct ProjectMatch {
  std::string project;
  std::string remote;
};

struct ProjectResolveResponse {
  std::vector<ProjectMatch> matches;
};

decodedBody<WhoAmI> decodeWhoAmI(std::string_view body);
decodedBody<CredentialList> decodeCredentialList(std::string_view body);
decodedBody<CredentialValue> decodeCredentialValue(std::string_view body);
decodedBody<EnvResponse> decodeEnvResponse(std::string_view body);
decodedBody<ProjectResolveResponse> decodeProjectResolveResponse(std::string_view body);

// {"remotes":[...]}
std::string encodeProjectResolveRequest(const std::vector<std::string>& remotes);

}  // namespace tovi::apiwire
