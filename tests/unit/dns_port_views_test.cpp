// The DNS list, port and machine results as text: a JSON result in through
// formatResult, the exact text out.
#include "cli/infra/dns_port_views.h"

#include <gtest/gtest.h>

#include "cli/infra/infra_render.h"

namespace tovi::cli {
namespace {

// One row of a view table: op selects the view, raw is the JSON result, and remote is passed on as
// the third argument of formatResult. expectViews compares the whole text, so spaces and final
// newlines count.
struct viewCase {
  std::string name;
  std::string op;
  std::string raw;
  bool remote;
  std::string text;
};

// ASSERT_TRUE guards the dereference below it and returns from this helper at the first result
// that fails to decode, skipping the rest of the table. A wrong text is only an EXPECT, so the
// remaining cases still run.
void expectViews(std::span<const viewCase> cases) {
  for (const auto& c : cases) {
    auto t = formatResult(c.op, c.raw, c.remote);
    ASSERT_TRUE(t) << c.name << ": " << t.error();
    EXPECT_EQ(*t, c.text) << c.name;
  }
}

TEST(DNSListView, RecordsInTheBrokersOrder) {
  // The MX line puts the priority before the target and shows ttl 1 as automatic. A note goes on
  // an indented line of its own, and null reads like an empty list.
  const viewCase cases[] = {
      {"two records", "dns.list",
       R"([{"id":2,"host":"m","type":"MX","content":"mx.p.io","priority":10,"ttl":1},)"
       R"({"id":3,"host":"www","type":"CNAME","content":"p.io","proxied":false,"note":"n"}])",
       false,
       "DNS 记录 MX m → 10 mx.p.io（ID 2，TTL 自动）\nDNS 记录 www：CNAME → p.io（不经过 Cloudflare 代理）\n  n\n"},
      {"empty", "dns.list", "[]", false, "没有 DNS 记录\n"},
      {"null", "dns.list", "null", true, "没有 DNS 记录\n"},
  };
  expectViews(cases);
}

TEST(PortView, OpenedAndClosed) {
  const viewCase cases[] = {
      {"closed", "port.close", R"({"action":"delete","kind":"port","name":"web-1","detail":"tcp 8080","rule":12})",
       false, "已关闭：服务器 web-1  tcp 8080（规则 ID 12）\n"},
      {"case differs", "port.close", R"({"action":"Delete","name":"web-1","detail":"x\u0007y","rule":3})", false,
       "已开放：服务器 web-1  xy（规则 ID 3）\n"},
      {"opened", "port.open", R"({"action":"create","name":"w","rule":1})", true, "已开放：服务器 w  （规则 ID 1）\n"},
  };
  expectViews(cases);
}

TEST(PortView, RuleText) {
  struct tc {
    std::string raw, text;
  };
  const tc cases[] = {
      {R"({"protocol":"tcp","from":8000,"to":8010,"cidr":"0.0.0.0/0"})", "TCP 8000-8010 ← 0.0.0.0/0（对所有 IP 开放）"},
      {R"({"protocol":"udp","from":53,"to":53,"cidr":"10.0.0.0/8"})", "UDP 53 ← 10.0.0.0/8"},
      {R"({"protocol":"tcp","from":9000,"to":8000,"cidr":"0.0.0.0/1"})", "TCP 9000-8000 ← 0.0.0.0/1"},
      {R"({"protocol":"Tcp","from":22,"to":22,"cidr":"::/0"})", "TCP 22 ← ::/0"},
  };
  for (const auto& c : cases) {
    auto rule = apiwire::decodeRecord<ops::PortRule>(c.raw);
    ASSERT_TRUE(rule) << rule.error();
    EXPECT_EQ(portRuleText(*rule), c.text) << c.raw;
  }
}

TEST(PortView, ListWithRulesAndWaitingRequests) {
  // The fragment stops after created_by, leaving the object open so that each use can append its
  // own created_at and closing brace.
  const std::string rule =
      R"({"id":7,"protocol":"tcp","from":8000,"to":8010,"cidr":"0.0.0.0/0","note":"预览\u001b","created_by":"ann",)";
  // Dates are cut in the offset the value carries: the two rules in the first case hold the same
  // instant, yet print 2025-03-08 and 2025-03-07. A missing time prints like the zero time,
  // 0001-01-01. The waiting section appears only when there are requests, even if there are no
  // rules.
  const viewCase cases[] = {
      {"offset kept", "port.list",
       R"({"server":"web-1","rules":[)" + rule + R"("created_at":"2025-03-08T01:00:00+08:00"},)" + rule +
           R"("created_at":"2025-03-07T17:00:00Z"}],"pending":[{"id":"r5","what":"开放 udp 53\u0007",)" +
           R"("created_at":"2025-03-07T17:00:00Z"}]})",
       false,
       "服务器 web-1 的自定义端口：\n"
       "  ID 7  TCP 8000-8010 ← 0.0.0.0/0（对所有 IP 开放）  用途：预览  添加人：ann  2025-03-08\n"
       "  ID 7  TCP 8000-8010 ← 0.0.0.0/0（对所有 IP 开放）  用途：预览  添加人：ann  2025-03-07\n"
       "待审批：\n  r5  开放 udp 53\n"},
      {"zero and absent times", "port.list",
       R"({"server":"w","rules":[{"id":1,"protocol":"udp","from":53,"to":53,"cidr":"c","note":"","created_by":"b",)"
       R"("created_at":"0001-01-01T00:00:00Z"},{"id":2,"protocol":"tcp","from":1,"to":1,"cidr":"c"}]})",
       true,
       "服务器 w 的自定义端口：\n  ID 1  UDP 53 ← c  用途：  添加人：b  0001-01-01\n"
       "  ID 2  TCP 1 ← c  用途：  添加人：  0001-01-01\n"},
      {"no rules, one waiting", "port.list",
       R"({"server":"w","rules":[],"pending":[{"id":"r1","what":"开放 tcp 80"}]})", false,
       "服务器 w 没有自定义端口\n待审批：\n  r1  开放 tcp 80\n"},
      {"nothing", "port.list", R"({"server":"w"})", false, "服务器 w 没有自定义端口\n"},
  };
  expectViews(cases);
}

TEST(PortView, BadTimesAreDecodingErrors) {
  // The entries are raw JSON, quotes included, so that 5 can stand for a number where a string is
  // expected. The others are a date without a time and 29 February in two years that are not leap
  // years.
  for (auto t : {R"("2025-03-07")", "5", R"("2025-02-29T00:00:00Z")", R"("0001-02-29T00:00:00Z")"}) {
    const std::string raw = std::string(R"({"server":"w","rules":[{"id":1,"created_at":)") + t + "}]}";
    EXPECT_FALSE(formatResult("port.list", raw, false)) << t;
  }
  // Year 4 is a leap year, so the same day passes; an early year alone is no reason to refuse.
  EXPECT_TRUE(formatResult("port.list", R"({"rules":[{"created_at":"0004-02-29T00:00:00Z"}]})", false));
}

TEST(MachineView, RemoteAndLocalForms) {
  // Both forms render this one input. Remotely, user@address is built from the fields: db has no
  // address, so its user is left out too, and n has no user, so the address stands alone. Locally
  // only the ssh command remains, with the remark for an ephemeral address; the protected mark is
  // not shown.
  const std::string raw = R"([{"project":"demo","name":"web-1","address":"203.0.113.7","user":"ubuntu","adopted":true,)"
                          R"("ip_type":"ephemeral","ssh":"ssh ubuntu@203.0.113.7","protected":true},)"
                          R"({"project":"demo","name":"db","address":"","user":"root","ssh":"ssh db"},)"
                          R"({"project":"p","name":"n","address":"192.0.2.1","ssh":"s"}])";
  const viewCase cases[] = {
      {"remote", "machine.list", raw, true,
       "demo/web-1  ubuntu@203.0.113.7（不固定）  受保护  ssh ubuntu@203.0.113.7\n"
       "demo/db  ssh db\n"
       "p/n  192.0.2.1  s\n"},
      {"local", "machine.list", raw, false, "demo/web-1  ssh ubuntu@203.0.113.7（不固定）\ndemo/db  ssh db\np/n  s\n"},
      {"empty", "machine.list", "[]", true, "没有能登录的机器\n"},
      {"null", "machine.list", "null", false, "没有能登录的机器\n"},
  };
  expectViews(cases);
}

}  // namespace
}  // namespace tovi::cli
