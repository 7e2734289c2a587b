/*
 * Turns the raw result of an operation into the text a user reads. formatResult asks writerFor for
 * the render step bound to the operation name; that step, made by renderWith, decodes the raw text
 * into one record type and passes the record to a writer, which appends to a string. Names without
 * a step fall back to indented JSON. The small text builders at the end turn kinds, plan items,
 * DNS records and amounts into pieces the writers can reuse.
 */
#include "cli/infra/infra_render.h"

#include <array>
#include <utility>
#include <vector>

#include "apiwire/json_indent.h"
#include "base/format.h"
#include "cli/frame/app.h"
#include "cli/infra/cloudfront.h"
#include "cli/infra/dns_port_views.h"
#include "cli/infra/domain_views.h"
#include "cli/infra/paseo_views.h"
#include "cli/infra/project_views.h"
#include "cli/infra/ses_s3.h"

namespace tovi::cli {
namespace {

using namespace std::string_view_literals;

// The 20 is part of the type: another entry does not compile until it is raised, and a number too
// high would leave empty pairs at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kKindLabels = {{
    {"eip", "弹性 IP"},
    {"zone", "域名"},
    {"paseo", "Paseo"},
    {"project", "项目"},
    {"cf_token", "Cloudflare API Token"},
    {"instance", "服务器"},
    {"s3_bucket", "S3 桶"},
    {"sns_topic", "SNS 主题"},
    {"tovi_host", "tovi 主机"},
    {"host_rule", "主机名规则"},
    {"dns_record", "DNS 记录"},
    {"origin_cert", "Origin 证书"},
    {"iam_app_user", "应用凭证账号"},
    {"ses_identity", "SES 域名"},
    {"zone_setting", "域名设置"},
    {"paseo_provider", "Paseo provider"},
    {"security_group", "安全组"},
    {"ses_config_set", "SES 配置集"},
    {"ses_production_access", "SES 移出沙盒申请"},
    {"rekognition_collection", "Rekognition 面孔库"},
}};

constexpr std::size_t kTXTShown = 60;

// The operations of one result record and the render step of that record.
struct writerRow {
  // Exact names, compared whole. A name belongs in one row only, since writerFor stops at the
  // first match.
  std::vector<std::string_view> ops;
  renderFn render;
};

// Adapts writeRecord to the two-argument call made by renderWith, which has no indent to pass.
void writeAddedRecord(std::string& b, const ops::DNSRecord& r) { writeRecord(b, "", r); }

// Operations whose writers are not listed here print through the default path.
const std::vector<writerRow>& writers() {
  // Built once on first use and then constant, so the pointers writerFor hands out stay valid. The
  // record type in a row is the one every operation beside it is decoded into, so an operation can
  // join a row only if its result has that shape.
  static const std::vector<writerRow> rows = {
      {{"project.init", "project.status"}, renderWith<ops::ProjectInfo>(writeProject)},
      {{"project.up"}, renderWith<ops::UpResult>(writeUp)},
      {{"project.down", "server.delete", "dns.remove", "domain.remove", "domain.token.delete", "ses.delete",
        "s3.delete", "rekognition.delete"},
       renderWith<ops::DownResult>(writeDown)},
      {{"server.create", "server.start", "server.stop", "server.reboot", "server.resize", "server.re_enroll"},
       renderWith<ops::Server>(writeServerDone)},
      {{"server.list"}, renderWith<std::vector<ops::Server>>(writeServers)},
      {{"dns.add"}, renderWith<ops::DNSRecord>(writeAddedRecord)},
      {{"dns.list"}, renderWith<std::vector<ops::DNSRecord>>(writeRecords)},
      {{"port.open", "port.close"}, renderWith<ops::PortResult>(writePortDone)},
      {{"port.list"}, renderWith<ops::ServerPorts>(writePorts)},
      {{"machine.list"}, renderWith<std::vector<ops::Machine>>(writeMachines)},
      {{"cloudfront.ensure", "cloudfront.status", "cloudfront.prepare", "cloudfront.activate", "cloudfront.unbind"},
       renderWith<ops::CloudFrontInfo>(writeCloudFront)},
      {{"ses.setup", "ses.status", "ses.rotate", "ses.revoke_old", "ses.production_access"},
       renderWith<ops::SESInfo>(writeSESInfo)},
      {{"ses.creds"}, renderWith<ops::SESCredentials>(writeSESCreds)},
      {{"ses.events"}, renderWith<ops::SESEventsResult>(writeSESEvents)},
      {{"s3.create", "s3.status", "s3.update", "s3.rotate", "s3.revoke_old"},
       renderWith<ops::S3BucketInfo>(writeS3Bucket)},
      {{"s3.list"}, renderWith<std::vector<ops::S3BucketInfo>>(writeS3Buckets)},
      {{"s3.creds"}, renderWith<ops::S3Credentials>(writeS3Creds)},
      {{"rekognition.setup", "rekognition.status", "rekognition.rotate", "rekognition.revoke_old"},
       renderWith<ops::RekognitionInfo>(writeRekognitionInfo)},
      {{"rekognition.list"}, renderWith<std::vector<ops::RekognitionInfo>>(writeRekognitionList)},
      {{"rekognition.creds"}, renderWith<ops::RekognitionCredentials>(writeRekognitionCreds)},
      {{"domain.search"}, renderWith<ops::DomainSearchResult>(writeDomainOffers)},
      {{"domain.buy"}, renderWith<ops::DomainBought>(writeDomainBought)},
      {{"domain.status"}, renderWith<ops::DomainStatusResult>(writeDomainStatus)},
      {{"domain.add"}, renderWith<ops::Domain>(writeDomain)},
      {{"domain.onboard"}, renderWith<ops::DomainOnboardResult>(writeDomainOnboard)},
      {{"domain.settings"}, renderWith<ops::DomainSettingsResult>(writeDomainSettings)},
      {{"domain.token.create", "domain.token.status", "domain.token.rotate", "domain.token.revoke_old"},
       renderWith<ops::DomainTokenInfo>(writeDomainToken)},
      {{"account.list"}, renderWith<ops::Accounts>(writeAccounts)},
      {{"paseo.create", "paseo.adopt", "paseo.rotate", "paseo.update"}, renderWith<ops::PaseoServer>(writePaseoDone)},
      {{"paseo.list"}, renderWith<std::vector<ops::PaseoServer>>(writePaseoServers)},
      {{"paseo.password"}, renderWith<ops::PaseoAccess>(writePaseoAccess)},
      {{"paseo.provider.add", "paseo.provider.update", "paseo.provider.remove"},
       renderWith<ops::PaseoProvider>(writeProvider)},
      {{"paseo.provider.list", "paseo.provider.check"},
       renderWith<std::vector<ops::PaseoProvider>>(writeProvidersUnnamed)},
  };
  return rows;
}

// Returns null for an unlisted name, which formatResult takes as the sign to indent the raw JSON.
const renderFn* writerFor(std::string_view op) {
  for (const auto& row : writers())
    for (auto name : row.ops)
      if (name == op) return &row.render;
  return nullptr;
}

// The first n characters of s and "…" when s has more; an invalid byte
// counts as one character and becomes U+FFFD in the shortened text.
std::string shortened(std::string_view s, std::size_t n) {
  std::string head;
  std::size_t count = 0;
  for (std::string_view rest = s; !rest.empty(); ++count) {
    const auto [r, width] = decodeRune(rest);
    if (count < n) appendRune(head, r);
    rest.remove_prefix(width);
  }
  // The whole text is walked before this choice, so a text of exactly n characters comes back byte
  // for byte, invalid bytes included; with n 60, a text of 61 gives 60 characters and the mark.
  if (count <= n) return std::string(s);
  return head + "…";
}

// A TTL of 1 is Cloudflare's value for automatic; 0 and below are shown the same way, and 300
// becomes 300 秒.
std::string ttlText(int ttl) { return ttl <= 1 ? std::string("自动") : format("%d 秒", ttl); }

std::string twoDigits(std::int64_t n) { return n < 10 ? format("0%d", n) : format("%d", n); }

}  // namespace

std::expected<std::string, std::string> formatResult(std::string_view op, std::string_view raw, bool remoteCaller) {
  if (const renderFn* render = writerFor(op)) {
    std::string b;
    if (auto ok = (*render)(b, raw, remoteCaller); !ok) return std::unexpected(ok.error());
    return b;
  }
  return apiwire::indentJSON(raw);
}

std::string kindLabel(std::string_view kind) {
  for (const auto& [k, label] : kKindLabels)
    if (k == kind) return std::string(label);
  return std::string(kind);
}

// With kind eip, name web, account main and detail new this gives 弹性 IP web（账号 main）：new; an empty
// account or detail drops out with its punctuation.
std::string itemText(const ops::PlanItem& item) {
  std::string s = kindLabel(item.Kind) + " " + item.Name;
  if (!item.Account.empty()) s += "（账号 " + item.Account + "）";
  if (!item.Detail.empty()) s += "：" + item.Detail;
  return s;
}

void writeRecord(std::string& b, std::string_view indent, const ops::DNSRecord& r) {
  // TXT and MX return early, so only the last form shows proxying and the note, and only these two
  // show ID and TTL.
  if (r.Type == "TXT") {
    // Quoting comes after shortening, so the closing quote survives a cut.
    const std::string content = "\"" + shortened(r.Content, kTXTShown) + "\"";
    b += format("%sDNS 记录 TXT %s → %s（ID %d，TTL %s）\n", indent, r.Host, content, r.ID, ttlText(r.TTL));
    return;
  }
  if (r.Type == "MX") {
    b += format("%sDNS 记录 MX %s → %d %s（ID %d，TTL %s）\n", indent, r.Host, r.Priority, r.Content, r.ID,
                ttlText(r.TTL));
    return;
  }
  b += format("%sDNS 记录 %s：%s → %s（%s）\n", indent, r.Host, r.Type, r.Content,
              r.Proxied ? "经过 Cloudflare 代理" : "不经过 Cloudflare 代理");
  if (!r.Note.empty()) b += format("%s  %s\n", indent, r.Note);
}

std::string toviLine(const std::optional<ops::ToviResult>& t) {
  // An empty string lets a caller append the result without testing for a host first.
  if (!t || t->Host.empty()) return {};
  return "tovi：已接入为远程主机 " + printable(t->Host) + "（项目 " + printable(t->Project) + "）\n";
}

std::string money(std::int64_t cents, std::string_view currency) {
  const std::string_view unit = currency == "USD" ? "美元"sv : currency;
  // A negative amount carries its sign once, before the whole units.
  const std::string sign = cents < 0 ? "-" : "";
  // Unsigned subtraction also handles the lowest int64, whose negation would overflow. For -5
  // cents the magnitude is 5, whole 0 and rest 5, giving -0.05; without the separate sign the
  // minus would be lost with the zero.
  const std::uint64_t magnitude = cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  const auto whole = magnitude / 100;
  const auto rest = static_cast<std::int64_t>(magnitude % 100);
  return format("%s%d.%s %s", sign, whole, twoDigits(rest), unit);
}

}  // namespace tovi::cli
