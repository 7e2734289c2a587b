/*
 * Turns the JSON answers of the CloudFront operations into records. Each overload binds JSON
 * member names to the fields of one record and returns what readObject reports, so a failure
 * reaches the caller unchanged. The overload for the whole site depends on the other three for its
 * two record lists and its DNS check.
 */
#include "ops/cloudfront.h"

namespace tovi::ops {

decoded readValue(const jsonValue& v, CloudFrontValidationRecord& r) {
  return readObject(
      v, "CloudFrontValidationRecord",
      {{"domain", r.Domain}, {"type", r.Type}, {"name", r.Name}, {"value", r.Value}, {"status", r.Status}});
}

// The first four members match those of the validation record, but the fifth is the boolean apex
// instead of the text status.
decoded readValue(const jsonValue& v, CloudFrontTrafficRecord& r) {
  return readObject(v, "CloudFrontTrafficRecord",
                    {{"domain", r.Domain}, {"type", r.Type}, {"name", r.Name}, {"value", r.Value}, {"apex", r.Apex}});
}

decoded readValue(const jsonValue& v, CloudFrontExternalDNSCheck& r) {
  return readObject(v, "CloudFrontExternalDNSCheck",
                    {{"acm_dns_seen", r.ACMDNSSeen},
                     {"traffic_dns_matched", r.TrafficDNSMatched},
                     {"checked_at", r.CheckedAt},
                     {"detail", r.Detail}});
}

// Project and SiteKey belong to the CloudFrontSite base, yet they are read from the same flat
// object as the rest. The pending_ members have fields of their own, so a prepared domain does not
// overwrite the current one.
decoded readValue(const jsonValue& v, CloudFrontInfo& r) {
  return readObject(v, "CloudFrontInfo",
                    {{"project", r.Project},
                     {"site_key", r.SiteKey},
                     {"server", r.Server},
                     {"distribution_id", r.DistributionID},
                     {"endpoint", r.Endpoint},
                     {"phase", r.Phase},
                     {"revision", r.Revision},
                     {"domain", r.Domain},
                     {"include_www", r.IncludeWWW},
                     {"dns_mode", r.DNSMode},
                     {"pending_domain", r.PendingDomain},
                     {"pending_www", r.PendingWWW},
                     {"pending_dns_mode", r.PendingDNSMode},
                     {"pending_allow_replace", r.PendingAllowReplace},
                     {"change_id", r.ChangeID},
                     {"acm_status", r.ACMStatus},
                     {"validation_records", r.ValidationRecords},
                     {"traffic_records", r.TrafficRecords},
                     {"external_dns_check", r.ExternalDNSCheck},
                     {"last_error", r.LastError}});
}

}  // namespace tovi::ops
