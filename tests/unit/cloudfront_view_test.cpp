// The CloudFront site result as text: a JSON result in through
// formatResult, the exact text out.
#include <gtest/gtest.h>

#include "cli/infra/cloudfront.h"
#include "cli/infra/infra_render.h"

namespace tovi::cli {
namespace {

struct viewCase {
  std::string name;
  std::string raw;
  std::string text;
};

// Fields left out read as empty text or 0, so {} still gives the title line and the 源站 line.
// Further lines appear only with their data. In the 待绑定 line the mode vanishes together with its
// brackets, while the label 变更 stays even without an id. A DNS check with an empty detail prints
// no line, even when acm_dns_seen is true.
TEST(CloudFrontView, Lines) {
  const viewCase cases[] = {
      {"freshly ensured", R"({"project":"demo","site_key":"www","server":"web-1","phase":"ready","revision":1})",
       "demo / www  ready  版本 1\n源站  web-1\n"},
      {"empty", "{}", " /     版本 0\n源站  \n"},
      {"control characters removed",
       R"({"project":"p","site_key":"k","phase":"re\nady\u001b","revision":3,)"
       R"("domain":"a\u0007.io","dns_mode":"managed"})",
       "p / k  ready  版本 3\n源站  \n当前域名  a.io（managed）\n"},
      {"external mode in full",
       R"({"project":"p","site_key":"k","server":"s","distribution_id":"E123","endpoint":"d1.cloudfront.net",)"
       R"("phase":"ready_to_switch","revision":42,"domain":"old.io","include_www":true,)"
       R"("pending_domain":"new.io","pending_www":true,"pending_dns_mode":"external","change_id":"c9",)"
       R"("acm_status":"PENDING_VALIDATION","validation_records":[)"
       R"({"domain":"new.io","type":"CNAME","name":"_a.new.io","value":"_b.acm","status":"PENDING"},)"
       R"({"domain":"www.new.io","type":"CNAME","name":"_c.new.io","value":"_d.acm","status":"SUCCESS"}],)"
       R"("traffic_records":[{"domain":"new.io","type":"ALIAS","name":"new.io","value":"d1.cloudfront.net","apex":true},)"
       R"({"domain":"www.new.io","type":"CNAME","name":"www.new.io","value":"d1.cloudfront.net"}],)"
       R"("external_dns_check":{"acm_dns_seen":true,"checked_at":"x","detail":"还没看到业务记录"},"last_error":"超时"})",
       "p / k  ready_to_switch  版本 42\n源站  s\n固定地址  d1.cloudfront.net  E123\n当前域名  old.io\n"
       "待绑定  new.io（external）  变更 c9\nACM 状态  PENDING_VALIDATION\n"
       "验证记录  CNAME _a.new.io -> _b.acm（PENDING）\n验证记录  CNAME _c.new.io -> _d.acm（SUCCESS）\n"
       "业务记录  ALIAS new.io -> d1.cloudfront.net（根域）\n业务记录  CNAME www.new.io -> d1.cloudfront.net\n"
       "外部 DNS 检查  还没看到业务记录\n上次检查  超时\n"},
      {"pending without mode, check without findings",
       R"({"project":"p","site_key":"k","phase":"x","revision":2,"pending_domain":"n.io","change_id":"c1",)"
       R"("external_dns_check":{"acm_dns_seen":true,"detail":""}})",
       "p / k  x  版本 2\n源站  \n待绑定  n.io  变更 c1\n"},
      {"pending without change id", R"({"pending_domain":"n.io","pending_dns_mode":"managed"})",
       " /     版本 0\n源站  \n待绑定  n.io（managed）  变更 \n"},
  };
  // The five operations share one layout: six cases under each make 30 renderings, and the
  // operation's name must not change the text.
  for (auto op :
       {"cloudfront.ensure", "cloudfront.status", "cloudfront.prepare", "cloudfront.activate", "cloudfront.unbind"}) {
    for (const auto& c : cases) {
      auto t = formatResult(op, c.raw, true);
      // ASSERT leaves the test on a failed result, because the next line dereferences it.
      ASSERT_TRUE(t) << c.name << ": " << t.error();
      EXPECT_EQ(*t, c.text) << op << " " << c.name;
    }
  }
  // A field of the wrong JSON type is an error, unlike a missing one: the string "42" is not
  // converted to a number.
  EXPECT_FALSE(formatResult("cloudfront.status", R"({"revision":"42"})", false));
  // Likewise an empty array does not pass for an empty object.
  EXPECT_FALSE(formatResult("cloudfront.status", R"({"external_dns_check":[]})", false));
}

}  // namespace
}  // namespace tovi::cli
