// The per-domain token view and the accounts view.
#include <vector>

#include "base/format.h"
#include "cli/frame/view_text.h"
#include "cli/infra/domain_views.h"

namespace tovi::cli {
namespace {

// Stands in for both an empty credential name and an empty environment variable name.
constexpr std::string_view kTokenName = "CLOUDFLARE_API_TOKEN";

std::string orDefault(const std::string& value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

std::string defaultMark(const std::string& name, const std::string& defaultName) {
  return name == defaultName ? "（默认）" : "";
}

std::string joinedOrNone(const std::vector<std::string>& items) {
  return items.empty() ? std::string("无") : joinTexts(items, "、");
}

// With hint ab12 and no status the result is …ab12（状态 active）; without a hint it is the state
// alone. writeDomainToken calls this when at least one of the two is set, so the active fallback
// shows up beside a hint.
std::string tokenText(const ops::DomainTokenInfo& r) {
  std::string state = "状态 " + orDefault(r.Status, "active");
  if (r.TokenHint.empty()) return state;
  return "…" + r.TokenHint + "（" + state + "）";
}

// The default region is added unconditionally, so the joined list is never empty; the other parts
// appear when set, and a server limit of zero or less is left out. Example: 默认区域 us-east-1；最多 3
// 台服务器；允许 SES.
std::string awsDetails(const ops::AWSAccountInfo& a) {
  std::vector<std::string> parts{"默认区域 " + a.DefaultRegion};
  if (!a.Regions.empty()) parts.push_back("可用区域 " + joinTexts(a.Regions, "、"));
  if (!a.Types.empty()) parts.push_back("类型 " + joinTexts(a.Types, "、"));
  if (a.MaxServers > 0) parts.push_back(format("最多 %d 台服务器", a.MaxServers));
  if (a.SESEnabled) parts.push_back("允许 SES");
  // Without a positive limit S3 is still named, just without a bucket count.
  if (a.S3Enabled) parts.push_back(a.MaxBuckets > 0 ? format("允许 S3（最多 %d 个桶）", a.MaxBuckets) : "允许 S3");
  if (a.RekognitionEnabled) parts.push_back("允许 Rekognition");
  if (a.Protected) parts.push_back("受保护");
  return joinTexts(parts, "；");
}

// Indented by four spaces to sit under its account, which has two.
std::string zoneLine(const ops::Domain& z) {
  std::string s = format("    %s（%s）", z.Name, z.Status);
  if (z.Protected) s += "；受保护";
  if (!z.Note.empty()) s += "；" + z.Note;
  return s;
}

// An empty list drops the heading too, whereas the AWS and Cloudflare parts of writeAccounts print
// 无.
void writeNames(std::string& b, std::string_view heading, const std::vector<std::string>& names,
                const std::string& defaultName) {
  if (names.empty()) return;
  addLine(b, heading);
  for (const auto& n : names) addLine(b, format("  %s%s", n, defaultMark(n, defaultName)));
}

// AWS accounts and domains are printed even when empty, as 无; the two registrar lines are left out
// instead.
void writeCurrentProject(std::string& b, const ops::Accounts& r) {
  addLine(b, "");
  addLine(b, format("当前项目 %s：", r.Project));
  addLine(b, format("AWS 账号：%s", joinedOrNone(r.ProjectAWS)));
  addLine(b, format("域名：%s", joinedOrNone(r.ProjectZones)));
  if (!r.ProjectGD.empty()) addLine(b, format("GoDaddy 账号：%s", joinTexts(r.ProjectGD, "、")));
  if (!r.ProjectNC.empty()) addLine(b, format("Namecheap 账号：%s", joinTexts(r.ProjectNC, "、")));
}

}  // namespace

void writeDomainToken(std::string& b, const ops::DomainTokenInfo& r, bool remoteCaller) {
  addLine(b, format("域名：%s（Cloudflare 账号 %s，Zone %s）", r.Domain, r.CF, r.ZoneID));
  if (!r.Permissions.empty()) addLine(b, format("权限：%s（仅限单域名只读）", joinTexts(r.Permissions, "、")));
  const std::string cred = orDefault(r.CredName, kTokenName);
  addLine(b, format("项目凭证：%s（环境变量 %s）", cred, orDefault(r.EnvName, kTokenName)));
  if (!r.TokenHint.empty() || !r.Status.empty()) addLine(b, format("Token：%s", tokenText(r)));
  if (r.RotatedAt) addLine(b, format("凭证轮换：%s UTC", minuteUTCText(*r.RotatedAt)));
  // The line needs the old key's hint; the end of the grace period is optional within it.
  if (r.Grace && !r.Grace->PreviousKeyHint.empty()) {
    std::string s = "宽限期旧 Token：…" + r.Grace->PreviousKeyHint;
    if (r.Grace->GraceUntil) s += "（保留至 " + minuteUTCText(*r.Grace->GraceUntil) + " UTC）";
    addLine(b, s);
  }
  // Uses the credential name after its fallback, so the command names the same credential as the
  // 项目凭证 line; --only gets that name, not the variable's.
  addLine(b, format("注入凭证：运行 %s -- <命令>", withProject("tovi run --only " + cred, remoteCaller, r.Project)));
  addNote(b, r.Note);
}

void writeAccounts(std::string& b, const ops::Accounts& r) {
  addLine(b, "新建项目可用（基础环境）：");
  addLine(b, r.AWS.empty() ? "AWS 账号：无" : "AWS 账号：");
  for (const auto& a : r.AWS)
    addLine(b, format("  %s%s：%s", a.Name, defaultMark(a.Name, r.DefaultAWS), awsDetails(a)));
  addLine(b, r.CF.empty() ? "Cloudflare 账号：无" : "Cloudflare 账号：");
  for (const auto& cf : r.CF) {
    addLine(b, format("  %s%s", cf.Name, defaultMark(cf.Name, r.DefaultCF)));
    for (const auto& z : cf.Zones) addLine(b, zoneLine(z));
  }
  writeNames(b, "GoDaddy 账号：", r.GD, r.DefaultGD);
  writeNames(b, "Namecheap 账号：", r.NC, r.DefaultNC);
  if (!r.Project.empty()) writeCurrentProject(b, r);
}

}  // namespace tovi::cli
