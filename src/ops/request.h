// The broker's record of one submitted operation and the small records that
// travel in it and in several results: plan items, DNS records, the client
// installed on a new server, and the progress of a domain purchase.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/reading.h"

namespace tovi::ops {

// One planned or affected resource.
struct PlanItem {
  std::string Action;
  std::string Kind;
  std::string Name;
  std::string Account;
  std::string Detail;
  std::int64_t Resource = 0;
};

struct DNSRecord {
  std::int64_t ID = 0;
  std::string Host;
  std::string Type;
  std::string Content;
  bool Proxied = false;
  int Priority = 0;
  std::string Project;
  int TTL = 0;
  std::string Note;
};

// The client installed on a new server as a remote host of a project.
struct ToviResult {
  std::string Host;
  std::string Project;
  std::string Note;
};

struct DomainBuyStep {
  std::string Key;
  std::string Status;
  std::optional<timestamp> StartedAt;
  std::optional<timestamp> FinishedAt;
  std::string Detail;
  std::string Error;
};

struct DomainBuyProgress {
  std::string CurrentStep;
  std::string Registrar;
  std::string ZoneID;
  std::string ZoneStatus;
  std::vector<std::string> NameServers;
  std::optional<bool> AutoRenew;
  std::optional<timestamp> ExpiresAt;
  bool ICANNVerifyRequired = false;
  std::vector<DomainBuyStep> Steps;
};

struct Request {
  std::string ID;
  std::string Op;
  std::string Project;
  std::string Status;
  std::vector<std::string> Reasons;
  std::vector<PlanItem> Plan;
  std::string ApprovalURL;
  std::optional<DomainBuyProgress> Progress;
  rawJSON Result;  // exactly as the broker sent it
  std::string Error;
  timestamp CreatedAt;
};

decoded readValue(const jsonValue& v, PlanItem& r);
decoded readValue(const jsonValue& v, DNSRecord& r);
decoded readValue(const jsonValue& v, ToviResult& r);
decoded readValue(const jsonValue& v, DomainBuyStep& r);
decoded readValue(const jsonValue& v, DomainBuyProgress& r);
decoded readValue(const jsonValue& v, Request& r);

// Reads a request body; the result keeps the bytes the broker sent.
std::expected<Request, std::string> parseRequest(std::string_view body);

// True exactly for succeeded, denied, failed and expired.
bool Final(std::string_view state);

// The label of a state; an unknown state is shown unchanged.
std::string statusText(std::string_view state);

}  // namespace tovi::ops
