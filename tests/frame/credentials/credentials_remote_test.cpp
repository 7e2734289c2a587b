// list, get and env on an employee machine whose working directory lies in a
// git work tree: the remote broker names the project from the repository's
// remotes, over real mutual TLS, through the whole frame.
#include <gtest/gtest.h>

#include "base/format.h"
#include "support/broker.h"
#include "support/enrolment.h"
#include "support/harness.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::cli {
namespace {

using testing::recordedRequest;
using testing::reply;
using testing::runResult;

constexpr std::string_view kResolve = "/v1/project/resolve";
constexpr std::string_view kOriginConfig = "[remote \"origin\"]\n\turl = https://git.example/Acme/Shop.git\n";
constexpr std::string_view kShopKey = "git.example/acme/shop";

std::string oneMatch(std::string_view project = "shop", std::string_view remote = kShopKey) {
  return format(R"({"matches":[{"project":%q,"remote":%q}]})", project, remote);
}

// A machine enrolled with a remote broker, its working directory two levels
// below the root of a work tree whose .git/config the test gives.
struct remoteRepo : testing::enrolledMachine {
  testing::tempDir repo;

  explicit remoteRepo(std::string_view gitConfig = kOriginConfig) {
    repo.write(".git/HEAD", "ref: refs/heads/main\n");
    repo.write(".git/config", gitConfig);
    repo.write("src/app/.keep", "");
    h.cwd = repo.file("src/app");
  }

  runResult run(const std::vector<std::string>& args) { return h.run(args); }
  std::vector<recordedRequest> requests() const { return b.requests(); }
};

std::vector<std::string> targets(const std::vector<recordedRequest>& reqs) {
  std::vector<std::string> out;
  for (const auto& r : reqs) out.push_back(r.method + " " + r.target);
  return out;
}

TEST(RepoProjectRemote, ResolveSendsAtMostSixteenNormalisedRemotes) {
  std::string config =
      "[remote \"upstream\"]\n\turl = git@git.example:Acme/Upstream.git\n"
      "[remote \"origin\"]\n\turl = https://ann:secret@GIT.example:8443/Acme/Shop.git/\n"
      "[remote \"same\"]\n\turl = ssh://git@git.example:8443/acme/shop.git.git\n"  // same key as origin
      "[remote \"local\"]\n\turl = file:///srv/git/shop\n"                         // unusable
      "[remote \"long\"]\n\turl = https://git.example/" +
      std::string(600, 'x') + "\n";  // longer than 512 bytes: skipped, not counted
  for (int i = 0; i < 20; ++i) config += format("[remote \"m%d\"]\n\turl = https://git.example/acme/m%d\n", i, i);
  remoteRepo t(config);
  t.b.on("POST", std::string(kResolve), reply::json(R"({"matches":[]})"));
  t.b.on("GET", "/v1/credentials", reply::json("{}"));
  auto r = t.run({"list"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "不在项目里\n");

  std::string want = R"({"remotes":["git.example/acme/shop","git.example/acme/upstream")";
  for (int i = 0; i < 14; ++i) want += format(",\"git.example/acme/m%d\"", i);
  want += "]}";
  const auto reqs = t.requests();
  ASSERT_EQ(targets(reqs), (std::vector<std::string>{"POST /v1/project/resolve", "GET /v1/credentials"}));
  EXPECT_EQ(reqs[0].body, want);
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].header("X-Tovi-Cwd"), t.h.cwd);
  EXPECT_FALSE(reqs[0].hasHeader("X-Tovi-Project"));
  EXPECT_FALSE(reqs[1].hasHeader("X-Tovi-Project"));
}

TEST(RepoProjectRemote, OneMatchTravelsWithTheCredentialRequest) {
  struct row {
    std::vector<std::string> args;
    std::string path, body, out;
  };
  const row rows[] = {
      {{"list"}, "/v1/credentials", R"({"project":"shop"})", "按仓库 git.example/acme/shop 认出项目 shop\n"},
      {{"get", "db"}, "/v1/credentials/db", R"({"name":"db","fields":[{"env":"A","value":"1"}]})", "1\n"},
      {{"env"}, "/v1/env", R"({"env":{"A":"1"}})", "export A='1'\n"},
  };
  for (const auto& w : rows) {
    remoteRepo t;
    t.b.on("POST", std::string(kResolve), reply::json(oneMatch()));
    t.b.on("GET", w.path, reply::json(w.body));
    auto r = t.run(w.args);
    const auto label = ::testing::PrintToString(w.args);
    ASSERT_EQ(r.code, 0) << label << r.err;
    EXPECT_EQ(r.out, w.out) << label;
    EXPECT_EQ(r.err, "") << label;
    const auto reqs = t.requests();
    ASSERT_EQ(targets(reqs), (std::vector<std::string>{"POST /v1/project/resolve", "GET " + w.path})) << label;
    EXPECT_EQ(reqs[0].body, R"({"remotes":["git.example/acme/shop"]})") << label;
    EXPECT_EQ(reqs[1].header("X-Tovi-Project"), "shop") << label;
    EXPECT_EQ(reqs[1].header("X-Tovi-Project-Source"), "repo") << label;
  }
}

TEST(RepoProjectRemote, ListHeaderNamesTheRemoteThatMatched) {
  struct row {
    std::string name, matches, list, header;
  };
  const row rows[] = {
      {"one match", oneMatch(), R"({"project":"shop","credentials":[]})", "按仓库 git.example/acme/shop 认出项目 shop"},
      {"refused", oneMatch(), R"({"project":"","refused":"shop"})",
       "按仓库 git.example/acme/shop 认出项目 shop，但这台主机不能用它；只有基础环境的凭证"},
      {"same project twice: the first remote",
       R"({"matches":[{"project":"shop","remote":"first/r"},{"project":"shop","remote":"second/r"}]})", "{}",
       "按仓库 first/r 认出项目 shop"},
      {"a bad name is skipped, with its remote",
       R"({"matches":[{"project":"Bad_Name","remote":"bad/r"},{"project":"shop","remote":"good/r"}]})", "{}",
       "按仓库 good/r 认出项目 shop"},
      {"control characters leave the remote",
       R"({"matches":[{"project":"shop","remote":"git.example/\u001b[31mev\til\r\n\u0085x"}]})", "{}",
       "按仓库 git.example/[31mevilx 认出项目 shop"},
  };
  for (const auto& w : rows) {
    remoteRepo t;
    t.b.on("POST", std::string(kResolve), reply::json(w.matches));
    t.b.on("GET", "/v1/credentials", reply::json(w.list));
    auto r = t.run({"list"});
    ASSERT_EQ(r.code, 0) << w.name << r.err;
    EXPECT_EQ(r.out, w.header + "\n") << w.name;
    EXPECT_EQ(t.requests().back().header("X-Tovi-Project"), "shop") << w.name;
  }
}

TEST(RepoProjectRemote, SeveralProjectsLeaveTheChoiceToTheBroker) {
  const std::string matches = R"({"matches":[{"project":"blog","remote":"a/b"},{"project":"shop","remote":"c/d"},)"
                              R"({"project":"blog","remote":"e/f"}]})";
  const std::pair<std::string, std::string> rows[] = {
      {R"({"credentials":[]})", "这个仓库的远程地址对应多个项目：blog、shop；用 --project 指定\n"},
      {R"({"project":"shop","credentials":[]})", "当前项目：shop\n"},
  };
  for (const auto& [list, out] : rows) {
    remoteRepo t;
    t.b.on("POST", std::string(kResolve), reply::json(matches));
    t.b.on("GET", "/v1/credentials", reply::json(list));
    auto r = t.run({"list"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, out);
    const auto reqs = t.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_FALSE(reqs[1].hasHeader("X-Tovi-Project"));
    EXPECT_FALSE(reqs[1].hasHeader("X-Tovi-Project-Source"));
  }
}

TEST(RepoProjectRemote, ListJSONMarksTheRepositoryProject) {
  remoteRepo t;
  t.b.on("POST", std::string(kResolve), reply::json(oneMatch("shop", "git.example/a\"b")));
  t.b.on("GET", "/v1/credentials",
         reply::json(R"({"zeta":1.50,"project":"shop","project_source":"x","credentials":[],"alpha":{"b":2,"a":1}})"));
  auto r = t.run({"list", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"alpha\": {\n    \"b\": 2,\n    \"a\": 1\n  },\n"
            "  \"credentials\": [],\n"
            "  \"project\": \"shop\",\n"
            "  \"project_remote\": \"git.example/a\\\"b\",\n"
            "  \"project_source\": \"repo\",\n"
            "  \"zeta\": 1.50\n"
            "}\n");
}

TEST(RepoProjectRemote, ListJSONWithoutARepositoryProjectIsTheBody) {
  const std::pair<std::string, std::string> resolves[] = {
      {"ambiguous", R"({"matches":[{"project":"blog","remote":"a/b"},{"project":"shop","remote":"c/d"}]})"},
      {"no match", R"({"matches":[]})"},
  };
  for (const auto& [name, matches] : resolves) {
    remoteRepo t;
    t.b.on("POST", std::string(kResolve), reply::json(matches));
    t.b.on("GET", "/v1/credentials", reply::json(R"({"z":1,"project":""})"));
    auto r = t.run({"list", "--json"});
    ASSERT_EQ(r.code, 0) << name << r.err;
    EXPECT_EQ(r.out, "{\n  \"z\": 1,\n  \"project\": \"\"\n}\n") << name;
  }
}

TEST(RepoProjectRemote, ResolveRefusals) {
  struct row {
    reply answer;
    int code;  // 0: the command goes on without a project
    std::string err;
  };
  const row rows[] = {
      {reply::error(400, "bad_request", "不懂"), 0, ""},
      {reply::error(404, "not_found", "没有这个接口"), 0, ""},
      {reply::error(405, "method", "不支持"), 0, ""},
      {reply::json("", 404), 0, ""},
      {reply::error(403, "forbidden", "这台主机不能查项目"), 1, "tovi: 这台主机不能查项目\n"},
      {reply::json(R"({"matches":{}})"), 1, "tovi: broker 返回的内容无法解析："},
  };
  for (const auto& w : rows) {
    remoteRepo t;
    t.b.on("POST", std::string(kResolve), w.answer);
    t.b.on("GET", "/v1/credentials", reply::json("{}"));
    auto r = t.run({"list"});
    const std::string label = std::to_string(w.answer.status) + " " + w.answer.body;
    EXPECT_EQ(r.code, w.code) << label << r.err;
    EXPECT_TRUE(r.err.starts_with(w.err)) << label << r.err;
    const auto reqs = t.requests();
    if (w.code == 0) {
      EXPECT_EQ(r.out, "不在项目里\n") << label;
      ASSERT_EQ(reqs.size(), 2u) << label;
      EXPECT_FALSE(reqs[1].hasHeader("X-Tovi-Project")) << label;
    } else {
      EXPECT_EQ(r.out, "") << label;
      EXPECT_EQ(targets(reqs), std::vector<std::string>{"POST /v1/project/resolve"}) << label;
    }
  }
}

TEST(RepoProjectRemote, AChosenProjectSkipsTheRepository) {
  struct row {
    std::vector<std::string> args;
    std::string env;  // TOVI_PROJECT
  };
  const row rows[] = {
      {{"list", "--project", "blog"}, ""},
      {{"list", "--project=blog"}, "other"},
      {{"list"}, "blog"},
      {{"env"}, "blog"},
      {{"get", "--project", "blog", "db"}, ""},
  };
  for (const auto& w : rows) {
    remoteRepo t;
    if (!w.env.empty()) t.h.env["TOVI_PROJECT"] = w.env;
    t.b.on("POST", std::string(kResolve), reply::json(oneMatch()));
    t.b.routes().otherwise(reply::json(R"({"name":"db","fields":[],"env":{}})"));
    auto r = t.run(w.args);
    const auto label = ::testing::PrintToString(w.args) + " " + w.env;
    ASSERT_EQ(r.code, 0) << label << r.err;
    const auto reqs = t.requests();
    ASSERT_EQ(reqs.size(), 1u) << label;
    EXPECT_NE(reqs[0].target, kResolve) << label;
    EXPECT_EQ(reqs[0].header("X-Tovi-Project"), "blog") << label;
    EXPECT_FALSE(reqs[0].hasHeader("X-Tovi-Project-Source")) << label;
  }
}

TEST(RepoProjectRemote, NothingToResolveWithoutAUsableRemote) {
  struct row {
    std::string name;
    std::vector<std::string> args;
    std::string config;
    bool outsideTree;
  };
  const row rows[] = {
      {"outside any work tree", {"list"}, std::string(kOriginConfig), true},
      {"no usable remote", {"list"}, "[remote \"origin\"]\n\turl = /srv/git/shop\n", false},
      {"no remotes", {"list"}, "[core]\n\tbare = false\n", false},
      {"whoami never asks", {"whoami"}, std::string(kOriginConfig), false},
  };
  for (const auto& w : rows) {
    remoteRepo t(w.config);
    testing::tempDir elsewhere;
    if (w.outsideTree) t.h.cwd = elsewhere.path();
    t.b.routes().otherwise(reply::json("{}"));
    auto r = t.run(w.args);
    ASSERT_EQ(r.code, 0) << w.name << r.err;
    const auto reqs = t.requests();
    ASSERT_EQ(reqs.size(), 1u) << w.name;
    EXPECT_NE(reqs[0].target, kResolve) << w.name;
    EXPECT_FALSE(reqs[0].hasHeader("X-Tovi-Project")) << w.name;
  }
}

TEST(RepoProjectSocket, TheRepositoryIsNeverAskedOverTheSocket) {
  const std::vector<std::string> words[] = {{"list"}, {"list", "--json"}, {"get", "db"}, {"env"}};
  for (const auto& args : words) {
    testing::broker b;
    testing::harness h;
    testing::tempDir repo;
    repo.write(".git/HEAD", "ref: refs/heads/main\n");
    repo.write(".git/config", kOriginConfig);
    h.cwd = repo.path();
    b.pointAt(h);
    b.on("POST", std::string(kResolve), reply::json(oneMatch()));
    b.otherwise(reply::json(R"({"name":"db","fields":[],"env":{}})"));
    auto r = h.run(args);
    ASSERT_EQ(r.code, 0) << ::testing::PrintToString(args) << r.err;
    const auto reqs = b.requests();
    ASSERT_EQ(reqs.size(), 1u) << ::testing::PrintToString(args);
    EXPECT_NE(reqs[0].target, kResolve);
    EXPECT_FALSE(reqs[0].hasHeader("X-Tovi-Project"));
  }
}

}  // namespace
}  // namespace tovi::cli
