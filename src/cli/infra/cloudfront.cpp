/*
 * Appends one site's state to the caller's buffer as lines of text. The heading and the origin
 * server are always written; the other lines depend on their field, list or optional part holding
 * something. They run from the current address and domain through the pending change to
 * certificate status, DNS records and the latest check messages.
 */
#include "cli/infra/cloudfront.h"

#include <string_view>

#include "base/format.h"
#include "cli/frame/view_text.h"

namespace tovi::cli {
namespace {

// "当前域名  d（mode）", or without the parentheses for an empty mode.
std::string domainLine(std::string_view domain, std::string_view mode) {
  if (mode.empty()) return format("当前域名  %s", printable(domain));
  return format("当前域名  %s（%s）", printable(domain), printable(mode));
}

// The change ID is printed with or without a mode; an empty mode drops just its parentheses.
std::string pendingLine(const ops::CloudFrontInfo& r) {
  if (r.PendingDNSMode.empty()) return format("待绑定  %s  变更 %s", printable(r.PendingDomain), printable(r.ChangeID));
  return format("待绑定  %s（%s）  变更 %s", printable(r.PendingDomain), printable(r.PendingDNSMode),
                printable(r.ChangeID));
}

}  // namespace

void writeCloudFront(std::string& b, const ops::CloudFrontInfo& r) {
  addLine(b,
          format("%s / %s  %s  版本 %d", printable(r.Project), printable(r.SiteKey), printable(r.Phase), r.Revision));
  addLine(b, format("源站  %s", printable(r.Server)));
  if (!r.Endpoint.empty()) addLine(b, format("固定地址  %s  %s", printable(r.Endpoint), printable(r.DistributionID)));
  if (!r.Domain.empty()) addLine(b, domainLine(r.Domain, r.DNSMode));
  if (!r.PendingDomain.empty()) addLine(b, pendingLine(r));
  if (!r.ACMStatus.empty()) addLine(b, format("ACM 状态  %s", printable(r.ACMStatus)));
  for (const auto& v : r.ValidationRecords)
    addLine(b, format("验证记录  %s %s -> %s（%s）", printable(v.Type), printable(v.Name), printable(v.Value),
                      printable(v.Status)));
  for (const auto& t : r.TrafficRecords)
    addLine(b, format("业务记录  %s %s -> %s%s", printable(t.Type), printable(t.Name), printable(t.Value),
                      t.Apex ? "（根域）" : ""));
  // The check result may be absent, so its presence is tested before Detail is read.
  if (r.ExternalDNSCheck && !r.ExternalDNSCheck->Detail.empty())
    addLine(b, format("外部 DNS 检查  %s", printable(r.ExternalDNSCheck->Detail)));
  if (!r.LastError.empty()) addLine(b, format("上次检查  %s", printable(r.LastError)));
}

}  // namespace tovi::cli
