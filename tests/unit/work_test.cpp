// The option readers of work create, update and list, the bodies they
// build, the list query and the text views of an item and a list.
#include "cli/work/work.h"

#include <gtest/gtest.h>

#include "support/harness.h"

namespace tovi::cli {
namespace {

using apiwire::Handoff;
using apiwire::WorkItem;
using args = std::vector<std::string>;

struct refusalCase {
  std::string name;
  result<workArgs> (*read)(argList);
  args line;
  std::string message;
};

TEST(WorkArgs, RefusalsNameTheFirstBadArgument) {
  const refusalCase cases[] = {
      {"create positional", readWorkCreate, {"x"}, "work create 不接受位置参数 \"x\""},
      {"create empty positional", readWorkCreate, {""}, "work create 不接受位置参数 \"\""},
      {"list positional", readWorkList, {"--all", "y"}, "work list 不接受参数 \"y\""},
      {"unknown", readWorkCreate, {"--nope=1"}, "不认识的选项 \"--nope=1\""},
      {"update has no --project", readWorkUpdate, {"w1", "--project", "p"}, "不认识的选项 \"--project\""},
      {"value missing", readWorkCreate, {"--title"}, "选项 --title 需要一个值"},
      {"empty inline refused", readWorkCreate, {"--branch="}, "选项 --branch 需要一个值"},
      {"empty next refused", readWorkList, {"--q", ""}, "选项 --q 需要一个值"},
      {"flag with value", readWorkCreate, {"--no-git=1"}, "选项 --no-git 不接受值"},
      {"json with value", readWorkList, {"--json=true"}, "选项 --json 不接受值"},
      {"blocked with value", readWorkList, {"--blocked="}, "选项 --blocked 不接受值"},
      {"create pr 0", readWorkCreate, {"--pr", "0"}, "--pr 必须是正整数，不是 \"0\""},
      {"create pr blank", readWorkCreate, {"--pr", " 3"}, "--pr 必须是正整数，不是 \" 3\""},
      {"update pr negative", readWorkUpdate, {"--pr=-1"}, "--pr 必须是非负整数，不是 \"-1\""},
      {"limit 501", readWorkList, {"--limit", "501"}, "--limit 必须是 1 到 500 之间的整数，不是 \"501\""},
      {"limit 0", readWorkList, {"--limit=0"}, "--limit 必须是 1 到 500 之间的整数，不是 \"0\""},
      {"update kind checked at once",
       readWorkUpdate,
       {"--kind", " bug ", "--pr", "x"},
       "--kind 只能是 feat、opt 或 fix，不是 \"bug\""},
      {"update status checked at once",
       readWorkUpdate,
       {"--status", "done"},
       "--status 只能是 in_progress、merged 或 deployed，不是 \"done\""},
      {"order wins", readWorkCreate, {"--pr", "0", "zzz"}, "--pr 必须是正整数，不是 \"0\""},
  };
  for (const auto& c : cases) {
    auto r = c.read(c.line);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, 2) << c.name;
    EXPECT_EQ(r.error().msg, c.message) << c.name;
  }
}

TEST(WorkArgs, ValuesMayBeginWithADashAndLaterOnesWin) {
  auto w = readWorkCreate(args{"--title", "--json", "--kind", " fix ", "--kind=opt", "--summary="});
  ASSERT_TRUE(w) << w.error().msg;
  EXPECT_EQ(w->value("--title"), "--json");
  EXPECT_FALSE(w->has("--json"));
  EXPECT_EQ(w->value("--kind"), "opt");
  EXPECT_TRUE(w->has("--summary"));
  auto u = readWorkUpdate(args{"--branch", "", "w1", "--commit= c ", "--pr", "0"});
  ASSERT_TRUE(u) << u.error().msg;
  EXPECT_EQ(u->pos, std::vector<std::string>{"w1"});
  EXPECT_EQ(u->value("--commit"), "c");
}

apiwire::CreateWorkRequest created(const app& a, const args& line) {
  auto w = readWorkCreate(line);
  EXPECT_TRUE(w) << w.error().msg;
  auto r = createRequestOf(a, *w);
  EXPECT_TRUE(r) << r.error().msg;
  return r.value_or(apiwire::CreateWorkRequest{});
}

TEST(WorkCreateBody, GitFactsFillOnlyWhatTheUserDidNotGive) {
  testing::tempDir t;
  const std::string commit(40, 'c');
  t.write("repo/.git/HEAD", "ref: refs/heads/main\n");
  t.write("repo/.git/refs/heads/main", commit + "\n");
  t.write("detached/.git/HEAD", std::string(40, 'd') + "\n");
  testing::harness h;
  h.cwd = t.file("repo");
  stringWriter out, errw;
  stringReader in("");
  app a = h.makeApp(in, out, errw);

  auto plain = created(a, {"--title", "  T  "});
  EXPECT_EQ(
      toJSON(plain).dump(),
      R"({"kind":"feat","title":"  T  ","status":"in_progress","branch":"main","commit_sha":")" + commit + R"("})");
  auto dev = created(a, {"--title=T", "--branch", "dev"});
  EXPECT_EQ(dev.branch, "dev");
  EXPECT_EQ(dev.commitSHA, commit);
  auto blankBranch = created(a, {"--title=T", "--branch", "  "});
  EXPECT_EQ(blankBranch.branch, "");
  auto noGit = created(a, {"--title=T", "--no-git", "--pr", "+7", "--pr-url", " u "});
  EXPECT_EQ(toJSON(noGit).dump(), R"({"kind":"feat","title":"T","status":"in_progress","pr_number":7,"pr_url":"u"})");

  h.cwd = t.file("detached");
  auto detached = created(a, {"--title=T"});
  EXPECT_EQ(detached.branch, "");
  EXPECT_EQ(detached.commitSHA, std::string(40, 'd'));
}

TEST(WorkCreateBody, ChecksAfterReading) {
  testing::harness h;
  h.stdinData = "from stdin";
  stringWriter out, errw;
  stringReader in(h.stdinData);
  app a = h.makeApp(in, out, errw);
  const std::pair<args, std::string> refusals[] = {
      {{"--kind", "bug", "--title", "t"}, "--kind 只能是 feat、opt 或 fix，不是 \"bug\""},
      {{"--status", "done"}, "--status 只能是 in_progress、merged 或 deployed，不是 \"done\""},
      {{"--title", "   "}, "work create 需要 --title 指定标题"},
      {{}, "work create 需要 --title 指定标题"},
      {{"--title=t", "--summary=x", "--summary-file=-"}, "--summary 和 --summary-file 不能同时使用"},
  };
  for (const auto& [line, message] : refusals) {
    auto w = readWorkCreate(line);
    ASSERT_TRUE(w);
    auto r = createRequestOf(a, *w);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error().msg, message);
  }
  auto w = readWorkCreate(args{"--title=t", "--summary-file", "-", "--no-git"});
  auto r = createRequestOf(a, *w);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->summary, "from stdin");
}

TEST(WorkUpdateBody, SendsExactlyTheGivenFields) {
  testing::harness h;
  stringWriter out, errw;
  stringReader in("");
  app a = h.makeApp(in, out, errw);
  const std::pair<args, std::string> cases[] = {
      {{"w1", "--summary="}, R"({"summary":""})"},
      {{"w1", "--pr", "0", "--branch", ""}, R"({"branch":"","pr_number":0})"},
      {{"--status", " merged ", "w1", "--title", " "}, R"({"title":" ","status":"merged"})"},
      {{"w1", "--pr-url=", "--kind=fix", "--commit", "abc"}, R"({"kind":"fix","commit_sha":"abc","pr_url":""})"},
  };
  for (const auto& [line, body] : cases) {
    auto w = readWorkUpdate(line);
    ASSERT_TRUE(w) << w.error().msg;
    auto r = updateRequestOf(a, *w);
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(toJSON(*r).dump(), body);
  }
  auto jsonOnly = updateRequestOf(a, *readWorkUpdate(args{"w1", "--json"}));
  ASSERT_FALSE(jsonOnly);
  EXPECT_EQ(jsonOnly.error().msg, "work update 至少需要指定一个要更新的选项（如 --status、--summary、--pr 等）");
}

TEST(WorkListQuery, SortedKeysOnlyWhenSet) {
  const std::tuple<args, std::string, std::string> cases[] = {
      {{}, "", "/v1/works"},
      {{"--kind", "fix", "--status", "merged", "--blocked"}, "", "/v1/works?blocked=1&kind=fix&status=merged"},
      {{"--project", "web"}, "web", "/v1/works?project=web"},
      {{"--all", "--q", "  ", "--limit", "+50"}, "", "/v1/works?all=1&limit=50"},
      {{"--q", "a b&c"}, "", "/v1/works?q=a+b%26c"},
  };
  for (const auto& [line, project, path] : cases) {
    auto w = readWorkList(line);
    ASSERT_TRUE(w) << w.error().msg;
    EXPECT_EQ(workListPath(*w, project), path);
  }
}

WorkItem sampleItem() {
  WorkItem item;
  item.id = "w1";
  item.project = "web";
  item.kind = "fix";
  item.title = "登录\x01修复";
  item.status = "in_progress";
  item.pendingHandoffCount = 2;
  item.prNumber = 142;
  item.branch = "feat/x";
  return item;
}

TEST(WorkViews, ListLinesPadByCharacters) {
  WorkItem other;
  other.id = "w2";
  other.project = "api";
  other.kind = "chore";
  other.status = "merged";
  other.title = "t";
  other.prURL = "https://x/1";
  EXPECT_EQ(renderWorkList({sampleItem(), other}),
            "w1  进行中[待人工:2]      修复    web  登录修复  (PR #142, feat/x)\n"
            "w2  已合入             chore  api  t\n");
  EXPECT_EQ(renderWorkList({}), "没有交付记录\n");
}

TEST(WorkViews, ItemViewLineByLine) {
  WorkItem item = sampleItem();
  item.commitSHA = "abc";
  item.prURL = "https://git/pr/142";
  item.source = "github";
  item.createdBy = "ann";
  item.updatedBy = "bob";
  item.createdAt = *apiwire::parseRFC3339("2026-01-02T11:04:05+08:00");
  item.mergedAt = apiwire::timestamp{};
  item.deployedAt = *apiwire::parseRFC3339("2026-01-03T00:00:00Z");
  item.url = "https://b/w/w1";
  item.summary = "a\r\nb\n\n";
  EXPECT_EQ(renderWorkItem(item, nullptr),
            "交付记录：w1\n"
            "项目：web\n"
            "类型：fix（修复）\n"
            "状态：in_progress（进行中） · 待人工处理 2 条\n"
            "标题：登录修复\n"
            "分支：feat/x\n"
            "提交：abc\n"
            "PR：#142（https://git/pr/142）\n"
            "来源：GitHub\n"
            "创建人：ann\n"
            "更新人：bob\n"
            "创建时间：2026-01-02T03:04:05Z\n"
            "上线时间：2026-01-03T00:00:00Z\n"
            "链接：https://b/w/w1\n"
            "摘要：\n"
            "  a\n"
            "  b\n");
}

TEST(WorkViews, PullRequestLineAndHandoffSection) {
  WorkItem item;
  item.id = "w1";
  item.kind = "feat";
  item.status = "odd";
  item.createdBy = "ann";
  item.updatedBy = "ann";
  item.prURL = "https://x/1";
  const std::string head = "交付记录：w1\n项目：\n类型：feat（需求）\n状态：odd（odd）\n标题：\n";
  std::vector<Handoff> none;
  EXPECT_EQ(renderWorkItem(item, &none), head + "PR：https://x/1\n创建人：ann\n关联人工待办：无\n");

  item.prURL.clear();
  Handoff h1;
  h1.id = "h1";
  h1.status = "completed";
  h1.kind = "qa";
  h1.title = "验收";
  h1.decidedBy = "bob";
  h1.resolutionNote = "ok";
  h1.attachments.resize(2);
  h1.url = "https://b/h/h1";
  Handoff h2;
  h2.id = "h2";
  h2.status = "new";
  h2.kind = "other";
  h2.title = "t";
  const std::vector<Handoff> both{h1, h2};
  EXPECT_EQ(renderWorkItem(item, &both), head +
                                             "创建人：ann\n"
                                             "关联人工待办（2 条）：\n"
                                             "  - h1 [已完成/真机验收] 验收（处理人:bob，说明:ok，附件:2）\n"
                                             "    链接：https://b/h/h1\n"
                                             "  - h2 [new/other] t\n");
}

}  // namespace
}  // namespace tovi::cli
