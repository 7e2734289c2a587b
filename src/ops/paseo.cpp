/*
 * Turns the broker's JSON answers about Paseo servers, their access data and their providers into
 * records, and writes providers back out as JSON. Servers and access data are only read, each from
 * a key list given in place. Providers go both ways through one shared member list, so reading and
 * writing use the same keys in the same order.
 */
#include "ops/paseo.h"

#include <string_view>

#include "apiwire/members.h"

namespace tovi::ops {
namespace {

using apiwire::emptyMember;

// A provider's members in the broker's order, read from its answers and
// written for --json.
constexpr auto kProviderMembers = [](auto& r, auto&& each) {
  // r is taken as auto&, so the same list serves a record being filled and a const one being
  // written. A key added, renamed or moved here changes both directions.
  each("project", r.Project);
  each("server", r.Server);
  each("id", r.ID);
  each("agent", r.Agent);
  each("runtime", r.Runtime);
  // Marks a key to be dropped from the output when its string is empty; state and auth carry no
  // such mark.
  each("label", r.Label, emptyMember::leftOut);
  each("country", r.Country, emptyMember::leftOut);
  each("version", r.Version, emptyMember::leftOut);
  each("state", r.State);
  each("auth", r.Auth);
  each("error", r.Error, emptyMember::leftOut);
  each("login", r.Login, emptyMember::leftOut);
  each("note", r.Note, emptyMember::leftOut);
};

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
  return apiwire::readMembers(v, "PaseoProvider", r, kProviderMembers);
}

json toJSON(const PaseoProvider& r) { return apiwire::writeMembers(r, kProviderMembers); }

}  // namespace tovi::ops
