#include "ops/paseo.h"

#include <string_view>

namespace tovi::ops {
namespace {

void putOptional(json& j, std::string_view key, const std::string& value) {
  if (!value.empty()) j[std::string(key)] = value;
}

}  // namespace

decoded readValue(const jsonValue& v, PaseoServer& r) {
  return readObject(v, "PaseoServer",
                    {{"project", r.Project},
                     {"name", r.Name},
                     {"host", r.Host},
                     {"url", r.URL},
                     {"state", r.State},
                     {"version", r.Version},
                     {"password_stale", r.PasswordStale},
                     {"assigned_to", r.AssignedTo},
                     {"error", r.Error},
                     {"note", r.Note},
                     {"tovi", r.Tovi}});
}

decoded readValue(const jsonValue& v, PaseoAccess& r) {
  return readObject(v, "PaseoAccess",
                    {{"host", r.Host}, {"port", r.Port}, {"ssl", r.SSL}, {"password", r.Password}, {"note", r.Note}});
}

decoded readValue(const jsonValue& v, PaseoProvider& r) {
  return readObject(v, "PaseoProvider",
                    {{"project", r.Project},
                     {"server", r.Server},
                     {"id", r.ID},
                     {"agent", r.Agent},
                     {"runtime", r.Runtime},
                     {"label", r.Label},
                     {"country", r.Country},
                     {"version", r.Version},
                     {"state", r.State},
                     {"auth", r.Auth},
                     {"error", r.Error},
                     {"login", r.Login},
                     {"note", r.Note}});
}

json toJSON(const PaseoProvider& r) {
  json j = json::object();
  j["project"] = r.Project;
  j["server"] = r.Server;
  j["id"] = r.ID;
  j["agent"] = r.Agent;
  j["runtime"] = r.Runtime;
  putOptional(j, "label", r.Label);
  putOptional(j, "country", r.Country);
  putOptional(j, "version", r.Version);
  j["state"] = r.State;
  j["auth"] = r.Auth;
  putOptional(j, "error", r.Error);
  putOptional(j, "login", r.Login);
  putOptional(j, "note", r.Note);
  return j;
}

}  // namespace tovi::ops
