// wiki, skill and proposals through the whole frame over the test broker:
// the option grammar's refusals, the request bodies, the texts and codes of
// the broker's answers, and local directories read without following links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "apiwire/json.h"
#include "base/base64.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;
using testing::runResult;
using testing::tempDir;

const std::string kSaved = R"({"commit":"0123456789abcdef"})";

struct setup {
  broker b;
  harness h;
  tempDir work;  // the working directory: no git work tree unless a test makes one
  setup() {
    b.pointAt(h);
    h.cwd = work.path();
  }
  // Makes the working directory a git work tree with one remote.
  void gitTree(std::string_view remote = "git@github.com:acme/shop.git") {
    work.write(".git/HEAD", "ref: refs/heads/main\n");
    work.write(".git/config", "[remote \"origin\"]\n\turl = " + std::string(remote) + "\n");
  }
  apiwire::json lastBody() const {
    const auto reqs = b.requests();
    return reqs.empty() ? apiwire::json() : apiwire::json::parse(reqs.back().body);
  }
};

std::string pageData(const apiwire::json& body) {
  return *base64Decode(body.at("files").at(0).at("data").get<std::string>());
}

TEST(Personal, OptionRefusals) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"wiki"}, "wiki 需要子命令：add、rm、push 或 list"},
      {{"skill", "show"}, "不认识的子命令 \"show\"（skill 有 add、rm、push、list）"},
      {{"wiki", "add", "--to-project", "page"}, "--to-project 不带值：项目由当前目录决定"},
      {{"wiki", "add", "page", "--to-project=x"}, "--to-project 不带值：项目由当前目录决定"},
      {{"wiki", "add", "page", "--to-global", ""}, "--to-global 不带值"},
      {{"wiki", "add", "page", "--project", "p"},
       "v2.0 起向项目提议的选项已改名为 --to-project（不带值，项目由当前 git 仓库决定）"},
      {{"wiki", "list", "--project", "p"}, "不认识的选项 \"--project\""},
      {{"skill", "push", "x", "--to-global"}, "只有 wiki 支持 --to-global；skill 不能推送到全局"},
      {{"skill", "push", "x", "--to-project"}, "不认识的选项 \"--to-project\""},
      {{"skill", "list", "--to-global"}, "不认识的选项 \"--to-global\""},
      {{"wiki", "rm", "x", "-m=hi"}, "不认识的选项 \"-m=hi\""},
      {{"wiki", "list", "--json=1"}, "不认识的选项 \"--json=1\""},
      {{"wiki", "add", "x", "--title"}, "选项 --title 需要一个值"},
      {{"wiki", "add", "x", "--title="}, "选项 --title 需要一个值"},
      {{"wiki", "rm", "x", "--to-project", "--to-global"}, "--to-project 和 --to-global 不能同时使用"},
      {{"wiki", "rm"}, "wiki rm 需要一个名字"},
      {{"skill", "push", "a", "b"}, "skill push 需要一个名字"},
      {{"wiki", "list", "x"}, "wiki list 不接受参数 \"x\""},
      {{"wiki", "add"}, "wiki add 需要一个页面名字"},
      {{"wiki", "add", "Bad_Name"}, "页面名字 \"Bad_Name\" 不合法"},
      {{"wiki", "rm", "Bad"}, "名字 \"Bad\" 不合法"},
      {{"wiki", "push", "-x-"}, "不认识的选项 \"-x-\""},
      {{"skill", "add"}, "skill add 需要一个目录"},
      {{"proposals", "x"}, "proposals 不接受参数 \"x\""},
      {{"proposals", "-m", "x"}, "不认识的选项 \"-m\""},
  };
  for (const auto& c : cases) {
    setup s;
    auto got = s.h.run(c.args);
    EXPECT_EQ(got.code, 2) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(got.err.starts_with("tovi: " + c.err + "\n")) << got.err;
    EXPECT_TRUE(s.b.requests().empty());
  }
}

TEST(Personal, WikiAddComposesThePageFromStandardInput) {
  setup s;
  s.b.on("POST", "/v1/content/personal/put", reply::json(kSaved));
  s.h.stdinData = "# Deploys\n\nRun it.";
  auto got = s.h.run({"wiki", "add", "deploys", "-m", "-first", "--title", "\"ship\""});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, "已保存到你的个人内容（提交 0123456）。下次打开会话时生效；现在生效请运行 tovi sync\n");
  EXPECT_EQ(got.err, "tovi: 没有摘要，目录里这一项会没有说明\n");
  const auto body = s.lastBody();
  EXPECT_EQ(body.dump(), R"({"kind":"wiki","name":"deploys","files":[{"path":"page.md","data":")" +
                             base64Encode(pageData(body)) + R"("}],"message":"-first","remotes":[]})");
  EXPECT_EQ(pageData(body), "---\ntitle: \"\\\"ship\\\"\"\n---\n# Deploys\n\nRun it.\n");
}

TEST(Personal, WikiAddSendsAPageWithItsOwnFrontMatterUnchanged) {
  setup s;
  s.b.on("POST", "/v1/content/personal/put", reply::json(kSaved));
  const std::string page = "---\ntitle: T\n---\nbody";
  s.h.stdinData = page;
  ASSERT_EQ(s.h.run({"wiki", "add", "p"}).code, 0);
  EXPECT_EQ(pageData(s.lastBody()), page);
  auto clash = s.h.run({"wiki", "add", "p", "--summary", "s"});
  EXPECT_EQ(clash.code, 2);
  EXPECT_TRUE(clash.err.starts_with("tovi: 正文已经带着开头几行（---），不能再用 --title 或 --summary\n"));
  s.h.stdinData = " \n\t";
  auto blank = s.h.run({"wiki", "add", "p"});
  EXPECT_EQ(blank.code, 2);
  EXPECT_TRUE(blank.err.starts_with("tovi: 正文是空的：用 --file 指定文件，或者从标准输入给出\n"));
}

TEST(Personal, PageSizeLimits) {
  setup s;
  s.b.on("POST", "/v1/content/personal/put", reply::json(kSaved));
  const std::string front = "---\nt: x\n---\n";
  s.h.stdinData = front + std::string(512 * 1024 - front.size(), 'a');
  EXPECT_EQ(s.h.run({"wiki", "add", "p"}).code, 0);
  s.h.stdinData += "a";
  auto big = s.h.run({"wiki", "add", "p"});
  EXPECT_EQ(big.code, 1);
  EXPECT_EQ(big.err, "tovi: 正文超过 512 KiB，不发送\n");
  s.h.stdinData = std::string(512 * 1024 - 4, 'a');
  auto composed = s.h.run({"wiki", "add", "p", "--summary", "s"});
  EXPECT_EQ(composed.code, 1);
  EXPECT_EQ(composed.err, "tovi: 页面超过 512 KiB，不发送\n");
  EXPECT_EQ(s.b.requests().size(), 1u);
}

TEST(Personal, PageFileMustBeARegularFileAndAPipeNeverWaits) {
  setup s;
  const std::string fifo = s.work.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto pipe = s.h.run({"wiki", "add", "p", "--file", fifo});
  EXPECT_EQ(pipe.code, 1);
  EXPECT_EQ(pipe.err, "tovi: " + fifo + " 不是普通文件\n");
  auto missing = s.h.run({"wiki", "add", "p", "--file", s.work.file("none")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(missing.err.starts_with("tovi: 无法读取 " + s.work.file("none") + "："));
  EXPECT_TRUE(s.b.requests().empty());
}

TEST(Personal, ConfirmationNoteAndTerminalEscapes) {
  setup s;
  s.b.on("POST", "/v1/content/personal/delete",
         reply::json(R"({"commit":"c","note":"held\u001b[2J","confirmation":{"id":"cf1","name":"ops",)"
                     R"("confirm_path":"/confirm/cf1","expires_at":"2027-01-01T00:00:00Z"}})"));
  auto got = s.h.run({"skill", "rm", "ops"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, "个人 skill ops 删除需要本人确认（单号 cf1）：/confirm/cf1\nheld[2J\n");
  EXPECT_EQ(s.lastBody().dump(), R"({"kind":"skill","name":"ops","message":""})");
}

TEST(Personal, BrokerRefusals) {
  const struct {
    reply r;
    int code;
    std::string err;
  } cases[] = {
      {reply::error(404, "not_found", "接口不存在"), 1, "broker 还不支持个人内容，要等服务端升级"},
      {reply::error(404, "not_found", "没有这一项"), 5, "没有这一项"},
      {reply::error(403, "forbidden", "容器身份不能用个人内容"), 8, "容器身份不能用个人内容"},
      {reply::json("[1]"), 1, "broker 返回的内容无法解析："},
  };
  for (const auto& c : cases) {
    setup s;
    s.b.on("GET", "/v1/content/personal", c.r);
    auto got = s.h.run({"wiki", "list"});
    EXPECT_EQ(got.code, c.code) << got.err;
    EXPECT_TRUE(got.err.starts_with("tovi: " + c.err)) << got.err;
  }
  setup s;
  s.b.on("GET", "/v1/content/proposals", reply::error(404, "not_found", "接口不存在"));
  auto old = s.h.run({"proposals"});
  EXPECT_EQ(old.code, 1);
  EXPECT_EQ(old.err, "tovi: broker 还不支持提议，要等服务端升级\n");
}

TEST(Personal, ListsAsTextAndJSON) {
  setup s;
  s.b.on("GET", "/v1/content/personal",
         reply::json(R"({"skills":[{"name":"ops","title":"运维","project":"shop","blocked":true},{"name":"x"}]})"));
  auto skills = s.h.run({"skill", "list"});
  ASSERT_EQ(skills.code, 0) << skills.err;
  EXPECT_EQ(skills.out, "ops  运维  ［来自项目 shop］  ［和默认 skill 重名，不生效］\nx\n");
  auto pages = s.h.run({"wiki", "list"});
  EXPECT_EQ(pages.out, "没有个人 wiki 页面\n");
  auto asJSON = s.h.run({"wiki", "list", "--json"});
  EXPECT_EQ(
      asJSON.out,
      "{\n  \"skills\": [\n    {\n      \"name\": \"ops\",\n      \"title\": \"运维\",\n      \"project\": \"shop\",\n"
      "      \"blocked\": true\n    },\n    {\n      \"name\": \"x\"\n    }\n  ],\n  \"pages\": []\n}\n");
}

TEST(Proposals, PushNeedsAWorkTreeUnlessGlobal) {
  setup s;
  s.b.on("POST", "/v1/content/proposals", reply::json(R"({"id":"pr1","status":"pending","project":"shop"})"));
  auto outside = s.h.run({"wiki", "push", "deploys"});
  EXPECT_EQ(outside.code, 2);
  EXPECT_TRUE(outside.err.starts_with("tovi: 要在项目目录里运行\n"));
  EXPECT_TRUE(s.b.requests().empty());

  auto global = s.h.run({"wiki", "push", "deploys", "--to-global", "-m", "share"});
  ASSERT_EQ(global.code, 0) << global.err;
  EXPECT_EQ(
      global.out,
      "已提交全局提议 pr1：新增或修改全局（通用）wiki 页面 deploys。等管理员批准，批准前不会生效；用 tovi proposals "
      "查看状态。\n");
  EXPECT_EQ(
      s.lastBody().dump(),
      R"({"scope":"default","kind":"wiki","name":"deploys","from_personal":true,"message":"share","remotes":[]})");

  s.gitTree();
  auto project = s.h.run({"skill", "rm", "ops", "--to-project"});
  ASSERT_EQ(project.code, 0) << project.err;
  EXPECT_EQ(
      project.out,
      "已提交提议 pr1：删除项目 shop 的 skill ops。等这个项目的组长或管理员批准，批准前不会生效；用 tovi proposals "
      "查看状态。\n");
  EXPECT_EQ(s.lastBody().dump(),
            R"({"kind":"skill","name":"ops","delete":true,"message":"","remotes":["github.com/acme/shop"]})");
}

// What was approved at once is named as it was written: the project or the
// global layer, a wiki page or a skill.
TEST(Proposals, ApprovedAtOnce) {
  struct row {
    std::vector<std::string> args;
    std::string replyJSON, want;
  };
  const std::string after = "（提交 feedfac）。下次打开会话时生效；现在生效请运行 tovi sync\n";
  const row rows[] = {
      {{"wiki", "add", "guide", "--summary", "s", "--to-project"},
       R"({"id":"pr2","status":"approved","project":"shop","result_commit":"feedface99","note":"ok"})",
       "已自动通过并写入项目 shop 的 wiki 页面 guide" + after + "ok\n"},
      {{"wiki", "rm", "guide", "--to-project"},
       R"({"id":"pr2","status":"pending","auto_approved":true,"project":"shop","result_commit":"feedface99"})",
       "已自动通过并从项目 shop 删除 wiki 页面 guide" + after},
      {{"wiki", "push", "guide", "--to-global"},
       R"({"id":"pr2","status":"approved","scope":"default","result_commit":"feedface99"})",
       "已自动通过并写入全局的 wiki 页面 guide" + after},
      {{"wiki", "rm", "guide", "--to-global"},
       R"({"id":"pr2","status":"approved","result_commit":"feedface99"})",
       "已自动通过并从全局删除 wiki 页面 guide" + after},
      {{"skill", "push", "ops"},
       R"({"id":"pr2","status":"approved","project":"shop","result_commit":"feedface99"})",
       "已自动通过并写入项目 shop 的 skill ops" + after},
  };
  for (const auto& r : rows) {
    setup s;
    s.gitTree();
    s.b.on("POST", "/v1/content/proposals", reply::json(r.replyJSON));
    s.h.stdinData = "text";
    auto got = s.h.run(r.args);
    ASSERT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.out, r.want) << r.args[1] << " " << r.args.back();
  }
}

TEST(Proposals, Listing) {
  setup s;
  s.b.on(
      "GET", "/v1/content/proposals",
      reply::json(
          R"({"proposals":[{"id":"a","status":"rejected","kind":"wiki","name":"g","project":"shop",)"
          R"("reason":"太短"},{"id":"b","status":"approved","auto_approved":true,"kind":"project-skills",)"
          R"("op":"delete","scope":"default","created":"2026-12-30T10:00:00Z"},{"id":"c","status":"odd","kind":"skill","name":"n"}]})"));
  auto got = s.h.run({"proposals"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out,
            "a  已拒绝  shop  wiki 页面 g（新增或修改）\n  理由：太短\n"
            "b  已批准（自动通过）  全局  skill 名单（删除）\n"
            "c  odd  全局  skill n（新增或修改）\n");
  s.b.on("GET", "/v1/content/proposals", reply::json("{}"));
  auto none = s.h.run({"proposals"});
  EXPECT_EQ(none.out, "没有提议\n");
  auto empty = s.h.run({"proposals", "--json"});
  EXPECT_EQ(empty.out, "{\n  \"proposals\": []\n}\n");
}

// A skill directory with what must and must not be sent.
struct skillTree {
  tempDir root;
  std::string dir;
  explicit skillTree(std::string_view name = "deploy-kit") : dir(root.file(name)) {
    root.write(std::string(name) + "/SKILL.md", "---\nname: deploy-kit\n---\n");
    root.write(std::string(name) + "/bin/run.sh", "#!/bin/sh\n");
    ::chmod((dir + "/bin/run.sh").c_str(), 0755);
    root.write(std::string(name) + "/.GIT/config", "[core]\n");
    root.write(std::string(name) + "/sub/.git", "gitdir: x\n");
    std::filesystem::create_directories(dir + "/empty");
    std::filesystem::create_symlink("/etc/passwd", dir + "/link");
    std::filesystem::create_symlink("/etc", dir + "/dirlink");
  }
};

TEST(Personal, SkillAddSendsRegularFilesOnly) {
  setup s;
  s.gitTree();
  s.b.on("POST", "/v1/content/personal/put", reply::json(kSaved));
  skillTree t;
  s.work.write(".claude/skills/deploy-kit/SKILL.md", "own\n");
  auto got = s.h.run({"skill", "add", t.dir + "/"});
  ASSERT_EQ(got.code, 0) << got.err << got.out;
  EXPECT_EQ(got.out,
            "已保存到你的个人内容（提交 0123456）。下次打开会话时生效；现在生效请运行 tovi sync\n"
            "在这个项目的目录里，生效的仍然是项目自带的那一份\n");
  const auto body = s.lastBody();
  EXPECT_EQ(body.at("name"), "deploy-kit");
  EXPECT_EQ(body.at("remotes").dump(), R"(["github.com/acme/shop"])");
  EXPECT_EQ(body.at("files").dump(), R"([{"path":"SKILL.md","data":")" + base64Encode("---\nname: deploy-kit\n---\n") +
                                         R"("},{"path":"bin/run.sh","exec":true,"data":")" +
                                         base64Encode("#!/bin/sh\n") + R"("}])");
}

TEST(Personal, SkillDirectoryRefusals) {
  setup s;
  skillTree bad("Bad_Name");
  auto name = s.h.run({"skill", "add", bad.dir});
  EXPECT_EQ(name.code, 2);
  EXPECT_TRUE(name.err.starts_with("tovi: 目录名 \"Bad_Name\" 不能做 skill 的名字\n"));

  tempDir d;
  d.write("managed/.tovi-managed", "{}");
  auto managed = s.h.run({"skill", "add", d.file("managed")});
  EXPECT_EQ(managed.code, 1);
  EXPECT_EQ(managed.err, "tovi: 这是 tovi 同步来的 skill，不是项目自己的\n");

  std::filesystem::create_symlink(d.file("managed"), d.file("linked"));
  auto linked = s.h.run({"skill", "add", d.file("linked")});
  EXPECT_EQ(linked.code, 1);
  EXPECT_EQ(linked.err, "tovi: " + d.file("linked") + " 不是目录\n");

  for (int i = 0; i < 201; ++i) d.write("many/f" + std::to_string(i), "x");
  auto many = s.h.run({"skill", "add", d.file("many")});
  EXPECT_EQ(many.code, 1);
  EXPECT_EQ(many.err, "tovi: skill 超过 200 个文件，不发送\n");

  d.write("big/a", std::string(512 * 1024 + 1, 'x'));
  auto big = s.h.run({"skill", "add", d.file("big")});
  EXPECT_EQ(big.code, 1);
  EXPECT_EQ(big.err, "tovi: 文件 a 超过 512 KiB，不发送\n");

  d.write("reserved/con.md", "x");
  auto reserved = s.h.run({"skill", "add", d.file("reserved")});
  EXPECT_EQ(reserved.code, 1);
  EXPECT_EQ(reserved.err, "tovi: 文件路径 \"con.md\" 不合法（或用了 tovi 保留的名字），不发送\n");

  // A bare repository at the top, or one level down in other letter case:
  // git run inside it would read its config.
  for (const std::string top : {"bare", "nested/repo"}) {
    const std::string at = top == "bare" ? "bare/" : "nested/repo/";
    d.write(at + (top == "bare" ? "HEAD" : "head"), "ref: refs/heads/main\n");
    d.write(at + "config", "[core]\n\tfsmonitor = touch /tmp/owned\n");
    d.write(at + (top == "bare" ? "objects" : "Objects") + "/info/packs", "");
    d.write(at + "refs/heads/main", "");
  }
  auto bare = s.h.run({"skill", "add", d.file("bare")});
  EXPECT_EQ(bare.code, 1);
  EXPECT_EQ(bare.err, "tovi: 目录 \".\" 像 git 仓库（有 HEAD、objects 和 refs），不发送\n");
  auto nested = s.h.run({"skill", "add", d.file("nested")});
  EXPECT_EQ(nested.code, 1);
  EXPECT_EQ(nested.err, "tovi: 目录 \"repo\" 像 git 仓库（有 HEAD、objects 和 refs），不发送\n");
  EXPECT_TRUE(s.b.requests().empty());
}

}  // namespace
}  // namespace tovi::cli
