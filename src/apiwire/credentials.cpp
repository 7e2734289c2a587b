#include "apiwire/credentials.h"

#include "apiwire/json.h"
#include "base/format.h"

namespace tovi::apiwire {
namespace {

using check = std::expected<void, decodeError>;

std::unexpected<decodeError> mismatch(std::string_view what, const json& v, std::string_view want) {
  return std::unexpected(format("%s: cannot use %s as %s", what, v.type_name(), want));
}

decodedBody<json> parseBody(std::string_view body) {
  try {
    return json::parse(body.begin(), body.end());
  } catch (const json::exception& e) {
    return std::unexpected(parseErrorText(e));
  }
}

check readText(const json& obj, std::string_view key, std::string& out) {
  const json* m = member(obj, key);
  if (!m || m->is_null()) return {};
  if (!m->is_string()) return mismatch(key, *m, "string");
  out = m->get<std::string>();
  return {};
}

check readFlag(const json& obj, std::string_view key, bool& out) {
  const json* m = member(obj, key);
  if (!m || m->is_null()) return {};
  if (!m->is_boolean()) return mismatch(key, *m, "boolean");
  out = m->get<bool>();
  return {};
}

// Each element of an array member through one, after the null and type tests.
template <class T, class One>
check readList(const json& obj, std::string_view key, std::vector<T>& out, One one) {
  const json* m = member(obj, key);
  if (!m || m->is_null()) return {};
  if (!m->is_array()) return mismatch(key, *m, "array");
  out.clear();
  for (const auto& item : *m) {
    T value{};
    if (auto ok = one(item, value); !ok) return ok;
    out.push_back(std::move(value));
  }
  return {};
}

check oneText(const json& item, std::string& out) {
  if (item.is_null()) return {};
  if (!item.is_string()) return mismatch("element", item, "string");
  out = item.get<std::string>();
  return {};
}

check readTexts(const json& obj, std::string_view key, std::vector<std::string>& out) {
  return readList(obj, key, out, oneText);
}

// Every check in turn; the first failure is the result.
template <class... Checks>
check all(Checks... checks) {
  check result;
  ((result ? void(result = checks()) : void()), ...);
  return result;
}

// A record from a body: null gives the empty record, anything but an object
// is refused, the fields come from fill.
template <class T, class Fill>
decodedBody<T> decodeRecord(std::string_view body, std::string_view name, Fill fill) {
  auto v = parseBody(body);
  if (!v) return std::unexpected(v.error());
  T out{};
  if (v->is_null()) return out;
  if (!v->is_object()) return mismatch(name, *v, "object");
  if (auto ok = fill(*v, out); !ok) return std::unexpected(ok.error());
  return out;
}

check fillMeta(const json& v, CredentialMeta& m) {
  if (v.is_null()) return {};
  if (!v.is_object()) return mismatch("credentials", v, "object");
  return all([&] { return readText(v, "name", m.name); }, [&] { return readTexts(v, "env", m.env); },
             [&] { return readText(v, "notes", m.notes); }, [&] { return readText(v, "source", m.source); },
             [&] { return readText(v, "environment", m.environment); },
             [&] { return readTexts(v, "shadowed", m.shadowed); });
}

check fillField(const json& v, FieldValue& f) {
  if (v.is_null()) return {};
  if (!v.is_object()) return mismatch("fields", v, "object");
  return all([&] { return readText(v, "env", f.env); }, [&] { return readText(v, "value", f.value); });
}

check fillMatch(const json& v, ProjectMatch& m) {
  if (v.is_null()) return {};
  if (!v.is_object()) return mismatch("matches", v, "object");
  return all([&] { return readText(v, "project", m.project); }, [&] { return readText(v, "remote", m.remote); });
}

check fillEnv(const json& v, envMap& out) {
  const json* m = member(v, "env");
  if (!m || m->is_null()) return {};
  if (!m->is_object()) return mismatch("env", *m, "object");
  for (auto it = m->begin(); it != m->end(); ++it) {
    std::string value;
    if (!it->is_null()) {
      if (!it->is_string()) return mismatch("env." + it.key(), *it, "string");
      value = it->get<std::string>();
    }
    out[it.key()] = std::move(value);
  }
  return {};
}

}  // namespace

decodedBody<WhoAmI> decodeWhoAmI(std::string_view body) {
  return decodeRecord<WhoAmI>(body, "WhoAmI", [](const json& v, WhoAmI& w) {
    return all([&] { return readText(v, "identity", w.identity); }, [&] { return readText(v, "kind", w.kind); },
               [&] { return readFlag(v, "frozen", w.frozen); }, [&] { return readText(v, "employee", w.employee); });
  });
}

decodedBody<CredentialList> decodeCredentialList(std::string_view body) {
  return decodeRecord<CredentialList>(body, "CredentialList", [](const json& v, CredentialList& l) {
    return all([&] { return readText(v, "project", l.project); }, [&] { return readText(v, "refused", l.refused); },
               [&] { return readList(v, "credentials", l.credentials, fillMeta); });
  });
}

decodedBody<CredentialValue> decodeCredentialValue(std::string_view body) {
  return decodeRecord<CredentialValue>(body, "CredentialValue", [](const json& v, CredentialValue& c) {
    return all([&] { return readText(v, "name", c.name); }, [&] { return readList(v, "fields", c.fields, fillField); });
  });
}

decodedBody<EnvResponse> decodeEnvResponse(std::string_view body) {
  return decodeRecord<EnvResponse>(body, "EnvResponse",
                                   [](const json& v, EnvResponse& e) { return fillEnv(v, e.env); });
}

decodedBody<ProjectResolveResponse> decodeProjectResolveResponse(std::string_view body) {
  return decodeRecord<ProjectResolveResponse>(
      body, "ProjectResolveResponse",
      [](const json& v, ProjectResolveResponse& r) { return readList(v, "matches", r.matches, fillMatch); });
}

std::string encodeProjectResolveRequest(const std::vector<std::string>& remotes) {
  json body = json::object();
  body["remotes"] = remotes;
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tovi::apiwire
