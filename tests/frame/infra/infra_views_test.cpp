// Results of the project, server, DNS, port, machine and CloudFront
// commands printed through the whole frame: the command is filed with the
// test broker, which answers with a finished request, and its result is
// shown as text (or, with --json, the broker's body).
#include <gtest/gtest.h>

#include "apiwire/json.h"
#include "base/format.h"
#include "support/broker.h"
#include "support/enrolment.h"
#include "support/harness.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;

// Feeds canned broker answers to the client and compares what it prints, character by character.
// Most tests list rows of command line, operation, result and expected text, and hand them to a
// shared loop that sets up a broker and harness per row and checks that one request went to the
// right route. The remaining tests build their own setup for what the rows cannot express: a
// result that cannot be parsed, the --json output, and a caller on another machine. The answers
// are already finished when they arrive, so no test depends on waiting.
struct row {
  std::vector<std::string> line;
  std::string op;
  std::string result;
  std::string out;
};

// Pastes both parts in without escaping, so the operation must need none and the result must
// itself be valid JSON. A result of null gives "result":null, not a quoted word.
std::string finished(std::string_view op, std::string_view result) {
  return R"({"id":"r1","op":")" + std::string(op) + R"(","status":"succeeded","result":)" + std::string(result) + "}";
}

// Broker and harness are rebuilt for each row, which is why the request count can be compared with
// exactly one.
void expectRows(std::span<const row> rows) {
  for (const auto& r : rows) {
    broker b;
    harness h;
    b.pointAt(h);
    // The operation name builds both the route and the answer. If the client files under another
    // name, it does not get this answer and the row fails.
    b.on("POST", "/v1/ops/" + r.op, reply::json(finished(r.op, r.result)));
    auto got = h.run(r.line);
    EXPECT_EQ(got.code, 0) << r.op << ": " << got.err;
    EXPECT_EQ(got.err, "") << r.op;
    EXPECT_EQ(got.out, r.out) << r.op;
    // Must stop on failure, because the next line indexes the first request. It leaves this
    // helper, so the rows after the failing one are not run.
    ASSERT_EQ(b.requests().size(), 1u) << r.op;
    EXPECT_EQ(b.requests()[0].target, "/v1/ops/" + r.op);
  }
}

// Fields absent from the result are still shown: the status answer has no AWS account or domain,
// and both lines read 无. A null list prints the same kind of sentence as an empty one.
TEST(InfraViews, ProjectAndServerResults) {
  const row rows[] = {
      {{"project", "status", "demo"},
       "project.status",
       R"({"name":"demo","servers":[{"name":"web-1","project":"demo","public_ip":"192.0.2.7","state":"running",)"
       R"("ssh":"ssh ubuntu@192.0.2.7"}],"up_request":"r2"})",
       "项目：demo\nAWS 账号：无\n域名：无\n服务器：\n  服务器 web-1：IP 192.0.2.7，状态 running；登录：ssh "
       "ubuntu@192.0.2.7\n"
       "上线请求：r2（tovi status r2）\n"},
      {{"server", "list", "--project", "demo"}, "server.list", "null", "没有服务器\n"},
      {{"server", "delete", "web-1", "--project", "demo"},
       "server.delete",
       R"({"deleted":[{"action":"delete","kind":"instance","name":"web-1"}]})",
       "已删除 1 项：\n  - 服务器 web-1\n"},
  };
  expectRows(rows);
}

// The port rule was made at 01:00 with offset +08:00, which is 17:00 UTC the day before, yet
// 2025-03-08 is printed: the day is not turned into UTC. Equal from and to values collapse into
// one port number.
TEST(InfraViews, DNSPortAndMachineResults) {
  const row rows[] = {
      {{"dns", "list", "--project", "demo"}, "dns.list", "[]", "没有 DNS 记录\n"},
      {{"port", "list", "web-1", "--project", "demo"},
       "port.list",
       R"({"server":"web-1","rules":[{"id":3,"protocol":"tcp","from":8080,"to":8080,"cidr":"0.0.0.0/0","note":"预览",)"
       R"("created_by":"ann","created_at":"2025-03-08T01:00:00+08:00"}]})",
       "服务器 web-1 的自定义端口：\n  ID 3  TCP 8080 ← 0.0.0.0/0（对所有 IP 开放）  用途：预览  添加人：ann  "
       "2025-03-08\n"},
      {{"machines"},
       "machine.list",
       R"([{"project":"demo","name":"web-1","address":"192.0.2.7","user":"ubuntu","ip_type":"ephemeral","ssh":"ssh w"}])",
       "demo/web-1  ssh w（不固定）\n"},
  };
  expectRows(rows);
}

TEST(InfraViews, CloudFrontResult) {
  const row rows[] = {
      {{"cloudfront", "status", "www", "--project", "demo"},
       "cloudfront.status",
       R"({"project":"demo","site_key":"www","server":"web-1","phase":"ready","revision":4,"domain":"demo.io"})",
       "demo / www  ready  版本 4\n源站  web-1\n当前域名  demo.io\n"},
  };
  expectRows(rows);
}

// The request itself succeeded, but the bad timestamp makes the whole result unusable: exit code
// 1, and no part of a table on standard output.
TEST(InfraViews, AnUnreadableResultPrintsNothing) {
  broker b;
  harness h;
  b.pointAt(h);
  b.on("POST", "/v1/ops/port.list", reply::json(finished("port.list", R"({"rules":[{"created_at":"yesterday"}]})")));
  auto got = h.run({"port", "list", "web-1", "--project", "demo"});
  EXPECT_EQ(got.code, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "tovi: broker 返回的结果无法解析：parsing time \"yesterday\" as RFC 3339: cannot parse\n");
}

TEST(InfraViews, JSONShowsTheBrokersBody) {
  broker b;
  harness h;
  b.pointAt(h);
  const std::string body =
      finished("server.list", R"([{"name":"web-1","cost":{"currency":"USD","monthly_cents":900}}])");
  // The body carries a cost field, so a --json output rebuilt from only the fields shown as text
  // would fail the comparison.
  b.on("POST", "/v1/ops/server.list", reply::json(body));
  auto got = h.run({"server", "list", "--project", "demo", "--json"});
  EXPECT_EQ(got.code, 0) << got.err;
  // Both sides are parsed first, so indentation and line breaks may differ while the values may
  // not.
  EXPECT_EQ(apiwire::json::parse(got.out), apiwire::json::parse(body));
}

// An employee machine: the broker is reached over mutual TLS, so the
// views get the remote-caller flag.
struct employee : testing::enrolledMachine {
  // Held as a member so that the working directory lasts as long as the harness that runs in it.
  testing::tempDir work;

  employee() {
    h.env["TOVI_SOCKET"] = "";
    h.cwd = work.path();
  }
};

TEST(InfraViews, ARemoteCallerGetsTheClientsOwnLoginHints) {
  employee e;
  e.b.on("POST", "/v1/ops/server.list",
         reply::json(finished("server.list", R"([{"name":"web-1","project":"demo","public_ip":"192.0.2.7",)"
                                             R"("state":"running","ssh":"ssh ubuntu@192.0.2.7"}])")));
  e.b.on("POST", "/v1/ops/machine.list",
         reply::json(finished("machine.list", R"([{"project":"demo","name":"web-1","address":"192.0.2.7",)"
                                              R"("user":"ubuntu","protected":true,"ssh":"tovi ssh web-1"}])")));
  auto servers = e.h.run({"server", "list", "--project", "demo"});
  EXPECT_EQ(servers.code, 0) << servers.err;
  EXPECT_EQ(servers.out, "服务器 web-1：IP 192.0.2.7，状态 running；登录：tovi ssh web-1 --project demo\n");
  auto machines = e.h.run({"machines"});
  EXPECT_EQ(machines.code, 0) << machines.err;
  EXPECT_EQ(machines.out, "demo/web-1  ubuntu@192.0.2.7  受保护  tovi ssh web-1\n");
}

}  // namespace
}  // namespace tovi::cli
