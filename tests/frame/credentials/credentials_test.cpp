// whoami, list, get and env through the whole frame over the test broker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apiwire/json.h"
#include "cli/frame/help.h"
#include "support/binary.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;
using testing::runResult;

// A harness pointed at a fresh test broker.
struct brokerRun {
  broker b;
  harness h;
  brokerRun() { b.pointAt(h); }
  runResult run(const std::vector<std::string>& args) { return h.run(args); }
};

TEST(WhoamiCommand, TextForm) {
  const std::pair<std::string, std::string> rows[] = {
      {R"({"identity":"ann@acme","kind":"Human Person","frozen":false,"employee":"e1"})",
       "身份: ann@acme\n类型: Human Person\n状态: 正常\n"},
      {R"({"IDENTITY":"bot","Kind":"agent","frozen":true})", "身份: bot\n类型: agent\n状态: 已冻结\n"},
      {"{}", "身份: \n类型: \n状态: 正常\n"},
  };
  for (const auto& [body, want] : rows) {
    brokerRun t;
    t.b.on("GET", "/v1/whoami", reply::json(body));
    t.h.env["TOVI_PROJECT"] = "shop";
    auto r = t.run({"whoami"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, want);
    const auto reqs = t.b.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_FALSE(reqs[0].hasHeader("X-Tovi-Project"));  // whoami carries no project
  }
}

TEST(WhoamiCommand, ARecordThatDoesNotDecodeFailsInBothForms) {
  for (const auto& args : {std::vector<std::string>{"whoami"}, {"whoami", "--json"}}) {
    brokerRun t;
    t.b.on("GET", "/v1/whoami", reply::json(R"({"identity":5})"));
    auto r = t.run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.err,
        "tovi: broker 返回的内容无法解析：json: cannot unmarshal number into field WhoAmI.identity of type string\n");
    EXPECT_EQ(r.out, "");
  }
}

constexpr std::string_view kList = R"({
  "project": "shop",
  "credentials": [
    {"name": "数据库", "env": ["DB_URL", "DB_PASS"], "notes": "  main\n\tdatabase  ", "source": "project", "environment": "prod"},
    {"name": "stripe", "env": ["STRIPE_KEY"], "notes": "", "source": "personal", "environment": "mine"},
    {"name": "odd", "env": ["X"], "notes": "", "source": "somewhere"},
    {"name": "bare", "env": [], "notes": "just notes", "source": ""},
    {"name": "base-db", "env": ["DB_URL", "LOG"], "source": "base", "shadowed": ["DB_URL"]}
  ]
})";

TEST(ListCommand, AlignedRowsUnderTheHeader) {
  brokerRun t;
  t.b.on("GET", "/v1/credentials", reply::json(std::string(kList)));
  auto r = t.run({"list", "--project", "shop"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The name column is 9 bytes wide ("数据库" is 9 bytes but 3 code points,
  // so it is padded with 6 spaces); the variable column 14 bytes.
  EXPECT_EQ(r.out,
            "当前项目：shop\n"
            "数据库        DB_URL,DB_PASS  main database  ［项目环境 prod］\n"
            "stripe     STRIPE_KEY      ［个人环境］\n"
            "odd        X\n"
            "bare                       just notes\n"
            "base-db    DB_URL,LOG      ［基础环境］（DB_URL 被项目环境覆盖）\n");
  const auto reqs = t.b.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1/credentials");
  EXPECT_EQ(reqs[0].header("X-Tovi-Project"), "shop");
  EXPECT_FALSE(reqs[0].hasHeader("X-Tovi-Project-Source"));
}

TEST(ListCommand, HeadersForRefusalsAndEmptyLists) {
  struct row {
    std::string body;
    std::string project;  // TOVI_PROJECT
    std::string want;
  };
  const row rows[] = {
      {R"({"credentials":[]})", "", "不在项目里\n"},
      {"{}", "", "不在项目里\n"},
      {R"({"refused":"shop"})", "shop", "项目 shop 不能用；只有基础环境的凭证\n"},
      {R"({"refused":"shop"})", "", "当前目录属于项目 shop，但你不能用它；只有基础环境的凭证\n"},
  };
  for (const auto& r : rows) {
    brokerRun t;
    t.b.on("GET", "/v1/credentials", reply::json(r.body));
    if (!r.project.empty()) t.h.env["TOVI_PROJECT"] = r.project;
    auto got = t.run({"list"});
    EXPECT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.out, r.want);
    EXPECT_EQ(t.b.requests().at(0).header("X-Tovi-Project"), r.project);
  }
}

TEST(ListCommand, JSONIsTheBodyReindented) {
  brokerRun t;
  t.b.on("GET", "/v1/credentials", reply::json(R"({"project":"shop","n":1.50,"credentials":[]})"));
  auto r = t.run({"list", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"project\": \"shop\",\n  \"n\": 1.50,\n  \"credentials\": []\n}\n");
}

TEST(ListCommand, UndecodableRepliesFailInBothForms) {
  for (const auto& args : {std::vector<std::string>{"list"}, {"list", "--json"}}) {
    brokerRun t;
    t.b.on("GET", "/v1/credentials", reply::json(R"({"credentials":[{"env":"A"}]})"));
    auto r = t.run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.err,
        "tovi: broker 返回的内容无法解析：json: cannot unmarshal string into field CredentialMeta.env of type list\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(GetCommand, PrintsOneValueRawOrExportLines) {
  struct row {
    std::vector<std::string> args;
    std::string body;
    int code;
    std::string out, err;
  };
  const std::string two = R"({"name":"db","fields":[{"env":"DB_URL","value":"postgres://x"},)"
                          R"({"env":"DB_PASS","value":"it's"},{"env":"DB_URL","value":"later"}]})";
  const row rows[] = {
      {{"get", "db"}, R"({"name":"db","fields":[{"env":"lower case","value":"v a l"}]})", 0, "v a l\n", ""},
      {{"get", "db"}, two, 0, "export DB_PASS='it'\\''s'\nexport DB_URL='later'\n", ""},
      {{"get", "db", "DB_PASS"}, two, 0, "it's\n", ""},
      {{"get", "db", "DB_URL"}, two, 0, "postgres://x\n", ""},
      {{"get", "db", "NOPE"}, two, 5, "", "tovi: 凭证 db 没有变量 NOPE（有：DB_URL、DB_PASS、DB_URL）\n"},
      {{"get", "db", "A"}, R"({"name":"db","fields":[]})", 5, "", "tovi: 凭证 db 没有变量 A（有：）\n"},
      {{"get", "db"}, R"({"name":"db"})", 0, "", ""},
      {{"get", "db"},
       R"({"name":"db","fields":[{"env":"PATH","value":"/evil"},{"env":"A","value":"1"}]})",
       1,
       "",
       "tovi: broker 返回了系统保留的环境变量名 PATH，已拒绝使用\n"},
      {{"get", "db", "--json"},
       R"({"name":"db","fields":[{"env":"A","value":"s"}]})",
       0,
       "{\n  \"name\": \"db\",\n  \"fields\": [\n    {\n      \"env\": \"A\",\n      \"value\": \"s\"\n    }\n  ]\n}\n",
       ""},
  };
  for (const auto& r : rows) {
    brokerRun t;
    t.b.on("GET", "/v1/credentials/db", reply::json(r.body));
    auto got = t.run(r.args);
    const std::string label = ::testing::PrintToString(r.args) + " " + r.body;
    EXPECT_EQ(got.code, r.code) << label;
    EXPECT_EQ(got.out, r.out) << label;
    EXPECT_EQ(got.err, r.err) << label;
  }
}

TEST(GetCommand, TheNameIsOnePathSegment) {
  const std::pair<std::string, std::string> rows[] = {
      {"a/b?c d#e%", "/v1/credentials/a%2Fb%3Fc%20d%23e%25"},
      {"..", "/v1/credentials/%2E%2E"},
      {".", "/v1/credentials/%2E"},
      {"x..y", "/v1/credentials/x..y"},
      {"名", "/v1/credentials/%E5%90%8D"},
      {"a+b@c:d=e$&~", "/v1/credentials/a+b@c:d=e$&~"},
  };
  for (const auto& [name, target] : rows) {
    brokerRun t;
    t.b.otherwise(reply::json(R"({"name":"x","fields":[{"env":"A","value":"1"}]})"));
    auto r = t.run({"get", name});
    EXPECT_EQ(r.code, 0) << name << r.err;
    ASSERT_EQ(t.b.requests().size(), 1u);
    EXPECT_EQ(t.b.requests()[0].target, target);
  }
}

TEST(GetCommand, BrokerFailuresKeepTheirCodes) {
  brokerRun t;
  t.b.on("GET", "/v1/credentials/db", reply::error(404, "not_found", "没有凭证 db"));
  auto r = t.run({"get", "db"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.err, "tovi: 没有凭证 db\n");
}

TEST(EnvCommand, ShellDotenvAndJSON) {
  const std::string body = R"({"env":{"Z":"last","A":"it's $HOME","EMPTY":"","B":"a\nb"}})";
  struct row {
    std::vector<std::string> args;
    std::string out;
  };
  const row rows[] = {
      {{"env"}, "export A='it'\\''s $HOME'\nexport B='a\nb'\nexport EMPTY=''\nexport Z='last'\n"},
      {{"env", "--format=sh"}, "export A='it'\\''s $HOME'\nexport B='a\nb'\nexport EMPTY=''\nexport Z='last'\n"},
      {{"env", "--format="}, "export A='it'\\''s $HOME'\nexport B='a\nb'\nexport EMPTY=''\nexport Z='last'\n"},
      {{"env", "--format", "dotenv"}, "A=\"it's \\$HOME\"\nB=\"a\\nb\"\nEMPTY=\"\"\nZ=last\n"},
      {{"env", "--json"},
       "{\n  \"env\": {\n    \"Z\": \"last\",\n    \"A\": \"it's $HOME\",\n    \"EMPTY\": \"\",\n"
       "    \"B\": \"a\\nb\"\n  }\n}\n"},
  };
  for (const auto& r : rows) {
    brokerRun t;
    t.b.on("GET", "/v1/env", reply::json(body));
    auto got = t.run(r.args);
    EXPECT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.out, r.out) << ::testing::PrintToString(r.args);
  }
}

TEST(EnvCommand, BadNamesAreRefusedBeforeAnythingIsPrinted) {
  const std::pair<std::string, std::string> rows[] = {
      {R"({"env":{"A":"1","LD_PRELOAD":"/tmp/x.so"}})",
       "tovi: broker 返回了系统保留的环境变量名 LD_PRELOAD，已拒绝使用\n"},
      {R"({"env":{"A":"1","TOVI_SOCKET":"/x"}})", "tovi: broker 返回了系统保留的环境变量名 TOVI_SOCKET，已拒绝使用\n"},
      {R"({"env":{"A":"1","B;touch x":"1"}})", "tovi: broker 返回了格式不对的环境变量名 \"B;touch x\"，已拒绝使用\n"},
      {R"({"env":{"A":"1","a":"1"}})", "tovi: broker 返回了格式不对的环境变量名 \"a\"，已拒绝使用\n"},
  };
  for (const auto& [body, err] : rows) {
    for (const std::string_view format : {"sh", "dotenv"}) {
      brokerRun t;
      t.b.on("GET", "/v1/env", reply::json(body));
      auto r = t.run({"env", "--format", std::string(format)});
      EXPECT_EQ(r.code, 1) << body;
      EXPECT_EQ(r.out, "") << body;
      EXPECT_EQ(r.err, err);
    }
  }
}

TEST(EnvCommand, UndecodableValues) {
  brokerRun t;
  t.b.on("GET", "/v1/env", reply::json(R"({"env":{"A":1}})"));
  auto r = t.run({"env"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.err,
      "tovi: broker 返回的内容无法解析：json: cannot unmarshal number into field EnvResponse.env of type string\n");
}

// Writes a file and returns its path.
std::string writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EnvCommand, EvalInAShellRunsNothingFromAValue) {
  testing::tempDir dir;
  const std::string canary = dir.file("ran");
  const std::vector<std::pair<std::string, std::string>> values = {
      {"CMD", "$(touch " + canary + ")"},
      {"BACKTICK", "`touch " + canary + "`"},
      {"BREAKOUT", "'; touch " + canary + "; echo '"},
      {"ESCAPED", "\\'$(touch " + canary + ")\\'"},
      {"NEWLINES", "\ntouch " + canary + "\n"},
      {"EXPANSION", "${HOME}$IFS*"},
      {"QUOTES", "\"'\"'\\"},
      {"EMPTY", ""},
      {"UTF8", "密码 ü"},
  };
  apiwire::json env = apiwire::json::object();
  for (const auto& [k, v] : values) env[k] = v;
  // The built executable, as a shell would call it.
  broker b;
  b.on("GET", "/v1/env", reply::json(apiwire::json{{"env", env}}.dump()));
  testing::binaryRun run;
  run.args = {"env"};
  run.env = {{"HOME", dir.path()},
             {"TOVI_CONFIG_DIR", dir.file("cfg")},
             {"TOVI_NO_UPDATE", "1"},
             {"TOVI_NO_SKILL_UPDATE", "1"},
             {"PATH", "/usr/bin:/bin"},
             {"TOVI_SOCKET", b.socketPath()},
             {"TOVI_EGRESS_TRACE_URL", "http://127.0.0.1:9/"}};
  run.cwd = dir.path();
  auto r = testing::runBinary(run);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The shell evaluates the output, then writes each variable to its own file.
  const std::string exports = writeFile(dir.file("exports"), r.out);
  std::string script = "set -e\neval \"$(cat '" + exports + "')\"\n";
  for (const auto& [k, v] : values) script += "printf '%s' \"$" + k + "\" > '" + dir.file(k) + "'\n";
  const std::string scriptPath = writeFile(dir.file("check.sh"), script);
  const int status = std::system(("/bin/sh '" + scriptPath + "' 2>/dev/null").c_str());
  EXPECT_FALSE(std::filesystem::exists(canary));
  ASSERT_EQ(status, 0);
  for (const auto& [k, v] : values) EXPECT_EQ(readFile(dir.file(k)), v) << k;
}

TEST(CredentialWords, ProjectChoiceComesFirst) {
  struct row {
    std::vector<std::string> args;
    std::string env;  // TOVI_PROJECT
    std::string err;
  };
  const std::string hint = "只能用小写字母、数字和连字符，以字母或数字开头，最长 63 个字符";
  const row rows[] = {
      {{"list", "--project", "Bad", "extra"}, "", "tovi: --project 的项目名 \"Bad\" 不合法，" + hint + "\n"},
      {{"get", "--project="}, "", "tovi: --project 的项目名 \"\" 不合法，" + hint + "\n"},
      {{"env"}, "BAD", "tovi: 环境变量 TOVI_PROJECT 的项目名 \"BAD\" 不合法，" + hint + "\n"},
      {{"get"}, "", "tovi: get 需要凭证名字，可以再跟一个变量名\n"},
      {{"get", ""}, "", "tovi: get 需要凭证名字，可以再跟一个变量名\n"},
      {{"get", "a", "b", "c"}, "", "tovi: get 需要凭证名字，可以再跟一个变量名\n"},
      {{"list", "x"}, "", "tovi: list 不接受参数 \"x\"\n"},
      {{"env", "x", "y"}, "", "tovi: env 不接受参数 \"x\"\n"},
  };
  for (const auto& r : rows) {
    brokerRun t;
    if (!r.env.empty()) t.h.env["TOVI_PROJECT"] = r.env;
    auto got = t.run(r.args);
    EXPECT_EQ(got.code, 2) << ::testing::PrintToString(r.args);
    EXPECT_EQ(got.err, r.err + std::string(usageText()));
    EXPECT_TRUE(t.b.requests().empty());
  }
  // whoami takes no project, so a bad TOVI_PROJECT does not stop it.
  brokerRun t;
  t.h.env["TOVI_PROJECT"] = "BAD";
  t.b.on("GET", "/v1/whoami", reply::json("{}"));
  EXPECT_EQ(t.run({"whoami"}).code, 0);
}

TEST(CredentialWords, OverTheSocketTheRepositoryIsNotAsked) {
  testing::tempDir repo;
  repo.write(".git/HEAD", "ref: refs/heads/main\n");
  repo.write(".git/config", "[remote \"origin\"]\nurl = h.io/a/b\n");
  brokerRun t;
  t.h.cwd = repo.path();
  t.b.on("GET", "/v1/credentials", reply::json("{}"));
  auto r = t.run({"list"});
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(t.b.requests().size(), 1u);
  EXPECT_EQ(t.b.requests()[0].target, "/v1/credentials");
  EXPECT_EQ(t.b.requests()[0].header("X-Tovi-Cwd"), repo.path());
}

}  // namespace
}  // namespace tovi::cli
