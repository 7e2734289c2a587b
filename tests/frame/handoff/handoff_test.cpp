// The handoff sub-words through the whole frame against the test broker:
// the requests they send, what they print and their exit codes; the long
// poll on a fake clock that the broker's holds advance; images up and down.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "apiwire/json.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::recordedRequest;
using testing::reply;
using testing::runResult;
using json = apiwire::json;

std::string fileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string handoff(std::string_view status, std::string_view extra = "") {
  return R"({"id":"h1","project":"shop","kind":"general","title":"开通","instructions":"","schema":[],)"
         R"("has_secret_fields":false,"status":")" +
         std::string(status) + R"(","version":1,"submitted_by":"agent","delivery_state":"none")" + std::string(extra) +
         "}";
}

// The broker's holds move the clock: an app whose clock is an atomic offset
// the responder advances by the hold each poll asked for.
struct setup {
  broker b;
  harness h;
  std::atomic<long long> offsetMs{0};

  setup() { b.pointAt(h); }

  runResult run(const std::vector<std::string>& args) {
    stringReader in(h.stdinData);
    stringWriter out, err;
    app a = h.makeApp(in, out, err);
    const auto start = h.clock;
    a.now = [this, start] { return start + std::chrono::milliseconds(offsetMs.load()); };
    a.sleep = [this](std::chrono::milliseconds d) { offsetMs += d.count(); };
    runResult r;
    r.code = runMain(a, args);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  // Each poll of h1 takes as long as the hold it asked for, then answers
  // with the replies in turn (the last one repeated).
  void polls(std::vector<std::string> bodies) {
    auto next = std::make_shared<std::size_t>(0);
    b.on("GET", "/v1/handoffs/h1", [this, bodies, next](const recordedRequest& req) {
      const auto at = req.target.find("wait=");
      if (at != std::string::npos) offsetMs += 1000 * std::stoll(req.target.substr(at + 5));
      const std::size_t i = std::min(*next, bodies.size() - 1);
      ++*next;
      return reply::json(bodies[i]);
    });
  }

  std::vector<std::string> targets(std::string_view method) const {
    std::vector<std::string> out;
    for (const auto& r : b.requests())
      if (r.method == method) out.push_back(r.target);
    return out;
  }
};

TEST(HandoffFrame, Routing) {
  harness h;
  auto none = h.run({"handoff"});
  EXPECT_EQ(none.code, 2);
  EXPECT_TRUE(none.err.starts_with("tovi: handoff 需要子命令：create、list、get、wait 或 cancel\n"));
  auto other = h.run({"handoff", "done"});
  EXPECT_EQ(other.code, 2);
  EXPECT_TRUE(other.err.starts_with("tovi: handoff 没有子命令 \"done\"（可选：create、list、get、wait、cancel）\n"));
}

TEST(HandoffFrame, CreateSendsTheFormAndPaseoSession) {
  setup s;
  s.h.env["TOVI_PASEO_HOST_ID"] = " host-1 ";
  s.h.env["TOVI_PASEO_AGENT_ID"] = "agent-1";
  s.b.on("POST", "/v1/handoffs", reply::json(handoff("pending", R"(,"url":"https://b.example/h1")")));
  auto r = s.run({"handoff", "create", "--title", " 开通 ", "--kind", "config", "--field", "k:text:名称:required",
                  "--secret", "API_KEY:api-key:密钥", "--resume", "-continue", "--assignee", " ann "});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto reqs = s.b.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  EXPECT_EQ(
      reqs[0].body,
      R"({"kind":"config","title":" 开通 ","schema":[{"key":"k","type":"text","label":"名称","required":true},)"
      R"({"key":"api_key","type":"secret","label":"密钥","required":true,"env":"API_KEY","credential":"api-key"}],)"
      R"("suggested_assignee":"ann","paseo_host_id":"host-1","paseo_agent_id":"agent-1",)"
      R"("resume_context":"-continue"})");
  EXPECT_EQ(r.out,
            "人工待办：h1\n项目：shop\n类型：general（通用操作）\n状态：pending（待处理）\n标题：开通\n发起人：agent\n"
            "处理链接：https://b.example/h1\n"
            "提示：可用 tovi handoff wait h1 等待结果，或用 tovi handoff get h1 查询。\n");
}

TEST(HandoffFrame, CreateChecksLocallyFirst) {
  setup s;
  testing::tempDir d;
  const std::string empty = d.write("empty.png", "");
  const struct {
    std::vector<std::string> extra;
    int code;
    std::string err;
  } cases[] = {
      {{"--attach", empty}, 2, "tovi: 附件 " + empty + " 不能为空文件\n"},
      {{"--attach", d.path()}, 2, "tovi: 附件 " + d.path() + " 必须是普通图片文件\n"},
      {{"--attach", d.file("missing.png")}, 1, "tovi: 无法访问附件 " + d.file("missing.png") + "："},
      {{"--project", "Bad"}, 2, "tovi: --project 的项目名 \"Bad\" 不合法"},
      {{"--instructions", "x", "--instructions-file", "-"},
       2,
       "tovi: --instructions 和 --instructions-file 不能同时使用\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"handoff", "create", "--title", "t"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = s.run(args);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  EXPECT_TRUE(s.b.requests().empty());
}

TEST(HandoffFrame, CreateUploadsImagesAndPrintsTheRecord) {
  setup s;
  testing::tempDir d;
  const std::string first = d.write("a/first.png", "PNG1");
  const std::string second = d.write(
      "b/se\x01"
      "cond.png",
      "PNG22");
  s.b.on("POST", "/v1/handoffs", reply::json(handoff("pending")));
  s.b.sequence(
      "POST", "/v1/handoffs/h1/attachments",
      {reply::json(R"({"id":"a1","handoff_id":"h1","direction":"request","filename":"first.png",)"
                   R"("size_bytes":4,"created_at":"2026-12-31T00:00:00Z","expires_at":"2027-01-30T00:00:00Z"})"),
       reply::json(R"({"id":"a2","filename":"second.png","size_bytes":5})")});
  auto r = s.run({"handoff", "create", "--title", "t", "--attach", first, "--attach", second, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto reqs = s.b.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].header("content-type"), "application/octet-stream");
  EXPECT_EQ(reqs[1].header("x-filename"), "first.png");
  EXPECT_EQ(reqs[1].body, "PNG1");
  EXPECT_EQ(reqs[2].header("x-filename"), "second.png");
  EXPECT_EQ(reqs[2].body, "PNG22");
  const json out = json::parse(r.out);
  ASSERT_EQ(out["attachments"].size(), 2u);
  EXPECT_EQ(out["attachments"][0]["expires_at"], "2027-01-30T00:00:00Z");
  EXPECT_EQ(out["attachments"][1]["id"], "a2");
  EXPECT_FALSE(out.contains("url"));
}

TEST(HandoffFrame, AFailedUploadNamesTheHandoff) {
  setup s;
  testing::tempDir d;
  const std::string img = d.write("x.png", "P");
  s.b.on("POST", "/v1/handoffs", reply::json(handoff("pending")));
  s.b.on("POST", "/v1/handoffs/h1/attachments", reply::json(R"({"id":"a1"})", 201));
  auto r = s.run({"handoff", "create", "--title", "t", "--attach", img, "--attach", img});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tovi: 已创建人工待办 h1，但上传附件 " + img + " 失败：broker 返回了错误（HTTP 201）\n");
  EXPECT_EQ(s.targets("POST").size(), 2u);  // the second image is not sent
  EXPECT_EQ(r.out, "");
}

TEST(HandoffFrame, CreateAndWaitUntilAnswered) {
  setup s;
  s.b.on("POST", "/v1/handoffs", reply::json(handoff("pending", R"(,"url":"u\u0007rl")")));
  s.polls({handoff("pending"), handoff("canceled")});
  auto r = s.run({"handoff", "create", "--title", "t", "--wait", "90s"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "tovi: 已创建人工待办 h1，最多等待 90s；处理链接：url\n");
  EXPECT_NE(r.out.find("状态：canceled（已取消）\n"), std::string::npos);
  EXPECT_EQ(s.targets("GET"), (std::vector<std::string>{"/v1/handoffs/h1?wait=25", "/v1/handoffs/h1?wait=25"}));
}

TEST(HandoffFrame, AWaitThatEndsFirstGivesSix) {
  setup s;
  s.polls({handoff("pending", R"(,"url":"https://b/h1","paseo_host_id":"x","paseo_agent_id":"y")")});
  auto r = s.run({"handoff", "wait", "h1", "--timeout", "1m", "--json"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.err,
            "tovi: 等待人工待办 h1 超时（当前仍为待处理）；处理链接：https://b/h1；当前运行在 Paseo "
            "会话中，人工处理完成后将自动唤醒并回传结果，也可稍后运行 tovi handoff get h1 或 tovi handoff wait h1 "
            "查看\n");
  EXPECT_EQ(json::parse(r.out)["status"], "pending");
  EXPECT_EQ(s.targets("GET"), (std::vector<std::string>{"/v1/handoffs/h1?wait=25", "/v1/handoffs/h1?wait=25",
                                                        "/v1/handoffs/h1?wait=10"}));
}

TEST(HandoffFrame, AMissingHandoffEndsTheWaitWithoutHint) {
  setup s;
  s.b.on("GET", "/v1/handoffs/h1", reply::error(404, "not_found", "没有这个待办"));
  auto r = s.run({"handoff", "wait", "h1"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.err, "tovi: 没有这个待办\n");
  s.b.on("GET", "/v1/handoffs/h1", reply::error(500, "boom", "坏了"));
  auto other = s.run({"handoff", "wait", "h1"});
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.err, "tovi: 坏了；之后用 tovi handoff get h1 查看\n");
}

TEST(HandoffFrame, GetSavesImagesInsideTheChosenDirectory) {
  setup s;
  testing::tempDir d;
  const std::string dir = d.file("out/deeper");
  s.b.on("GET", "/v1/handoffs/h%201",
         reply::json(handoff(
             "completed",
             R"(,"attachments":[)"
             R"({"id":"a1","direction":"response","filename":"../../evil.png","mime_type":"image/png","size_bytes":3},)"
             R"({"id":"a2","direction":"response","filename":"/etc/..","mime_type":"image/png","size_bytes":3},)"
             R"({"id":"a3","direction":"request","filename":"Evil.png","size_bytes":3},)"
             R"({"id":"a4","filename":"gone.png","purged_at":"2026-12-01T00:00:00Z"}])")));
  s.b.on("GET", "/v1/handoffs/h1/attachments/a1", reply::json("IMG", 200).withHeader("Content-Type", "image/png"));
  s.b.on("GET", "/v1/handoffs/h1/attachments/a2", reply::json("TWO"));
  s.b.on("GET", "/v1/handoffs/h1/attachments/a3", reply::json("333"));
  // The record's id is "h1"; the get itself asks for the id as typed.
  auto r = s.run({"handoff", "get", " h 1 ", "--download-attachments", dir});
  ASSERT_EQ(r.code, 0) << r.err;
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Evil-a3.png", "a2.png", "evil.png"}));
  EXPECT_FALSE(fs::exists(d.file("evil.png")));
  EXPECT_FALSE(fs::exists(d.file("out/evil.png")));
  EXPECT_NE(r.out.find("  - [response] ../../evil.png (3 B, a1) -> " + dir + "/evil.png\n"), std::string::npos);
  EXPECT_NE(r.out.find("  - [] gone.png (0 B, a4) [已过期清理]\n"), std::string::npos);
  EXPECT_EQ(s.targets("GET").front(), "/v1/handoffs/h%201");
}

TEST(HandoffFrame, AttachmentRoundTripWithAHostileName) {
  setup s;
  testing::tempDir src, dest, outside;
  // One file name on this system, with separators of another and a control character.
  const std::string img = src.write("..\\..\\sh\x01ot.png", "\x89PNG-bytes");
  const std::string victim = outside.write("shot.png", "keep me");
  std::filesystem::create_symlink(victim, dest.file("shot.png"));  // a link in the way is neither followed nor replaced
  auto stored = std::make_shared<std::string>();
  s.b.on("POST", "/v1/handoffs", reply::json(handoff("pending")));
  s.b.on("POST", "/v1/handoffs/h1/attachments", [stored](const recordedRequest& req) {
    *stored = req.body;
    return reply::json(R"({"id":"a/1","filename":"../../)" + req.header("x-filename") + R"(","size_bytes":11})");
  });
  auto created = s.run({"handoff", "create", "--title", "t", "--attach", img});
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_EQ(s.b.requests().at(1).header("x-filename"), "shot.png");
  EXPECT_NE(created.out.find("  - [] ../../shot.png (11 B, a/1)\n"), std::string::npos);

  s.b.on("GET", "/v1/handoffs/h1",
         reply::json(handoff("completed", R"(,"attachments":[{"id":"a/1","filename":"../../shot.png"}])")));
  s.b.on("GET", "/v1/handoffs/h1/attachments/a%2F1", [stored](const recordedRequest&) { return reply::json(*stored); });
  auto got = s.run({"handoff", "get", "h1", "--download-attachments", dest.path()});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dest.file("shot.png")));
  EXPECT_EQ(fileText(dest.file("shot-a1.png")), "\x89PNG-bytes");
  EXPECT_EQ(fileText(victim), "keep me");
  EXPECT_FALSE(std::filesystem::exists(src.file("shot.png")));
}

TEST(HandoffFrame, DownloadsKeepTheFilesTheDirectoryHolds) {
  namespace fs = std::filesystem;
  std::string cjk, fitted;
  for (int i = 0; i < 300; ++i) cjk += "图";    // 900 bytes
  for (int i = 0; i < 83; ++i) fitted += "图";  // cut whole: 249 bytes and ".png" fit 255
  struct row {
    std::string brokerName;
    std::vector<std::string> present;  // names the directory holds before
    std::string want;
  };
  const row rows[] = {
      {"shot.png", {"shot.png"}, "shot-a1.png"},
      {"shot.png", {"shot.png", "shot-a1.png", "shot-a1-2.png"}, "shot-a1-3.png"},
      {"Notes", {"notes"}, "Notes"},  // names on disk are compared as they are
      {cjk + ".png", {}, fitted + ".png"},
  };
  for (const auto& r : rows) {
    setup s;
    testing::tempDir d;
    for (const auto& p : r.present) d.write(p, "user's");
    s.b.on("GET", "/v1/handoffs/h1",
           reply::json(handoff("completed", R"(,"attachments":[{"id":"a1","filename":")" + r.brokerName + R"("}])")));
    s.b.on("GET", "/v1/handoffs/h1/attachments/a1", reply::json("IMG"));
    auto got = s.run({"handoff", "get", "h1", "--download-attachments", d.path(), "--json"});
    ASSERT_EQ(got.code, 0) << got.err;
    for (const auto& p : r.present) EXPECT_EQ(fileText(d.file(p)), "user's") << p;
    const std::string saved = json::parse(got.out)["downloaded_attachments"][0]["path"];
    const std::string name = fs::path(saved).filename().string();
    EXPECT_EQ(name, r.want);
    EXPECT_EQ(fileText(saved), "IMG");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), r.present.size() + 1)
        << "no temporary file is left";
  }
}

TEST(HandoffFrame, WaitWithJSONAddsTheSavedFiles) {
  setup s;
  testing::tempDir d;
  s.polls({handoff("completed", R"(,"attachments":[{"id":"a1","filename":"x.png","size_bytes":3}])")});
  s.b.on("GET", "/v1/handoffs/h1/attachments/a1", reply::json("IMG"));
  auto r = s.run({"handoff", "wait", "h1", "--download-attachments", d.path(), "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json out = json::parse(r.out);
  ASSERT_EQ(out["downloaded_attachments"].size(), 1u);
  EXPECT_EQ(out["downloaded_attachments"][0]["path"], d.file("x.png"));
  EXPECT_EQ(out.begin().key(), "attachments");  // keys in ascending order
}

TEST(HandoffFrame, ATooLargeImageLeavesNoTemporaryFile) {
  setup s;
  testing::tempDir d;
  s.b.on("GET", "/v1/handoffs/h1",
         reply::json(handoff("completed", R"(,"attachments":[{"id":"a1","filename":"big.png"}])")));
  s.b.on("GET", "/v1/handoffs/h1/attachments/a1", reply::json(std::string(10 * 1024 * 1024 + 1, 'x')));
  auto r = s.run({"handoff", "get", "h1", "--download-attachments", d.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tovi: 下载的文件超过 10 MiB\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(d.path()));
}

TEST(HandoffFrame, ListQueryAndRows) {
  setup s;
  s.h.env["TOVI_PROJECT"] = "shop";
  s.b.on("GET", "/v1/handoffs", reply::json(R"({"items":[)" + handoff("pending") + "]}"));
  auto r = s.run({"handoff", "list", "--status", "pending", "--q", "  ", "--limit", "500"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "h1  待处理     通用操作      shop  开通\n");
  const auto reqs = s.b.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1/handoffs?limit=500&status=pending");
  EXPECT_EQ(reqs[0].header("x-tovi-project"), "shop");
  auto both = s.run({"handoff", "list", "--all", "--project", "shop"});
  EXPECT_EQ(both.code, 2);
  EXPECT_TRUE(both.err.starts_with("tovi: --all 和 --project 不能同时使用\n"));
}

TEST(HandoffFrame, CancelSendsTheReason) {
  setup s;
  s.b.on("POST", "/v1/handoffs/h1/cancel", reply::json(handoff("canceled")));
  auto r = s.run({"handoff", "cancel", "h1", "--reason="});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("状态：canceled（已取消）\n"), std::string::npos);
  auto j = s.run({"handoff", "cancel", "h1", "--reason", "不用了", "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  const auto reqs = s.b.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, "{}");
  EXPECT_EQ(reqs[1].body, R"({"reason":"不用了"})");
  EXPECT_EQ(json::parse(j.out)["status"], "canceled");
}

}  // namespace
}  // namespace tovi::cli
