#include "ops/dns_port.h"

#include "base/format.h"

namespace tovi::ops {
namespace {

bool leapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// An RFC 3339 text, checked with its year moved next to today (same leap
// rule) so that the check covers every year the text can hold.
bool validRFC3339(std::string_view text) {
  if (text.size() < 4) return false;
  int year = 0;
  for (char c : text.substr(0, 4)) {
    if (c < '0' || c > '9') return false;
    year = year * 10 + (c - '0');
  }
  std::string probe(text);
  probe.replace(0, 4, leapYear(year) ? "2000" : "2001");
  return parseRFC3339(probe).has_value();
}

}  // namespace

decoded readValue(const json& v, carriedDate& r) {
  if (v.is_null()) return {};
  if (!v.is_string()) return std::unexpected(typeMismatch(v, "time"));
  const auto text = v.get<std::string>();
  if (!validRFC3339(text)) return std::unexpected(format("parsing time %q as RFC 3339: cannot parse", text));
  r.ymd = text.substr(0, 10);
  return {};
}

decoded readValue(const json& v, PortResult& r) {
  return readObject(v, "PortResult",
                    {{"action", r.Action},
                     {"kind", r.Kind},
                     {"name", r.Name},
                     {"account", r.Account},
                     {"detail", r.Detail},
                     {"resource", r.Resource},
                     {"rule", r.Rule}});
}

decoded readValue(const json& v, PortRule& r) {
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

decoded readValue(const json& v, PortPending& r) {
  return readObject(v, "PortPending", {{"id", r.ID}, {"what", r.What}, {"created_at", r.CreatedAt}});
}

decoded readValue(const json& v, ServerPorts& r) {
  return readObject(v, "ServerPorts", {{"server", r.Server}, {"rules", r.Rules}, {"pending", r.Pending}});
}

decoded readValue(const json& v, Machine& r) {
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
