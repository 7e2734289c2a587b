/*
 * Decodes the results of the port operations and of the machine listing. The record overloads map
 * JSON names to fields through readObject. ServerPorts nests rules and pending requests, and both
 * of these take created_at through the carriedDate overload, which keeps only the date.
 */
#include "ops/dns_port.h"

#include "base/format.h"

namespace tovi::ops {
// No zone conversion takes place: "2024-05-01T23:30:00-05:00" gives "2024-05-01", although it is
// already 2 May in UTC.
decoded readValue(const jsonValue& v, carriedDate& r) {
  // Returns before r is touched, so a record that is read into twice keeps its earlier date.
  if (v.isNull()) return {};
  if (!v.isString()) return std::unexpected(typeMismatch(v, "time"));
  const auto text = v.str();
  if (!apiwire::validRFC3339(text)) return std::unexpected(format("parsing time %q as RFC 3339: cannot parse", text));
  // Must follow the check above: a valid text starts with a four-digit year, month and day, so its
  // first ten characters are the date.
  r.ymd = text.substr(0, 10);
  return {};
}

// Only rule is a field of PortResult itself; the others are inherited from PlanItem but sit in the
// same flat object.
decoded readValue(const jsonValue& v, PortResult& r) {
  return readObject(v, "PortResult",
                    {{"action", r.Action},
                     {"kind", r.Kind},
                     {"name", r.Name},
                     {"account", r.Account},
                     {"detail", r.Detail},
                     {"resource", r.Resource},
                     {"rule", r.Rule}});
}

decoded readValue(const jsonValue& v, PortRule& r) {
  return readObject(v, "PortRule",
                    {{"id", r.ID},
                     {"protocol", r.Protocol},
                     {"from", r.From},
                     {"to", r.To},
                     {"cidr", r.CIDR},
                     {"note", r.Note},
                     {"created_by", r.CreatedBy},
                     {"created_at", r.CreatedAt}});
}

decoded readValue(const jsonValue& v, PortPending& r) {
  return readObject(v, "PortPending", {{"id", r.ID}, {"what", r.What}, {"created_at", r.CreatedAt}});
}

decoded readValue(const jsonValue& v, ServerPorts& r) {
  return readObject(v, "ServerPorts", {{"server", r.Server}, {"rules", r.Rules}, {"pending", r.Pending}});
}

decoded readValue(const jsonValue& v, Machine& r) {
  return readObject(v, "Machine",
                    {{"project", r.Project},
                     {"name", r.Name},
                     {"address", r.Address},
                     {"user", r.User},
                     {"adopted", r.Adopted},
                     {"ip_type", r.IPType},
                     {"ssh", r.SSH},
                     {"protected", r.Protected}});
}

}  // namespace tovi::ops
