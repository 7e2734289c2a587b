/*
 * Reads the broker's answers on identity, credentials, environment values and project matches, and
 * writes the request body for project resolution. Each decode function passes the body to
 * decodeRecord, which parses it, makes a fresh record and calls that record's readValue overload.
 * The overload pairs JSON keys with the fields they fill, and nested records and lists are read
 * through further overloads. A wrong type in a known member makes the whole decode fail, so a
 * caller gets a record or an error text. No state is kept between calls.
 */
#include "apiwire/credentials.h"

#include "apiwire/decode.h"

namespace tovi::apiwire {

// Declared ahead of the definitions because reading one record calls the overloads of the records
// nested in it, as CredentialList does for CredentialMeta and EnvResponse for envMap.
decoded readValue(const jsonValue& v, WhoAmI& r);
decoded readValue(const jsonValue& v, CredentialMeta& r);
decoded readValue(const jsonValue& v, CredentialList& r);
decoded readValue(const jsonValue& v, FieldValue& r);
decoded readValue(const jsonValue& v, CredentialValue& r);
decoded readValue(const jsonValue& v, envMap& r);
decoded readValue(const jsonValue& v, EnvResponse& r);
decoded readValue(const jsonValue& v, ProjectMatch& r);
decoded readValue(const jsonValue& v, ProjectResolveResponse& r);

decoded readValue(const jsonValue& v, WhoAmI& r) {
  return readObject(v, "WhoAmI",
                    {{"identity", r.identity}, {"kind", r.kind}, {"frozen", r.frozen}, {"employee", r.employee}});
}

decoded readValue(const jsonValue& v, CredentialMeta& r) {
  return readObject(v, "CredentialMeta",
                    {{"name", r.name},
                     {"env", r.env},
                     {"notes", r.notes},
                     {"source", r.source},
                     {"environment", r.environment},
                     {"shadowed", r.shadowed}});
}

decoded readValue(const jsonValue& v, CredentialList& r) {
  return readObject(v, "CredentialList",
                    {{"project", r.project}, {"refused", r.refused}, {"credentials", r.credentials}});
}

decoded readValue(const jsonValue& v, FieldValue& r) {
  return readObject(v, "FieldValue", {{"env", r.env}, {"value", r.value}});
}

decoded readValue(const jsonValue& v, CredentialValue& r) {
  return readObject(v, "CredentialValue", {{"name", r.name}, {"fields", r.fields}});
}

// A name given twice keeps its last value; a null value reads as empty.
decoded readValue(const jsonValue& v, envMap& out) {
  if (v.isNull()) return {};
  if (!v.isObject()) return std::unexpected(typeMismatch(v, "map[string]string"));
  for (const auto m : v) {
    std::string value;
    // The first value that is neither a string nor null ends the reading, whereas readObject reads
    // on after an error. Names inserted before it stay in out.
    if (auto ok = readValue(m, value); !ok) return ok;
    // A broker that sends the names in order makes each insert cheap.
    out.insert_or_assign(out.end(), m.key(), std::move(value));
  }
  return {};
}

decoded readValue(const jsonValue& v, EnvResponse& r) { return readObject(v, "EnvResponse", {{"env", r.env}}); }

decoded readValue(const jsonValue& v, ProjectMatch& r) {
  return readObject(v, "ProjectMatch", {{"project", r.project}, {"remote", r.remote}});
}

decoded readValue(const jsonValue& v, ProjectResolveResponse& r) {
  return readObject(v, "ProjectResolveResponse", {{"matches", r.matches}});
}

decodedBody<WhoAmI> decodeWhoAmI(std::string_view body) { return decodeRecord<WhoAmI>(body); }
decodedBody<CredentialList> decodeCredentialList(std::string_view body) { return decodeRecord<CredentialList>(body); }
decodedBody<CredentialValue> decodeCredentialValue(std::string_view body) {
  return decodeRecord<CredentialValue>(body);
}
decodedBody<EnvResponse> decodeEnvResponse(std::string_view body) { return decodeRecord<EnvResponse>(body); }
decodedBody<ProjectResolveResponse> decodeProjectResolveResponse(std::string_view body) {
  return decodeRecord<ProjectResolveResponse>(body);
}

std::string encodeProjectResolveRequest(const std::vector<std::string>& remotes) {
  json body = json::object();
  body["remotes"] = remotes;
  // Indent -1 keeps the body on one line. The replace handler matters because dump throws on
  // invalid UTF-8 by default. With no remotes the body is {"remotes":[]}.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tovi::apiwire
