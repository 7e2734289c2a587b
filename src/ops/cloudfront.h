// The result of every CloudFront operation: the site, its distribution, the
// current and the prepared domain, and the DNS records that prove and route
// the domain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/params.h"
#include "ops/reading.h"

namespace tovi::ops {

struct CloudFrontValidationRecord {
  std::string Domain, Type, Name, Value, Status;
};

struct CloudFrontTrafficRecord {
  std::string Domain, Type, Name, Value;
  bool Apex = false;  // for the zone's root name
};

// The lookup of the site's records at an outside DNS provider.
struct CloudFrontExternalDNSCheck {
  bool ACMDNSSeen = false;
  bool TrafficDNSMatched = false;
  std::string CheckedAt, Detail;
};

// cloudfront.ensure, .status, .prepare, .activate, .unbind; the site's
// project and key stand at the top level.
struct CloudFrontInfo : CloudFrontSite {
  std::string Server, DistributionID, Endpoint, Phase;
  std::int64_t Revision = 0;
  std::string Domain;
  bool IncludeWWW = false;
  std::string DNSMode;
  std::string PendingDomain;
  bool PendingWWW = false;
  std::string PendingDNSMode;
  bool PendingAllowReplace = false;
  std::string ChangeID, ACMStatus;
  std::vector<CloudFrontValidationRecord> ValidationRecords;
  std::vector<CloudFrontTrafficRecord> TrafficRecords;
  std::optional<CloudFrontExternalDNSCheck> ExternalDNSCheck;
  std::string LastError;
};

decoded readValue(const jsonValue& v, CloudFrontValidationRecord& r);
decoded readValue(const jsonValue& v, CloudFrontTrafficRecord& r);
decoded readValue(const jsonValue& v, CloudFrontExternalDNSCheck& r);
decoded readValue(const jsonValue& v, CloudFrontInfo& r);

}  // namespace tovi::ops
