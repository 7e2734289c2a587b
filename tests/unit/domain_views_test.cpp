// The domain and account results as formatResult prints them: a JSON result
// in, the exact text out.
#include <gtest/gtest.h>

#include <string>

#include "cli/infra/infra_render.h"

namespace tovi::cli {
namespace {

// One row of a view table: the JSON result goes through formatResult under the given op, and text
// is the complete output expected. The remote flag matters here for the token view, whose command
// hint depends on it.
struct viewCase {
  std::string name;
  std::string op;
  std::string result;
  bool remote;
  std::string text;
};

// Taking a vector lets each test write its table inline in the call. A result that fails to decode
// ends the whole table, because ASSERT_TRUE returns from this function before the dereference; a
// text that differs is reported and the next case runs.
void runCases(const std::vector<viewCase>& cases) {
  for (const auto& c : cases) {
    auto got = formatResult(c.op, c.result, c.remote);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.text) << c.name;
  }
}

// The layout depends on which registrars have data. With Cloudflare alone, a line shows its price
// and the renewal price. Once another registrar takes part, prices move into labelled columns, the
// renewal price is dropped (z.com has 1500 cents, not shown), and a registrar with no data in the
// result gets no column. An offer that nobody prices falls back to a plain reason, followed by
// GoDaddy's own reason if it gave one.
TEST(DomainSearchView, Layouts) {
  // Amounts are in cents: 1099 prints as 10.99. USD is spelled out and other codes stay as they
  // are, while the GoDaddy and Namecheap prices print as dollars even beside a EUR offer. The
  // cheaper column repeats the cheaper field and is not worked out from the prices, so b.io shows
  // a dash although only Namecheap has a price. The premium tier is matched in either case and
  // hides the price. A why_not text appears only when there are offers and the text is not empty.
  runCases({
      {"no offers, reasons not shown", "domain.search", R"({"cf":"main","offers":[],"godaddy_why_not":"no key"})",
       false, "没有找到能买的域名\n"},
      {"null offers", "domain.search", R"({"offers":null})", false, "没有找到能买的域名\n"},
      {"Cloudflare only, with the renewal price", "domain.search",
       R"({"namecheap_why_not":"no\u0007 key","offers":[)"
       R"({"name":"a.com","registrable":true,"currency":"USD","price_cents":1099,"renewal_cents":1299},)"
       R"({"name":"b\u0001.com","registrable":false,"reason":"taken"},)"
       R"({"name":"c.com","registrable":true,"tier":"PREMIUM","currency":"USD","price_cents":9999},)"
       R"({"name":"d.com","registrable":true}]})",
       false,
       "Namecheap 不可用：no key\n"
       "a.com  10.99 美元  续费 12.99 美元\n"
       "b.com  不能注册（taken）\n"
       "c.com  premium，不能用 tovi 购买\n"
       "d.com  没有价格，不能用 tovi 购买\n"},
      {"a GoDaddy column", "domain.search",
       R"({"godaddy_why_not":"","offers":[)"
       R"({"name":"x.dev","registrable":false,"reason":"tld","gd_registrable":true,"gd_first_cents":899,"cheaper":"godaddy"},)"
       R"({"name":"y.com","registrable":false,"reason":"taken","gd_reason":"taken too"},)"
       R"({"name":"z.com","registrable":true,"currency":"EUR","price_cents":1000,"renewal_cents":1500,)"
       R"("gd_registrable":true,"gd_first_cents":900},)"
       R"({"name":"p.com","registrable":true,"tier":"premium","currency":"USD","gd_registrable":false,"gd_reason":"premium"},)"
       R"({"name":"q.com","registrable":true}]})",
       false,
       "x.dev  Cloudflare —  GoDaddy 8.99 美元  便宜：godaddy（Cloudflare：tld）\n"
       "y.com  不能注册（taken）；GoDaddy：taken too\n"
       "z.com  Cloudflare 10.00 EUR  GoDaddy 9.00 美元  便宜：—\n"
       "p.com  premium，不能用 tovi 购买；GoDaddy：premium\n"
       "q.com  没有价格，不能用 tovi 购买\n"},
      {"both columns", "domain.search",
       R"({"offers":[)"
       R"({"name":"a.io","registrable":true,"currency":"USD","price_cents":5000,"gd_registrable":true,)"
       R"("gd_first_cents":4000,"nc_reason":"nc down","cheaper":"godaddy\u0000"},)"
       R"({"name":"b.io","registrable":true,"nc_registrable":true,"nc_first_cents":300,"gd_reason":"no"}]})",
       false,
       "a.io  Cloudflare 50.00 美元  GoDaddy 40.00 美元  Namecheap —  便宜：godaddy（Namecheap：nc down）\n"
       "b.io  Cloudflare —  GoDaddy —  Namecheap 3.00 美元  便宜：—（Cloudflare：没有价格；GoDaddy：no）\n"},
      {"a Namecheap column only", "domain.search",
       R"({"offers":[{"name":"n.net","registrable":false,"reason":"r","nc_registrable":true,"nc_first_cents":1}]})",
       false, "n.net  Cloudflare —  Namecheap 0.01 美元  便宜：—（Cloudflare：r）\n"},
  });
}

// The registrar decides the shape. At Cloudflare the charge is stated as exact and there are no
// renewal or nameserver lines, even though both flags are set in the input. Elsewhere the charge
// is an upper limit, the DNS account is named separately, and both lines are printed, each with
// its own wording for a flag that is missing.
TEST(DomainBoughtView, PlacesAndRegistrars) {
  // The expiry date is read in the value's own offset: 00:30 at +08:00 stays 8 March, though it is
  // still the 7th in UTC, and 23:59 at -05:00 stays 31 December. An empty note still takes its
  // line, which is the blank one in the GoDaddy case. The registrar account goes in brackets only
  // when given.
  runCases({
      {"one year at Cloudflare, date in the value's zone", "domain.buy",
       R"({"domain":"a.com","cf":"main","project":"shop","years":1,"currency":"USD","amount_cents":1099,)"
       R"("expires_at":"2027-03-08T00:30:00+08:00","main_zone":true,"note":"好\u0007了","registrar":"cloudflare",)"
       R"("auto_renew_off":true,"nameservers_set":true})",
       false,
       "已买下 a.com（Cloudflare 账号 main，1 年，扣款 10.99 美元，2027-03-08 到期）\n"
       "好了\n"
       "已设成项目 shop 的主域名\n"},
      {"three years at GoDaddy without an account", "domain.buy",
       R"({"domain":"b.com","cf":"main","years":3,"currency":"USD","amount_cents":3000,)"
       R"("expires_at":"2029-12-31T23:59:00-05:00","note":"","registrar":"godaddy","nameservers_set":true,)"
       R"("zone_status":"pend\u0001ing"})",
       false,
       "已买下 b.com（GoDaddy，DNS 在 Cloudflare 账号 main，3 年，扣款最多 30.00 美元，2029-12-31 到期）\n"
       "\n"
       "自动续费：没关掉，请到 GoDaddy 后台关掉\n"
       "nameserver：已改，zone 状态 pending\n"},
      {"Namecheap with an account", "domain.buy",
       R"({"domain":"c.com","cf":"cf2","years":2,"currency":"EUR","amount_cents":500,)"
       R"("expires_at":"2028-01-01T00:00:00Z","note":"n","registrar":"namecheap","registrar_account":"nc1",)"
       R"("auto_renew_off":true})",
       false,
       "已买下 c.com（Namecheap（nc1），DNS 在 Cloudflare 账号 cf2，2 年，扣款最多 5.00 EUR，2028-01-01 到期）\n"
       "n\n"
       "自动续费：已关\n"
       "nameserver：没改成，tovi 会自动重试\n"},
  });
}

// auto_renew has three states: true and false each print a line, while null or a missing field
// prints none, so unknown is never shown as off. A missing dns_active, in contrast, reads as not
// in effect.
TEST(DomainStatusView, PresentAndAbsentFields) {
  // Unlike domain.buy, this view does not cut the expiry date in the value's own offset: 23:30 at
  // -05:00 on 2 January is 04:30 UTC on the 3rd, and the 3rd is printed. The zero time counts as
  // no expiry and drops the line. Empty lists and missing names drop their lines as well.
  runCases({
      {"everything", "domain.status",
       R"({"domain":"a.com","project":"shop","registrar":"godaddy","zone_id":"z1","zone_status":"active",)"
       R"("dns_active":true,"nameservers":["a.ns","b.ns"],"expected_nameservers":["x.ns","y\u0001.ns"],)"
       R"("auto_renew":false,"expires_at":"2027-01-02T23:30:00-05:00","checked_at":"2026-01-01T00:00:00Z"})",
       false,
       "域名：a.com\n项目：shop\n注册商：godaddy\nZone 状态：active（DNS 已生效）\nZone ID：z1\n"
       "当前 Nameservers：a.ns, b.ns\n期望 Cloudflare Nameservers：x.ns, y.ns\n自动续费：已关闭\n"
       "到期时间：2027-01-03\n"},
      {"renewal unknown, no expiry", "domain.status",
       R"({"domain":"b\u0007.com","zone_status":"pending","dns_active":false,"nameservers":[],)"
       R"("expected_nameservers":["x.ns"],"auto_renew":null,"checked_at":"2026-01-01T00:00:00Z"})",
       false, "域名：b.com\nZone 状态：pending（DNS 未生效）\n期望 Cloudflare Nameservers：x.ns\n"},
      {"renewal on, expiry unknown", "domain.status",
       R"({"domain":"c.com","zone_status":"active","auto_renew":true,"expires_at":"0001-01-01T00:00:00Z"})", false,
       "域名：c.com\nZone 状态：active（DNS 未生效）\n自动续费：已开启\n"},
  });
}

// Three ops with separate layouts. Adding a zone lists the nameservers one per line, because they
// have to be entered at the registrar, and leaves the heading out when there are none. Onboarding
// joins them on one line, and nameservers_set chooses between switched and still switching.
TEST(DomainViews, ZoneOnboardingAndSettings) {
  // In the onboarding cases reused_zone picks the opening verb, a registrar without a display name
  // here (porkbun) is printed as received, and an empty zone_status drops its line. A missing
  // auto_renew_off prints nothing, where domain.buy would ask the user to turn renewal off.
  runCases({
      {"zone added", "domain.add",
       R"({"name":"a.com","status":"pending","cf":"main","protected":true,"name_servers":["x.ns","y.ns"],"note":"去改"})",
       false,
       "域名：a.com\n状态：pending\nCloudflare 账号：main\n受保护：是\n要在域名注册商那里设置的 nameserver：\n"
       "  x.ns\n  y.ns\n去改\n"},
      {"zone added, bare", "domain.add", R"({"name":"b.com","status":"active","cf":"main"})", false,
       "域名：b.com\n状态：active\nCloudflare 账号：main\n"},
      {"onboarded, reused, switching", "domain.onboard",
       R"({"domain":"a.com","registrar":"namecheap","account":"nc\u00011","cf":"main","zone_status":"pending",)"
       R"("name_servers":["x.ns","y.ns"],"reused_zone":true})",
       false,
       "已复用 Cloudflare Zone a.com（注册商 Namecheap 账号 nc1 → Cloudflare 账号 main）\nzone 状态：pending\n"
       "nameserver：切换进行中（目标 x.ns、y.ns）\n"},
      {"onboarded at another registrar", "domain.onboard",
       R"({"domain":"b.com","registrar":"porkbun","account":"p","cf":"main","project":"shop","zone_status":"",)"
       R"("name_servers":["x.ns"],"nameservers_set":true,"auto_renew_off":true,"note":"ok\u0007"})",
       false,
       "已接入 Cloudflare b.com（注册商 porkbun 账号 p → Cloudflare 账号 main）\nnameserver：已切换为 x.ns\n"
       "已绑定到项目：shop\n自动续费：已关闭\nok\n"},
      {"settings", "domain.settings",
       R"({"domain":"a.com","cf":"main","visitor_location_headers":true,"origin_pulls":false,"note":"n"})", false,
       "域名：a.com（Cloudflare 账号 main）\nAdd visitor location headers：on\nAuthenticated Origin Pulls：off\nn\n"},
  });
}

// An empty or missing cred_name and env_name both fall back to CLOUDFLARE_API_TOKEN. The run hint
// passes the credential name to --only, not the variable name: CF_RO, not CF_TOKEN. It adds
// --project only when the caller is remote and the result names a project; the local caller in the
// second case gets none, nor does the remote one in the third.
TEST(DomainTokenView, NamesStatesAndHints) {
  // The token line needs a hint or a status: a hint alone is shown as active, a status alone is
  // shown without a hint, and a token_id by itself gives no line. Times are converted to UTC and
  // cut to the minute, so 22:05:59 at +08:00 becomes 14:05. The grace line hangs on
  // previous_key_hint: without an end time it loses only its brackets, but without the hint it is
  // left out, even when grace_until is set.
  runCases({
      {"defaults, remote caller", "domain.token.create",
       R"({"project":"shop","domain":"a.com","zone_id":"z1","cf":"main","cred_name":"","env_name":"",)"
       R"("permissions":["Zone:Read","DNS:Read"],"token_id":"t1"})",
       true,
       "域名：a.com（Cloudflare 账号 main，Zone z1）\n权限：Zone:Read、DNS:Read（仅限单域名只读）\n"
       "项目凭证：CLOUDFLARE_API_TOKEN（环境变量 CLOUDFLARE_API_TOKEN）\n"
       "注入凭证：运行 tovi run --only CLOUDFLARE_API_TOKEN --project shop -- <命令>\n"},
      {"status without a hint, local caller", "domain.token.status",
       R"({"project":"shop","domain":"a.com","zone_id":"z1","cf":"main","cred_name":"CF_RO","env_name":"CF_TOKEN",)"
       R"("permissions":[],"status":"revoked","note":"n"})",
       false,
       "域名：a.com（Cloudflare 账号 main，Zone z1）\n项目凭证：CF_RO（环境变量 CF_TOKEN）\nToken：状态 revoked\n"
       "注入凭证：运行 tovi run --only CF_RO -- <命令>\nn\n"},
      {"rotated with a grace period", "domain.token.rotate",
       R"({"domain":"a.com","zone_id":"z1","cf":"main","token_hint":"ab12","rotated_at":"2026-03-07T22:05:59+08:00",)"
       R"("grace":{"previous_key_hint":"zz99","grace_until":"2026-03-08T01:00:00Z"}})",
       true,
       "域名：a.com（Cloudflare 账号 main，Zone z1）\n项目凭证：CLOUDFLARE_API_TOKEN（环境变量 CLOUDFLARE_API_TOKEN）\n"
       "Token：…ab12（状态 active）\n凭证轮换：2026-03-07 14:05 UTC\n宽限期旧 Token：…zz99（保留至 2026-03-08 01:00 "
       "UTC）\n"
       "注入凭证：运行 tovi run --only CLOUDFLARE_API_TOKEN -- <命令>\n"},
      {"grace without an end, grace without a hint", "domain.token.revoke_old",
       R"({"domain":"a.com","zone_id":"z1","cf":"main","grace":{"previous_key_hint":"zz99"}})", false,
       "域名：a.com（Cloudflare 账号 main，Zone z1）\n项目凭证：CLOUDFLARE_API_TOKEN（环境变量 CLOUDFLARE_API_TOKEN）\n"
       "宽限期旧 Token：…zz99\n注入凭证：运行 tovi run --only CLOUDFLARE_API_TOKEN -- <命令>\n"},
      {"grace with an empty hint", "domain.token.status",
       R"({"domain":"a.com","zone_id":"z1","cf":"main","grace":{"grace_until":"2026-03-08T01:00:00Z"}})", false,
       "域名：a.com（Cloudflare 账号 main，Zone z1）\n项目凭证：CLOUDFLARE_API_TOKEN（环境变量 CLOUDFLARE_API_TOKEN）\n"
       "注入凭证：运行 tovi run --only CLOUDFLARE_API_TOKEN -- <命令>\n"},
  });
}

// AWS and Cloudflare always get a heading, with a word for none when the list is empty or null;
// GoDaddy and Namecheap appear only when they have entries. The project part follows the same
// rule, with its AWS accounts and domains always listed, and is printed only when the result names
// a project.
TEST(AccountsView, FullEmptyAndProject) {
  // An account is marked as default when its name equals the matching default field, so default_nc
  // "x" marks nobody. Limits and lists that are zero or empty are skipped: lab has max_servers 0
  // and no server limit in its text, and its S3 remark has no bucket count. hard_max_servers is
  // not printed.
  runCases({
      {"everything", "account.list",
       R"({"aws":[{"name":"prod","default_region":"us-east-1","regions":["us-east-1","eu-west-1"],"types":["t3.small"],)"
       R"("max_servers":5,"hard_max_servers":9,"max_buckets":3,"ses_enabled":true,"s3_enabled":true,)"
       R"("rekognition_enabled":true,"protected":true},)"
       R"({"name":"lab","default_region":"eu-west-1","regions":[],"types":[],"max_servers":0,"s3_enabled":true}],)"
       R"("cf":[{"name":"main","zones":[{"name":"a.com","status":"active","protected":true,"note":"主站"},)"
       R"({"name":"b.com","status":"pending"}]},{"name":"side","zones":[]}],)"
       R"("gd":["gd1","gd2"],"nc":["nc1"],"default_aws":"prod","default_cf":"side","default_gd":"gd2","default_nc":"x",)"
       R"("project":"shop","project_aws":["prod","lab"],"project_zones":["a.com"],"project_gd":["gd1"]})",
       false,
       "新建项目可用（基础环境）：\n"
       "AWS 账号：\n"
       "  prod（默认）：默认区域 us-east-1；可用区域 us-east-1、eu-west-1；类型 t3.small；最多 5 台服务器；允许 SES；"
       "允许 S3（最多 3 个桶）；允许 Rekognition；受保护\n"
       "  lab：默认区域 eu-west-1；允许 S3\n"
       "Cloudflare 账号：\n"
       "  main\n"
       "    a.com（active）；受保护；主站\n"
       "    b.com（pending）\n"
       "  side（默认）\n"
       "GoDaddy 账号：\n  gd1\n  gd2（默认）\n"
       "Namecheap 账号：\n  nc1\n"
       "\n当前项目 shop：\nAWS 账号：prod、lab\n域名：a.com\nGoDaddy 账号：gd1\n"},
      {"nothing at all", "account.list", R"({"aws":[],"cf":null})", false,
       "新建项目可用（基础环境）：\nAWS 账号：无\nCloudflare 账号：无\n"},
      {"a project without accounts", "account.list", R"({"aws":null,"cf":[],"project":"shop","project_nc":["n"]})",
       false,
       "新建项目可用（基础环境）：\nAWS 账号：无\nCloudflare 账号：无\n\n当前项目 shop：\nAWS 账号：无\n域名：无\n"
       "Namecheap 账号：n\n"},
  });
}

TEST(DomainViews, AWrongTypeIsADecodingError) {
  // A number sent as a string fails the whole result; it is not read as 0 years and printed.
  EXPECT_FALSE(formatResult("domain.buy", R"({"years":"three"})", false));
  // null is accepted for aws as an empty list, but an object in its place is an error.
  EXPECT_FALSE(formatResult("account.list", R"({"aws":{}})", false));
}

}  // namespace
}  // namespace tovi::cli
