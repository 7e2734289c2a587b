// work create, update, deploy, list and get through the whole frame over
// the test broker: the exact requests, the project header and the output.
#include <gtest/gtest.h>

#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;

// Drives the work subcommands against a test broker with canned replies and checks both ends: the
// request that arrived and the text that was printed. Each test makes its own setup, registers the
// replies it needs and then runs command lines. TOVI_PROJECT becomes a project header on create
// and on a plain list, but not on update, deploy or list --all. Usage errors and help must end
// before any request, which the broker's request log proves.
const std::string kItem =
    R"({"id":"w1","project":"web","kind":"feat","title":"T","status":"in_progress","source":"cli",)"
    R"("created_by":"ann","created_at":"2026-12-30T10:00:00Z","pending_handoff_count":0})";
// What the client prints for the item above. A pending count of 0 adds nothing to the status line;
// the get test shows the mark for a count of 1.
const std::string kItemText =
    "交付记录：w1\n项目：web\n类型：feat（需求）\n状态：in_progress（进行中）\n标题：T\n来源：CLI\n创建人：ann\n"
    "创建时间：2026-12-30T10:00:00Z\n";

// The harness is declared after the broker, so it is destroyed first, while the broker it points
// at still exists.
struct setup {
  broker b;
  harness h;
  setup() { b.pointAt(h); }
};

TEST(WorkFrame, CreateInAGitWorkTreeSendsBranchAndCommit) {
  setup s;
  testing::tempDir repo;
  const std::string commit = "0123456789abcdef0123456789abcdef01234567";
  // Two files are enough of a work tree here: HEAD names the branch, and the ref file of that name
  // holds the commit.
  repo.write(".git/HEAD", "ref: refs/heads/main\n");
  repo.write(".git/refs/heads/main", commit + "\n");
  s.h.cwd = repo.path();
  s.h.env["TOVI_PROJECT"] = "web";
  s.b.on("POST", "/v1/works", reply::json(kItem, 201));
  auto r = s.h.run({"work", "create", "--title", " T ", "--kind", "fix", "--pr", "12"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The reply says feat and "T" while the request said fix and " T ", so the printed text comes
  // from the broker's answer and not from the arguments.
  EXPECT_EQ(r.out, kItemText);
  ASSERT_EQ(s.b.requests().size(), 1u);
  const auto req = s.b.requests()[0];
  // Compared as one string, so the field order counts too. The title keeps its spaces and the PR
  // is sent as a number.
  EXPECT_EQ(req.body, R"({"project":"web","kind":"fix","title":" T ","status":"in_progress","branch":"main",)"
                      R"("commit_sha":")" +
                          commit + R"(","pr_number":12})");
  EXPECT_EQ(req.header("x-tovi-project"), "web");
  EXPECT_EQ(req.header("x-tovi-cwd"), repo.path());
}

TEST(WorkFrame, CreateJSONIsReindentedAndTitleMayLookLikeAnOption) {
  setup s;
  s.b.on("POST", "/v1/works", reply::json(R"( {"id":"w1","title":"--json"} )"));
  // Here --json is the value of --title, not an option, so the output stays plain text.
  auto r = s.h.run({"work", "create", "--title", "--json", "--no-git"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("交付记录：w1\n")) << r.out;
  // Kind and status are filled in by default. With --no-git and no project set, those fields are
  // left out, not sent empty.
  EXPECT_EQ(s.b.requests()[0].body, R"({"kind":"feat","title":"--json","status":"in_progress"})");

  auto j = s.h.run({"work", "create", "--title=x", "--no-git", "--json"});
  EXPECT_EQ(j.code, 0) << j.err;
  // The same canned reply again, so the title is still "--json" and not "x"; only the layout
  // changes.
  EXPECT_EQ(j.out, "{\n  \"id\": \"w1\",\n  \"title\": \"--json\"\n}\n");
}

TEST(WorkFrame, UpdateAndDeployPatchWithoutProject) {
  setup s;
  s.h.env["TOVI_PROJECT"] = "web";
  // The slash of the ID is escaped, keeping "a/b" a single path segment.
  s.b.on("PATCH", "/v1/works/a%2Fb", reply::json(kItem));
  // An option given as empty or 0 is still sent, as "" and 0, which differs from leaving it out.
  // The ID is trimmed, unlike the title on create.
  auto u = s.h.run({"work", "update", "--summary=", " a/b ", "--pr", "0"});
  EXPECT_EQ(u.code, 0) << u.err;
  EXPECT_EQ(u.out, kItemText);
  auto d = s.h.run({"work", "deploy", "a/b"});
  EXPECT_EQ(d.code, 0) << d.err;
  const auto reqs = s.b.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "PATCH");
  EXPECT_EQ(reqs[0].body, R"({"summary":"","pr_number":0})");
  EXPECT_EQ(reqs[1].body, R"({"status":"deployed"})");
  for (const auto& q : reqs) EXPECT_FALSE(q.hasHeader("x-tovi-project"));
}

TEST(WorkFrame, UsageErrorsAskNothing) {
  setup s;
  // A blank ID counts as missing, and two IDs get the same message as none.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"work", "update", "--status", "merged"}, "work update 需要一个交付记录 ID"},
      {{"work", "update", "a", "b", "--status", "merged"}, "work update 需要一个交付记录 ID"},
      {{"work", "deploy", "w1", "--project", "p"}, "不认识的选项 \"--project\""},
      {{"work", "deploy"}, "work deploy 需要一个交付记录 ID"},
      {{"work", "get", " "}, "work get 需要一个交付记录 ID"},
      {{"work", "get", "w1", "--json=1"}, "不认识的选项 \"--json=1\""},
      {{"work", "list", "--all", "--project", "p"}, "--all 和 --project 不能同时使用"},
      {{"work", "list", "--kind", "bug"}, "--kind 只能是 feat、opt 或 fix，不是 \"bug\""},
      {{"work"}, "work 需要子命令：create、update、deploy、list 或 get"},
      {{"work", "show"}, "work 没有子命令 \"show\"（可选：create、update、deploy、list、get）"},
  };
  for (const auto& [line, message] : cases) {
    auto r = s.h.run(line);
    EXPECT_EQ(r.code, 2) << message;
    EXPECT_TRUE(r.err.starts_with("tovi: " + message + "\n")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // One check after the loop covers every line, since they share one broker.
  EXPECT_TRUE(s.b.requests().empty());
}

TEST(WorkFrame, HelpBeforeAnyValueCreatesNothing) {
  setup s;
  // Unlike --json above, -h straight after --title is not taken as its value. Otherwise this would
  // create a record titled "-h".
  auto r = s.h.run({"work", "create", "--title", "-h"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("tovi work create"), std::string::npos);
  EXPECT_TRUE(s.b.requests().empty());
}

TEST(WorkFrame, ListQueryAndLines) {
  setup s;
  s.h.env["TOVI_PROJECT"] = "web";
  s.b.on("GET", "/v1/works",
         reply::json(R"({"items":[{"id":"w1","project":"web","kind":"fix","title":"t","status":"merged",)"
                     R"("pr_number":3}]})"));
  auto r = s.h.run({"work", "list", "--kind", "fix", "--status", "merged", "--blocked"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The status and the gap after it take 16 characters: three for the word and 13 spaces.
  EXPECT_EQ(r.out, "w1  已合入" + std::string(13, ' ') + "修复    web  t  (PR #3)\n");
  auto all = s.h.run({"work", "list", "--all", "--json"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_TRUE(all.out.starts_with("{\n  \"items\": [\n")) << all.out;
  const auto reqs = s.b.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The parameters arrive in alphabetical order, not in the order of the command line.
  EXPECT_EQ(reqs[0].target, "/v1/works?blocked=1&kind=fix&status=merged");
  EXPECT_EQ(reqs[0].header("x-tovi-project"), "web");
  EXPECT_EQ(reqs[1].target, "/v1/works?all=1");
  // The variable is still set, but --all has to override it, or the list would be narrowed to one
  // project.
  EXPECT_FALSE(reqs[1].hasHeader("x-tovi-project"));
}

TEST(WorkFrame, GetShowsHandoffsAndRefusesABadBodyEvenAsJSON) {
  setup s;
  s.b.on("GET", "/v1/works/w1",
         reply::json(R"({"id":"w1","project":"web","kind":"opt","title":"T","status":"deployed",)"
                     R"("pending_handoff_count":1,"handoffs":[{"id":"h1","status":"pending","kind":"config",)"
                     R"("title":"密钥","attachments":[{"id":"a"}],"url":"https://b/h1","extra":1}]})"));
  // The PR number is text where a number is expected. The body is checked before printing, so
  // --json does not pass it through and stdout stays empty.
  s.b.on("GET", "/v1/works/bad", reply::json(R"({"id":"w1","pr_number":"x"})"));
  auto r = s.h.run({"work", "get", "w1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "交付记录：w1\n项目：web\n类型：opt（优化）\n状态：deployed（已上线） · 待人工处理 1 条\n标题：T\n"
            "关联人工待办（1 条）：\n  - h1 [待处理/配置/密钥] 密钥（附件:1）\n    链接：https://b/h1\n");
  auto bad = s.h.run({"work", "get", "bad", "--json"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("tovi: broker 返回的内容无法解析：")) << bad.err;
}

}  // namespace
}  // namespace tovi::cli
