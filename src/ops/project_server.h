// Results of the project and server operations and of every delete
// operation: the registered project, its bring-up, one server, and what a
// deletion removed or left in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/reading.h"
#include "ops/request.h"

namespace tovi::ops {

// A monthly cost estimate; only the JSON output shows it.
struct CostEstimate {
  std::string Currency;
  std::int64_t MonthlyCents = 0;
  std::string Breakdown;
};

// server.create, .start, .stop, .reboot, .resize, .re_enroll; items of
// server.list; nested in ProjectInfo and UpResult.
struct Server {
  std::string Name, Project, Account, Region, Type, InstanceID, PublicIP;
  std::string IPType;  // "ephemeral": the address is not fixed
  std::string State;
  std::string TypeNote;
  int DiskGiB = 0;
  std::string DiskNote, Arch;
  std::optional<CostEstimate> Cost;
  std::string SSH;
  std::optional<ToviResult> Tovi;
};

// project.init, project.status
struct ProjectInfo {
  std::string Name, Root, AWS, CF, Zone, URL;
  std::vector<Server> Servers;
  std::vector<DNSRecord> DNS;
  bool Protected = false;
  std::vector<std::string> Members;
  std::string UpRequest, UpNote;
  std::vector<PlanItem> Other;
  std::vector<std::string> Warnings;
  std::optional<CostEstimate> Cost;
};

// project.up; a server with an empty name means none.
struct UpResult {
  std::string URL, SSH, Note;
  bool Ready = false;
  ops::Server Server;
};

// project.down, server.delete, dns.remove, domain.remove,
// domain.token.delete, ses.delete, s3.delete, rekognition.delete
struct DownResult {
  std::vector<PlanItem> Deleted;
  std::vector<std::string> Skipped;
  std::string Note;
};

decoded readValue(const jsonValue& v, CostEstimate& r);
decoded readValue(const jsonValue& v, Server& r);
decoded readValue(const jsonValue& v, ProjectInfo& r);
decoded readValue(const jsonValue& v, UpResult& r);
decoded readValue(const jsonValue& v, DownResult& r);

}  // namespace tovi::ops
