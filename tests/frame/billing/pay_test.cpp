// billing status, resource list and the pay commands through the whole
// frame over the test broker: requests, project handling, the payment wait
// on the fake clock and its exit codes.
#include <gtest/gtest.h>

#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;

std::string payment(std::string_view state, std::string_view extra = "") {
  return R"({"id":"preq_1","project":"web","amount":"5","currency":"USDT","chain":"tron","to_address":"T9",)"
         R"("risk_tier":"low","required_approvals":2,"approval_count":1,"status":")" +
         std::string(state) + "\"" + std::string(extra) + "}";
}

std::string paymentText(std::string_view state, std::string_view more = "") {
  return "付款单：preq_1\n  项目：web\n  金额：5 USDT（tron）\n  收款：T9\n  档位：low | 审批：1/2 | 状态：" +
         std::string(state) + "\n" + std::string(more);
}

struct setup {
  broker b;
  harness h;
  setup() { b.pointAt(h); }
};

TEST(BillingFrame, ProjectOnlyFromOptionOrEnvironment) {
  setup s;
  s.b.on("GET", "/v1/billing/status", reply::json(R"({"month":"2026-12","budgets":[]})"));
  s.b.on("GET", "/v1/resources", reply::json(R"( {"items":[]} )"));
  auto plain = s.h.run({"billing", "status"});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.out, "计费月份：2026-12（待续费 0 项，待审批 0 笔）\n暂无项目预算记录。\n");
  s.h.env["TOVI_PROJECT"] = "web";
  auto res = s.h.run({"resource", "list", "--json"});
  EXPECT_EQ(res.code, 0) << res.err;
  EXPECT_EQ(res.out, "{\"items\":[]}\n");
  auto named = s.h.run({"billing", "status", "--project=api"});
  EXPECT_EQ(named.code, 0) << named.err;
  const auto reqs = s.b.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/v1/billing/status");
  EXPECT_FALSE(reqs[0].hasHeader("x-tovi-project"));
  EXPECT_EQ(reqs[1].target, "/v1/resources?project=web");
  EXPECT_EQ(reqs[1].header("x-tovi-project"), "web");
  EXPECT_EQ(reqs[2].target, "/v1/billing/status?project=api");
}

TEST(BillingFrame, JSONIsTheBodyAsSentAndTextNeedsTheRecord) {
  setup s;
  s.b.on("GET", "/v1/billing/status", reply::json("[1, 2]"));
  auto j = s.h.run({"billing", "status", "--json"});
  EXPECT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.out, "[1, 2]\n");
  auto t = s.h.run({"billing", "status"});
  EXPECT_EQ(t.code, 1);
  EXPECT_TRUE(t.err.starts_with("tovi: 解析计费状态失败：")) << t.err;
}

// A view is made of the broker's texts; none of them may move the cursor.
TEST(BillingFrame, ViewsCarryNoControlCharacters) {
  setup s;
  s.h.env["TOVI_PROJECT"] = "web";
  s.b.on("GET", "/v1/treasury/payments/preq_1", reply::json(payment("paid\\u001b[2J\\r")));
  auto got = s.h.run({"pay", "get", "preq_1"});
  EXPECT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, paymentText("paid[2J"));
}

TEST(PayFrame, CreatePostsTheTrimmedBody) {
  setup s;
  s.h.env["TOVI_PROJECT"] = "web";
  s.b.on("POST", "/v1/treasury/payments", reply::json(payment("pending_approval"), 201));
  auto r = s.h.run({"pay", "create", "--resource", " vps ", "--amount", " 120 ", "--currency", "usdc", "--chain",
                    "Ethereum", "--note", " 续费 "});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, paymentText("pending_approval"));
  const auto req = s.b.requests().at(0);
  EXPECT_EQ(req.body,
            R"({"project":"web","resource":"vps","amount":"120","currency":"USDC","chain":"ethereum","note":"续费"})");
  EXPECT_EQ(req.header("x-tovi-project"), "web");
}

TEST(PayFrame, CreateWithoutProjectAsksNothingEvenInARepository) {
  setup s;
  testing::tempDir repo;
  repo.write(".git/HEAD", "ref: refs/heads/main\n");
  s.h.cwd = repo.path();
  auto r =
      s.h.run({"pay", "create", "--to", "T9", "--amount", "5", "--currency", "USDT", "--chain", "tron", "--note", "n"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("tovi: 请通过 --project 或 $TOVI_PROJECT 指定项目\n")) << r.err;
  EXPECT_TRUE(s.b.requests().empty());
  auto help = s.h.run({"pay", "create", "--note", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("tovi pay create"), std::string::npos);
  EXPECT_TRUE(s.b.requests().empty());
}

TEST(PayFrame, GetSendsNoProject) {
  setup s;
  s.h.env["TOVI_PROJECT"] = "web";
  s.b.on("GET", "/v1/treasury/payments/p%201", reply::json(payment("succeeded", R"(,"tx_hash":"0xt")")));
  auto r = s.h.run({"pay", "get", "p 1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, paymentText("succeeded", "  TxHash：0xt\n"));
  EXPECT_FALSE(s.b.requests().at(0).hasHeader("x-tovi-project"));
}

struct waitCase {
  std::string name;
  std::vector<std::string> replies;
  std::vector<std::string> extra;
  int code;
  std::string out;
  std::string err;
  std::size_t polls;
};

TEST(PayFrame, WaitOutcomesOnTheFakeClock) {
  const waitCase cases[] = {
      {"already succeeded", {payment("succeeded")}, {}, 0, paymentText("succeeded"), "", 1},
      {"pending then succeeded",
       {payment("pending_approval"), payment("executing"), payment("succeeded")},
       {},
       0,
       paymentText("succeeded"),
       "",
       3},
      {"rejected",
       {payment("pending_approval"), payment("rejected")},
       {},
       7,
       paymentText("rejected"),
       "tovi: 付款单已终止：rejected\n",
       2},
      {"expired json", {payment("expired")}, {"--json"}, 7, payment("expired") + "\n", "", 1},
      {"failed",
       {payment("failed", R"(,"failure_reason":"gas")")},
       {},
       1,
       paymentText("failed", "  原因：gas\n"),
       "tovi: 付款执行失败：gas\n",
       1},
      {"failed json", {payment("failed")}, {"--json"}, 1, payment("failed") + "\n", "", 1},
      {"times out",
       {payment("pending_approval")},
       {"--timeout", "1s"},
       6,
       "",
       "tovi: 等待付款单 preq_1 超时（当前状态：pending_approval），请稍后用 tovi pay get preq_1 续查\n",
       2},
      {"times out json",
       {payment("pending_approval")},
       {"--timeout=3s", "--json"},
       6,
       payment("pending_approval") + "\n",
       "",
       3},
  };
  for (const auto& c : cases) {
    setup s;
    std::vector<reply> replies;
    for (const auto& body : c.replies) replies.push_back(reply::json(body));
    s.b.sequence("GET", "/v1/treasury/payments/preq_1", replies);
    std::vector<std::string> line = {"pay", "wait", "preq_1"};
    line.insert(line.end(), c.extra.begin(), c.extra.end());
    auto r = s.h.run(line);
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(s.b.requests().size(), c.polls) << c.name;
    EXPECT_EQ(s.h.slept, std::chrono::seconds(2) * (c.polls - 1)) << c.name;
  }
}

TEST(PayFrame, WaitEndsAtOnceWhenTheBrokerCannotBeReached) {
  harness h;
  testing::tempDir t;
  h.env["TOVI_SOCKET"] = t.file("gone.sock");
  auto r = h.run({"pay", "wait", "preq_1"});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(h.slept, std::chrono::milliseconds(0));
}

TEST(PayFrame, RoutersAndPositionals) {
  setup s;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"billing"}, "billing 需要子命令：status"},
      {{"billing", "x"}, "billing 没有子命令 \"x\"（可选：status）"},
      {{"resource"}, "resource 需要子命令：list"},
      {{"resource", "get"}, "resource 没有子命令 \"get\"（可选：list）"},
      {{"pay"}, "pay 需要子命令：create、list、get 或 wait"},
      {{"pay", "cancel"}, "pay 没有子命令 \"cancel\"（可选：create、list、get、wait）"},
      {{"pay", "list", "a", "b"}, "pay list 不接受位置参数 \"a\""},
      {{"resource", "list", "x"}, "resource list 不接受位置参数 \"x\""},
      {{"pay", "get"}, "用法：tovi pay get <preq_id> [--json]"},
      {{"pay", "list", "--all"}, "不认识的选项 \"--all\""},
  };
  for (const auto& [line, message] : cases) {
    auto r = s.h.run(line);
    EXPECT_EQ(r.code, 2) << message;
    EXPECT_TRUE(r.err.starts_with("tovi: " + message + "\n")) << r.err;
  }
  EXPECT_TRUE(s.b.requests().empty());
}

}  // namespace
}  // namespace tovi::cli
