// Results of the port operations and of the machine listing (the DNS
// operations return DNSRecord of ops/request.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/reading.h"
#include "ops/request.h"

namespace tovi::ops {

// port.open, port.close: a plan item at the top level and the rule's id.
// Action "delete" means the port was closed; Name is the server.
struct PortResult : PlanItem {
  std::int64_t Rule = 0;
};

// The calendar date of a time value in the zone the value was written in,
// "2006-01-02"; the zero time when the value is absent. It is read from the
// text, so the broker's zero time (year 1) reads like any other.
struct carriedDate {
  std::string ymd = "0001-01-01";
};

struct PortRule {
  std::int64_t ID = 0;
  std::string Protocol;
  int From = 0;
  int To = 0;
  std::string CIDR, Note, CreatedBy;
  carriedDate CreatedAt;
};

// A port request waiting for approval.
struct PortPending {
  std::string ID, What;
  carriedDate CreatedAt;
};

// port.list
struct ServerPorts {
  std::string Server;
  std::vector<PortRule> Rules;
  std::vector<PortPending> Pending;
};

// The items of machine.list: machines the caller may log in to.
struct Machine {
  std::string Project, Name, Address, User;
  bool Adopted = false;
  std::string IPType;  // "ephemeral": the address is not fixed
  std::string SSH;
  bool Protected = false;
};

// A null leaves the date; otherwise the value must be an RFC 3339 text.
decoded readValue(const jsonValue& v, carriedDate& r);
decoded readValue(const jsonValue& v, PortResult& r);
decoded readValue(const jsonValue& v, PortRule& r);
decoded readValue(const jsonValue& v, PortPending& r);
decoded readValue(const jsonValue& v, ServerPorts& r);
decoded readValue(const jsonValue& v, Machine& r);

}  // namespace tovi::ops
