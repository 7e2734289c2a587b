// The project, bring-up, server and deletion results as text: a JSON result
// in through formatResult, the exact text out.
#include "cli/infra/project_views.h"

#include <gtest/gtest.h>

#include "cli/infra/infra_render.h"
#include "cli/infra/infra_settle.h"

namespace tovi::cli {
namespace {

// One call of formatResult and its exact output: op picks the writer, raw is the JSON result, and
// name only labels a failure.
struct viewCase {
  std::string name;
  std::string op;
  std::string raw;
  // Chooses the login hint: true builds a `tovi ssh` command from the server's name and project,
  // false prints the record's own ssh text. A server without a name keeps its ssh text even when
  // this is true.
  bool remote;
  std::string text;
};

void expectViews(std::span<const viewCase> cases) {
  for (const auto& c : cases) {
    auto t = formatResult(c.op, c.raw, c.remote);
    ASSERT_TRUE(t) << c.name << ": " << t.error();
    EXPECT_EQ(*t, c.text) << c.name;
  }
}

// Has no comma at its end, so it can stand inside a larger object or between plain brackets as a
// one-item list. The ip_type "ephemeral" is what adds （不固定） after the address.
const std::string kWeb = R"({"name":"web-1","project":"demo","account":"main","region":"ap-east-1","type":"t3.small",)"
                         R"("instance_id":"i-1","public_ip":"203.0.113.7","ip_type":"ephemeral","state":"running",)"
                         R"("ssh":"ssh ubuntu@203.0.113.7"})";

TEST(ProjectView, FullProjectInOrder) {
  // protected, members and cost are given here but have no line in the expected text. The control
  // characters in up_request and up_note must vanish: r, U+0007, 9 prints as r9.
  const std::string raw =
      R"({"name":"demo","root":"/srv/demo","aws":"main","cf":"cf1","zone":"demo.example","url":"https://demo.example",)"
      R"("servers":[)" +
      kWeb +
      R"(],)"
      R"("dns":[{"id":5,"host":"_dmarc","type":"TXT","content":"v=DMARC1","ttl":300},)"
      R"({"host":"www","type":"A","content":"203.0.113.7","proxied":true,"note":"指向 web-1"}],)"
      R"("protected":true,"members":["ann"],"other":[{"action":"keep","kind":"eip","name":"ip-1","account":"main"},)"
      R"({"kind":"nat_gateway","name":"n","detail":"按小时计费"}],"warnings":["余额低","证书快到期"],)"
      R"("up_request":"r\u00079","up_note":"等\u001b审批","cost":{"currency":"USD","monthly_cents":1999}})";
  // Both runs share this text and differ only at the login marker. The first DNS record shows its
  // ID and TTL; the second has neither, and its note gets a line of its own.
  const std::string body =
      "项目：demo\n目录：/srv/demo\nAWS 账号：main\n域名：demo.example（Cloudflare 账号 "
      "cf1）\n网址：https://demo.example\n"
      "服务器：\n"
      "  服务器 web-1：IP 203.0.113.7（不固定），状态 running，类型 t3.small，区域 ap-east-1；登录：%LOGIN%\n"
      "DNS 记录：\n"
      "  DNS 记录 TXT _dmarc → \"v=DMARC1\"（ID 5，TTL 300 秒）\n"
      "  DNS 记录 www：A → 203.0.113.7（经过 Cloudflare 代理）\n"
      "    指向 web-1\n"
      "其他资源：\n"
      "  弹性 IP ip-1（账号 main）\n"
      "  nat_gateway n：按小时计费\n"
      "注意：余额低\n注意：证书快到期\n"
      "上线请求：r9（tovi status r9）\n"
      "上线说明：等审批\n";
  auto with = [&](std::string login) {
    std::string s = body;
    // 7 is the length of %LOGIN%. Were the marker missing, find would give npos and replace would
    // throw out_of_range.
    s.replace(s.find("%LOGIN%"), 7, login);
    return s;
  };
  const viewCase cases[] = {
      {"remote", "project.init", raw, true, with("tovi ssh web-1 --project demo")},
      {"local", "project.status", raw, false, with("ssh ubuntu@203.0.113.7")},
  };
  expectViews(cases);
}

TEST(ProjectView, PlaceholdersAndEmptyLists) {
  // Empty, null and absent lists all drop their heading, while the account and domain lines stay
  // with a placeholder. A null document reads like an object with no fields.
  const viewCase cases[] = {
      {"bare", "project.status", R"({"name":"p","servers":[],"dns":null})", false, "项目：p\nAWS 账号：无\n域名：无\n"},
      {"zone without account", "project.status", R"({"name":"p","zone":"p.io"})", false,
       "项目：p\nAWS 账号：无\n域名：p.io（Cloudflare 账号 ）\n"},
      {"null", "project.init", "null", true, "项目：\nAWS 账号：无\n域名：无\n"},
  };
  expectViews(cases);
}

TEST(ServerView, SummaryLineAndLoginHint) {
  // Server b has no ssh field and so shows no login, even for a remote caller. Server c has no
  // project, so its command ends at the name. The ip_type match is case-sensitive: "Ephemeral"
  // adds no remark.
  const viewCase cases[] = {
      {"remote list", "server.list", "[" + kWeb + "]", true,
       "服务器 web-1：IP 203.0.113.7（不固定），状态 running，类型 t3.small，区域 ap-east-1；登录：tovi ssh web-1 "
       "--project demo\n"},
      {"local list", "server.list", "[" + kWeb + "]", false,
       "服务器 web-1：IP 203.0.113.7（不固定），状态 running，类型 t3.small，区域 ap-east-1；登录：ssh "
       "ubuntu@203.0.113.7\n"},
      {"no address yet, no login", "server.list",
       R"([{"name":"b","ip_type":"ephemeral","state":"pending"},{"name":"c","public_ip":"192.0.2.1","state":"x",)"
       R"("ip_type":"Ephemeral","ssh":"ssh c"}])",
       true, "服务器 b：IP 还没有，状态 pending\n服务器 c：IP 192.0.2.1，状态 x；登录：tovi ssh c\n"},
      {"no name keeps the broker's login", "server.start", R"({"state":"running","ssh":"ssh x"})", true,
       "服务器 ：IP 还没有，状态 running；登录：ssh x\n"},
      {"empty list", "server.list", "[]", true, "没有服务器\n"},
      {"null list", "server.list", "null", false, "没有服务器\n"},
  };
  expectViews(cases);
}

TEST(ServerView, DoneWithRemarksAndTheClientLine) {
  // Control characters are dropped from the remarks and the host, as is the newline after "30
  // GiB", which would otherwise split the output. The client line depends on tovi.host; tovi.note
  // is printed in neither case.
  const viewCase cases[] = {
      {"created", "server.create",
       R"({"name":"w","project":"p","public_ip":"192.0.2.9","state":"running","type_note":"便宜\u0007",)"
       R"("disk_note":"30 GiB\n","ssh":"ssh w","tovi":{"host":"w\u001b","project":"p","note":"只到标准错误"}})",
       false,
       "服务器 w：IP 192.0.2.9，状态 running；登录：ssh w\n  机型：便宜\n  磁盘：30 GiB\n"
       "tovi：已接入为远程主机 w（项目 p）\n"},
      {"client not joined", "server.re_enroll", R"({"name":"w","state":"running","tovi":{"note":"没装"}})", true,
       "服务器 w：IP 还没有，状态 running\n"},
  };
  expectViews(cases);
}

TEST(UpView, LinesInOrder) {
  // Login has its own SSH line here, so the nested server's ssh value "ignored" must not appear. A
  // nested server without a name yields neither a server line nor a client line, even with a tovi
  // host. Absent url and ssh still print their labels, and an absent ready reads as not ready.
  const viewCase cases[] = {
      {"remote with server", "project.up",
       R"({"url":"https://p.io","ssh":"ssh ubuntu@192.0.2.9","ready":true,"note":"好了",)"
       R"("server":{"name":"w","project":"p","public_ip":"192.0.2.9","state":"running","ssh":"ignored",)"
       R"("tovi":{"host":"w","project":"p"}}})",
       true,
       "网址：https://p.io\nSSH：tovi ssh w --project p\n服务器 w：IP 192.0.2.9，状态 running\n"
       "tovi：已接入为远程主机 w（项目 p）\nHTTPS：已经可以访问\n好了\n"},
      {"local keeps the broker's login", "project.up",
       R"({"url":"u","ssh":"ssh ubuntu@h","server":{"name":"w","state":"s"}})", false,
       "网址：u\nSSH：ssh ubuntu@h\n服务器 w：IP 还没有，状态 s\nHTTPS：还没有就绪\n"},
      {"no server", "project.up", R"({"ssh":"ssh h","server":{"tovi":{"host":"h"}}})", true,
       "网址：\nSSH：ssh h\nHTTPS：还没有就绪\n"},
      {"remote without login", "project.up", R"({"server":{"name":"w","state":"s"}})", true,
       "网址：\nSSH：\n服务器 w：IP 还没有，状态 s\nHTTPS：还没有就绪\n"},
  };
  expectViews(cases);
}

TEST(DownView, DeletedSkippedNote) {
  // An absent account or detail takes its punctuation with it, as for p.io. The fallback sentence
  // shows in the two cases that have neither deletions nor a note.
  const viewCase cases[] = {
      {"all three", "project.down",
       R"({"deleted":[{"action":"delete","kind":"instance","name":"web-1","account":"main","detail":"t3.small"},)"
       R"({"action":"delete","kind":"zone","name":"p.io"}],"skipped":["s3 桶 logs（不空）"],"note":"完成"})",
       true,
       "已删除 2 项：\n  - 服务器 web-1（账号 main）：t3.small\n  - 域名 p.io\n跳过 1 项：\n  - s3 桶 "
       "logs（不空）\n完成\n"},
      {"only a note", "s3.delete", R"({"deleted":[],"note":"已经没有了"})", true, "已经没有了\n"},
      {"nothing", "dns.remove", R"({"deleted":null})", false, "没有删除任何资源\n"},
      {"null", "rekognition.delete", "null", true, "没有删除任何资源\n"},
  };
  expectViews(cases);
}

TEST(ProjectServerViews, EveryOperationHasItsWriter) {
  // A writer is recognised by how its text for an empty object begins. server.list is checked
  // apart because it takes an array.
  const std::pair<const char*, const char*> ops[] = {
      {"project.init", "项目："},    {"project.status", "项目："},        {"project.up", "网址："},
      {"project.down", "没有删除"},  {"server.delete", "没有删除"},       {"dns.remove", "没有删除"},
      {"domain.remove", "没有删除"}, {"domain.token.delete", "没有删除"}, {"ses.delete", "没有删除"},
      {"s3.delete", "没有删除"},     {"rekognition.delete", "没有删除"},  {"server.create", "服务器 "},
      {"server.start", "服务器 "},   {"server.stop", "服务器 "},          {"server.reboot", "服务器 "},
      {"server.resize", "服务器 "},  {"server.re_enroll", "服务器 "},
  };
  for (const auto& [op, start] : ops) {
    auto t = formatResult(op, "{}", false);
    ASSERT_TRUE(t) << op;
    EXPECT_TRUE(t->starts_with(start)) << op << ": " << *t;
  }
  EXPECT_EQ(*formatResult("server.list", "[]", false), "没有服务器\n");
  // Operation names are matched exactly, without folding case or trimming; an unmatched name gets
  // the JSON back, indented.
  for (auto op : {"Project.init", "project.status ", " server.list"})
    EXPECT_EQ(*formatResult(op, R"({"name":"p"})", false), "{\n  \"name\": \"p\"\n}\n") << op;
}

TEST(ProjectServerViews, WrongTypesAreDecodingErrors) {
  // Mismatches are caught at the top level, in a field and inside a list: server.list needs an
  // array, and skipped needs strings, so [1] fails.
  const std::pair<const char*, const char*> cases[] = {
      {"project.status", R"({"servers":{}})"},   {"project.up", R"({"server":"w"})"},
      {"server.create", R"({"disk_gib":"30"})"}, {"server.list", R"({"name":"w"})"},
      {"project.down", R"({"skipped":[1]})"},
  };
  for (const auto& [op, raw] : cases) EXPECT_FALSE(formatResult(op, raw, false)) << op << " " << raw;
}

TEST(ToviNote, ComesFromTheNewServersRecord) {
  const std::string tovi = R"("tovi":{"host":"h","note":"装好了"})";
  // The note sits under server for project.up but at the top level for the two create operations.
  const std::pair<std::string, std::string> found[] = {
      {"project.up", R"({"url":"u","server":{"name":"w",)" + tovi + "}}"},
      {"server.create", "{" + tovi + "}"},
      {"paseo.create", R"({"name":"p","assigned_to":["ann"],)" + tovi + "}"},
  };
  for (const auto& [op, raw] : found) EXPECT_EQ(toviNote(op, raw), "装好了") << op;
  // server.start carries the same record, yet its note is not reported. A disk_gib of the wrong
  // type spoils the decoding of the whole record, which gives an empty note instead of an error.
  const std::pair<std::string, std::string> none[] = {
      {"server.start", "{" + tovi + "}"},
      {"server.create", R"({"tovi":null})"},
      {"server.create", R"({"disk_gib":"x",)" + tovi + "}"},
      {"project.up", R"({"server":null})"},
  };
  for (const auto& [op, raw] : none) EXPECT_EQ(toviNote(op, raw), "") << op << " " << raw;
}

}  // namespace
}  // namespace tovi::cli
