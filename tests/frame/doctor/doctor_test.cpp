// tovi doctor over the local socket and over mutual TLS: every line as the
// set-up gives it, the JSON form, and the exit code that sums it up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "apiwire/json.h"
#include "base/format.h"
#include "broker/remote.h"
#include "support/broker.h"
#include "support/enrolment.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using std::chrono::hours;
using testing::reply;
using testing::runResult;

constexpr std::string_view kCaps =
    R"({"protocol_version":2,"broker_version":"3.1.0","min_supported":"2.0.0","features":["sync","pay"]})";
constexpr std::string_view kWho = R"({"identity":"agent:ann","kind":"agent","frozen":false})";

// The version and platform are literal, so these expectations hold for a linux-amd64 build of this
// version only.
std::string header() { return "tovi doctor（客户端 2.13.0，平台 linux-amd64）\n"; }
// Names are padded to 14 columns and followed by one space: "transport" has 9 letters, so 6 spaces
// come before its detail. Tests that spell a line out by hand must match that count. The newline
// is included, so a match also proves where the line ends.
std::string line(std::string_view mark, std::string_view name, std::string_view detail) {
  return format("  [%s] %-14s %s\n", mark, name, detail);
}

// A broker on the local socket that answers the doctor's two requests; the
// working directory is outside any work tree and no file exists but those
// the test names.
struct socketDoctor {
  testing::broker b;
  testing::harness h;
  testing::tempDir cwd;

  socketDoctor() {
    b.pointAt(h);
    b.on("GET", "/v1/capabilities", reply::json(std::string(kCaps)));
    b.on("GET", "/v1/whoami", reply::json(std::string(kWho)));
    // With this off, the checks for the agent socket and the skill marker look in h.files, so
    // sockets on the host machine cannot change the report.
    h.realFiles = false;
    h.cwd = cwd.path();
  }
  // Built on demand because the socket path belongs to this broker instance.
  std::string transport() const { return line("✓", "transport", format("本机 Unix Socket（%s）", b.socketPath())); }
};

TEST(Doctor, SocketModeReportsEveryCheck) {
  socketDoctor t;
  auto r = t.h.run({"doctor"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Comparing the whole output pins the order of the seven checks as well as their text. Three of
  // them are marked "-", meaning skipped, and the exit code is still 0.
  EXPECT_EQ(r.out, header() + t.transport() + line("-", "certificate", "本机 Socket 模式无需客户端证书") +
                       line("✓", "capabilities", "broker 3.1.0（协议 v2，最低客户端 2.0.0，特性 sync,pay）") +
                       line("✓", "whoami", "身份 agent:ann（agent），状态正常") +
                       line("-", "repo_project", "当前目录不在 git 仓库中") + line("-", "ssh", "SSH_AUTH_SOCK 未设置") +
                       line("-", "skills", "当前不在 git 仓库中，跳过仓库技能检查"));

  auto j = t.h.run({"doctor", "--json"});
  EXPECT_EQ(j.code, 0);
  const auto doc = apiwire::json::parse(j.out);
  // The prefix up to "ok":true is exactly 61 characters long. A version or platform of another
  // length needs another count. It also fixes the key order.
  EXPECT_EQ(doc.dump().substr(0, 61), R"({"client_version":"2.13.0","platform":"linux-amd64","ok":true)");
  ASSERT_EQ(doc["checks"].size(), 7u);
  // Index 3 is whoami, the fourth check in the same order as the printed report.
  EXPECT_EQ(doc["checks"][3].dump(), R"({"name":"whoami","status":"ok","detail":"身份 agent:ann（agent），状态正常"})");
  EXPECT_TRUE(j.out.starts_with("{\n  \"client_version\"")) << "indented by two spaces";
}

TEST(Doctor, SocketModeLines) {
  struct row {
    std::string label;
    std::string name;  // the line that differs
    std::string want;  // that line
    int code;
    // Applied after the constructor, so a reply planted here replaces the healthy default and the
    // rest of the set-up stays as it is.
    std::function<void(socketDoctor&)> setUp;
  };
  const std::string repoDir = "/repo";
  // The mark decides the code: "!" leaves it at 0 and "✗" makes it 1. For capabilities, a 404 or a
  // 500 is only a warning, while a 426 is a failure because the broker refuses this client.
  const row rows[] = {
      {"old broker", "capabilities", line("!", "capabilities", "broker 未提供 /v1/capabilities（可能为 v1 服务端）"), 0,
       [](socketDoctor& t) { t.b.on("GET", "/v1/capabilities", reply::json("{}", 404)); }},
      {"outdated client", "capabilities", line("✗", "capabilities", "太旧了（请运行 tovi update 升级）"), 1,
       [](socketDoctor& t) { t.b.on("GET", "/v1/capabilities", reply::error(426, "", "太旧了")); }},
      {"capabilities trouble", "capabilities", line("!", "capabilities", "broker 返回了错误（HTTP 500）"), 0,
       [](socketDoctor& t) { t.b.on("GET", "/v1/capabilities", reply::json("", 500)); }},
      {"bare capabilities", "capabilities", line("✓", "capabilities", "broker 3.2.0（协议 v3）"), 0,
       [](socketDoctor& t) {
         // min_supported and features are absent, so their parts are left out of the parentheses
         // instead of being printed empty.
         t.b.on("GET", "/v1/capabilities", reply::json(R"({"protocol_version":3,"broker_version":"3.2.0"})"));
       }},
      {"frozen", "whoami", line("!", "whoami", "身份 agent:ann（agent），broker 当前已冻结"), 0,
       [](socketDoctor& t) {
         t.b.on("GET", "/v1/whoami", reply::json(R"({"identity":"agent:ann","kind":"agent","frozen":true})"));
       }},
      {"project from the environment", "repo_project",
       line("✓", "repo_project", "不在 git 仓库中；使用环境变量 TOVI_PROJECT=shop"), 0,
       [](socketDoctor& t) { t.h.env["TOVI_PROJECT"] = "shop"; }},
      {"agent socket", "ssh", line("✓", "ssh", "SSH_AUTH_SOCK=/tmp/agent.sock 可用"), 0,
       [](socketDoctor& t) {
         // The variable and the file are set separately: both together give "✓", the variable
         // alone "!", and the file of the host agent without the variable a hint to export it.
         t.h.env["SSH_AUTH_SOCK"] = "/tmp/agent.sock";
         t.h.files.insert("/tmp/agent.sock");
       }},
      {"agent socket gone", "ssh", line("!", "ssh", "SSH_AUTH_SOCK=/tmp/agent.sock 不存在"), 0,
       [](socketDoctor& t) { t.h.env["SSH_AUTH_SOCK"] = "/tmp/agent.sock"; }},
      {"host agent unexported", "ssh",
       line("!", "ssh",
            "SSH_AUTH_SOCK 未设置，但发现 /run/tovi/ssh-agent.sock（建议 export "
            "SSH_AUTH_SOCK=/run/tovi/ssh-agent.sock）"),
       0, [](socketDoctor& t) { t.h.files.insert("/run/tovi/ssh-agent.sock"); }},
  };
  for (const auto& w : rows) {
    socketDoctor t;
    w.setUp(t);
    auto r = t.h.run({"doctor"});
    EXPECT_EQ(r.code, w.code) << w.label;
    EXPECT_NE(r.out.find(w.want), std::string::npos) << w.label << "\n" << r.out;
    // skills is the last check. Finding it in each row, the failing 426 included, shows that a
    // failed capabilities answer does not cut the report short.
    EXPECT_NE(r.out.find(line("-", "skills", "当前不在 git 仓库中，跳过仓库技能检查")), std::string::npos)
        << w.label << ": the report goes on to the end";
  }
}

TEST(Doctor, SocketModeInAWorkTree) {
  socketDoctor t;
  testing::tempDir repo;
  repo.write(".git/HEAD", "ref: refs/heads/main\n");
  repo.write(".git/config", "");
  // Written so that the src directory exists.
  repo.write("src/.keep", "");
  // Starting below the root makes the search walk upwards; the line must name the root, not src.
  t.h.cwd = repo.file("src");
  auto r = t.h.run({"doctor"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find(line("✓", "repo_project", format("git 仓库 %s（本机按目录解析项目）", repo.path()))),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(line("!", "skills", "当前仓库未同步 tovi 技能（运行 tovi sync 同步）")), std::string::npos);

  // The work tree is found from real files on disk, but the skill marker is looked up in h.files,
  // so adding its path is enough to make it present.
  t.h.files.insert(repo.path() + "/.claude/skills/tovi/.tovi-managed");
  r = t.h.run({"doctor"});
  EXPECT_NE(r.out.find(line("✓", "skills", "当前仓库已同步 tovi 技能目录")), std::string::npos) << r.out;
}

TEST(Doctor, StopsEndTheReportWithTheirCode) {
  struct row {
    std::string label;
    reply who;
    int code;
    std::string last;
  };
  // Here a whoami error ends the report, in contrast to the 426 on capabilities. A frozen broker
  // gives code 4 and a plain refusal 1.
  const row rows[] = {
      {"frozen error", reply::error(423, "frozen", ""), 4, line("✗", "whoami", "broker 已冻结，暂不下发凭证")},
      {"refused", reply::error(403, "forbidden", "不认识"), 1, line("✗", "whoami", "不认识")},
      {"broken", reply::json("[1,"), 1, ""},
  };
  for (const auto& w : rows) {
    socketDoctor t;
    t.b.on("GET", "/v1/whoami", w.who);
    auto r = t.h.run({"doctor"});
    EXPECT_EQ(r.code, w.code) << w.label;
    EXPECT_EQ(r.err, "") << w.label << ": nothing is added to the report";
    // The truncated JSON row leaves this empty because the parser's wording is not pinned; its
    // exit code and the missing later checks are still tested.
    if (!w.last.empty()) {
      // Matching at the end, not just anywhere, shows that no further check was printed after the
      // failing one.
      EXPECT_TRUE(r.out.ends_with(w.last)) << w.label << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("repo_project"), std::string::npos) << w.label;
  }

  // Nothing to reach: one line, exit 3, and the JSON form says not ok.
  testing::harness h;
  // This harness is given no broker, so transport fails and is the only entry in the list.
  h.realFiles = false;
  auto r = h.run({"doctor", "--json"});
  EXPECT_EQ(r.code, 3);
  const auto doc = apiwire::json::parse(r.out);
  EXPECT_FALSE(doc["ok"].get<bool>());
  ASSERT_EQ(doc["checks"].size(), 1u);
  EXPECT_EQ(doc["checks"][0]["name"], "transport");
  EXPECT_EQ(doc["checks"][0]["status"], "fail");
  r = h.run({"doctor"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.out.starts_with(header() + "  [✗] transport      连不上 broker：")) << r.out;

  // A socket nobody listens on: the capabilities request stops the report.
  h.env["TOVI_SOCKET"] = h.home().file("nobody.sock");
  // Naming a socket is enough to pass transport; the missing listener shows only at the first
  // request. That is why the failure sits on the capabilities line, with the same code 3.
  r = h.run({"doctor"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.out.find("  [✗] capabilities   连不上 broker（"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("whoami"), std::string::npos);
}

TEST(Doctor, Arguments) {
  testing::harness h;
  // Help wins even after another option and gives code 0.
  auto r = h.run({"doctor", "--json", "-h"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.starts_with("用法：tovi doctor [--json]\n")) << r.out;
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  // The doctor does not treat "--" as the end of the options: it is itself refused, so the "-h"
  // after it does not bring up the help.
  const row rows[] = {
      {{"doctor", "--", "-h"}, "tovi: 不认识的选项 \"--\"\n"},
      {{"doctor", "now"}, "tovi: doctor 不接受参数 \"now\"\n"},
      {{"doctor", "--project", "x"}, "tovi: 不认识的选项 \"--project\"\n"},
  };
  for (const auto& w : rows) {
    r = h.run(w.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.starts_with(w.err)) << r.err;
  }
}

// The machine of enrolledMachine with its certificate 200 days from now.
struct remoteDoctor : testing::enrolledMachine {
  testing::tempDir cwd;
  remoteDoctor() {
    // The constructor of enrolledMachine has already run, so its broker and harness exist when
    // these replies are added. The working directory lies outside any work tree, and a test that
    // wants a project replaces it.
    b.on("GET", "/v1/capabilities", reply::json(std::string(kCaps)));
    b.on("GET", "/v1/whoami", reply::json(R"({"identity":"host:host-1","kind":"host","frozen":false})"));
    h.cwd = cwd.path();
  }
};

TEST(Doctor, RemoteModeReportsEveryCheck) {
  remoteDoctor t;
  const std::string dir = t.h.env["TOVI_CONFIG_DIR"];
  // The certificate is loaded only to learn its end date, so that the clock can be set relative to
  // it.
  auto files = broker::loadRemote(dir);
  ASSERT_TRUE(files);
  // 24 * 99 + 19 hours is 99 days and 19 hours. The report must say 99, so part of a day is
  // dropped, not rounded up.
  t.h.clock = files->cert.notAfter - hours(24 * 99 + 19);
  auto r = t.h.run({"doctor"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            header() + line("✓", "transport", format("远程 mTLS（配置目录 %s）", dir)) +
                line("✓", "certificate", format("客户端证书有效，剩余 99 天（主机 host-1，目标 %s）", t.b.url())) +
                line("✓", "capabilities", "broker 3.1.0（协议 v2，最低客户端 2.0.0，特性 sync,pay）") +
                line("✓", "whoami", "身份 host:host-1（host），状态正常") +
                line("-", "repo_project", "当前目录不在 git 仓库中") +
                line("!", "ssh", "未找到 ~/.ssh/config（可运行 tovi ssh-config 生成 SSH 别名配置）") +
                line("-", "skills", "已通过 TOVI_NO_SKILL_UPDATE=1 禁用自动技能更新"));
  EXPECT_EQ(t.b.peerCertificates().back(), t.clientCert.certPEM) << "the checks went over mutual TLS";
}

TEST(Doctor, RemoteCertificateDays) {
  struct row {
    std::string label;
    std::chrono::system_clock::duration left;
    std::string mark, detail;
  };
  // The limit is exactly 30 days: 720 hours still counts as valid, while 719 hours is 29 whole
  // days and becomes a warning. 23 hours gives 0 days but is not yet expired; only a clock past
  // the end date makes it a failure.
  const row rows[] = {
      {"thirty days", hours(720), "✓", "客户端证书有效，剩余 30 天"},
      {"just under", hours(719), "!", "客户端证书剩余 29 天（将自动续期，过期于 "},
      {"under a day", hours(23), "!", "客户端证书剩余 0 天（将自动续期，过期于 "},
      {"expired", -hours(1), "✗", "客户端证书已过期（过期于 "},
  };
  for (const auto& w : rows) {
    remoteDoctor m;
    auto files = broker::loadRemote(m.h.env["TOVI_CONFIG_DIR"]);
    ASSERT_TRUE(files);
    m.h.clock = files->cert.notAfter - w.left;
    // Renewal is refused, so the certificate each row describes stays the one in use, and the
    // refusal must not affect the exit code.
    m.b.on("POST", "/v1/remote/renew", reply::error(409, "conflict", ""));
    auto r = m.h.run({"doctor"});
    // Formatted by hand because line() adds a newline, while the detail here is only a beginning:
    // the expiry date follows it.
    EXPECT_NE(r.out.find(format("  [%s] %-14s %s", w.mark, "certificate", w.detail)), std::string::npos)
        << w.label << "\n"
        << r.out;
    EXPECT_EQ(r.code, w.mark == "✗" ? 1 : 0) << w.label << r.err;
  }
}

TEST(Doctor, RemoteModeProjectSSHAndSkills) {
  remoteDoctor t;
  testing::tempDir repo;
  repo.write(".git/HEAD", "ref: refs/heads/main\n");
  repo.write(".git/config", "[remote \"origin\"]\n\turl = https://git.example/acme/shop.git\n");
  t.h.cwd = repo.path();
  // The project comes from the broker's answer to the remotes of the work tree, unlike socket
  // mode, which reports only the directory.
  t.b.on("POST", "/v1/project/resolve",
         reply::json(R"({"matches":[{"project":"shop","remote":"git.example/acme/shop"}]})"));
  // The ssh check tells a configured file from a foreign one by its content; the rewrite further
  // down drops the second line and turns the result into a warning.
  t.h.home().write(".ssh/config", "Host *\n# managed by tovi ssh-config\n");
  // While this variable is set the skills line only says that updates are disabled. Removing it
  // makes the check look at the home directory, where nothing is installed yet.
  t.h.env.erase("TOVI_NO_SKILL_UPDATE");
  auto r = t.h.run({"doctor"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(line("✓", "repo_project", format("仓库 %s 匹配项目 shop", repo.path()))), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(line("✓", "ssh", "~/.ssh/config 已配置 tovi SSH 片段")), std::string::npos);
  EXPECT_NE(r.out.find(line("!", "skills", "用户技能尚未更新到当前版本（运行 tovi update 或任意命令触发更新）")),
            std::string::npos);

  // Once the home copy is written, its stamp is current.
  auto installed = t.h.run({"install-skills"});
  ASSERT_EQ(installed.code, 0) << installed.err;
  r = t.h.run({"doctor"});
  EXPECT_NE(r.out.find(line("✓", "skills", "员工版用户技能与当前版本一致（含 references/）")), std::string::npos)
      << r.out;

  // The later reply replaces the earlier one. Two matches are not resolved by taking the first:
  // both names are listed and the user is asked to choose.
  t.b.on("POST", "/v1/project/resolve",
         reply::json(R"({"matches":[{"project":"shop","remote":"a"},{"project":"mall","remote":"b"}]})"));
  t.h.home().write(".ssh/config", "Host *\n");
  r = t.h.run({"doctor"});
  EXPECT_NE(r.out.find(line("!", "repo_project", "这个仓库的远程地址对应多个项目：shop、mall；用 --project 指定")),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(line("!", "ssh", "~/.ssh/config 未包含 tovi 配置（可运行 tovi ssh-config 接入）")),
            std::string::npos);

  t.b.on("POST", "/v1/project/resolve", reply::json(R"({"matches":[]})"));
  // Without HOME, both checks that look there are skipped with "-" instead of failing. Remote mode
  // carries on, since its configuration directory is named by TOVI_CONFIG_DIR.
  t.h.env.erase("HOME");
  r = t.h.run({"doctor"});
  EXPECT_NE(r.out.find(line("!", "repo_project",
                            format("仓库 %s 未匹配到已登记项目（可用 --project 或 TOVI_PROJECT）", repo.path()))),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(line("-", "ssh", "未找到主目录，跳过 ~/.ssh/config 检查")), std::string::npos);
  EXPECT_NE(r.out.find(line("-", "skills", "未找到主目录，跳过用户技能检查")), std::string::npos);
}

}  // namespace
}  // namespace tovi::cli
