// ssh and ssh-renew on an enrolled machine: a certificate from the test
// broker (over mutual TLS) signed by a test CA, and a stand-in ssh on PATH
// that records its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "apiwire/json.h"
#include "base/format.h"
#include "ops/request.h"
#include "platform/private_files.h"
#include "support/binary.h"
#include "support/broker.h"
#include "support/enrolment.h"
#include "support/harness.h"
#include "support/sshkeygen.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::cli {
namespace {

using testing::reply;
using strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Runs ssh, ssh-renew and ssh-config against the test broker and checks exit codes, messages,
// recorded requests and the files left in the config directory. The sshMachine fixture joins the
// parts: it puts a script named ssh first on PATH and answers certificate requests by signing the
// posted public key with the test CA. Tests bend that answer through the change hook, or register
// another reply for the same route, before they run a command. They then read back the script's
// argument file, the request bodies and the stored certificate. The last test starts the built
// program as separate processes on the same fixture.
constexpr std::string_view kUsage = "ssh 的格式是 tovi ssh <机器> [--project 项目] [ssh 的参数...]";

// The reply the broker gives; a test may change it before it goes.
struct certAnswer {
  std::string certificate;
  std::string user = "ubuntu";
  std::string address = "10.0.0.5";
  std::string project;
  std::string machine;
};

// The broker handler captures this, so an instance has to stay where it was built. Tests build a
// new one for each independent case, which starts with no requests and no recorded arguments.
struct sshMachine : testing::enrolledMachine {
  testing::tempDir bin;
  testing::sshCA sshca;
  std::string dir;
  // Runs inside issue() after the answer is filled in and before it is serialised. The default
  // does nothing, so issue() can call it without testing for an empty function.
  std::function<void(certAnswer&)> change = [](certAnswer&) {};

  // sshExit becomes the exit status of the script, so a test can tell ssh's own status from one
  // chosen by tovi.
  explicit sshMachine(int sshExit = 0) {
    dir = h.env["TOVI_CONFIG_DIR"];
    // The script writes one argument per line, and its redirection truncates, so the file
    // describes the latest run. The doubled percent sign survives format as one, giving the shell
    // printf '%s\n'. An argument with a line feed in it would read back as two.
    const std::string stub =
        bin.write("ssh", format("#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s'\nexit %d\n", bin.file("args"), sshExit));
    // Without the execute bit the script could not be started as a command from PATH.
    fs::permissions(stub, fs::perms::owner_all);
    // The script's directory comes first, so it wins over a real ssh in /usr/bin.
    h.env["PATH"] = bin.path() + ":/usr/bin:/bin";
    b.on("POST", "/v1/ssh/cert", [this](const testing::recordedRequest& r) { return issue(r); });
  }

  // Also called directly by a test that registers its own handler and passes later requests on. An
  // exception, such as a body that is not JSON or lacks public_key, turns into a 500 carrying its
  // text, so the command under test fails with a readable reason.
  reply issue(const testing::recordedRequest& r) {
    try {
      const auto body = apiwire::json::parse(r.body);
      certAnswer a;
      a.certificate = sshca.sign(body.at("public_key").get<std::string>());
      // A request without a project is answered for shop, which is why a plain "ssh web-1" gets a
      // certificate. The machine has no such default: at() throws when it is absent.
      a.project = body.value("project", "shop");
      a.machine = body.at("machine").get<std::string>();
      change(a);
      return reply::json(apiwire::json{
          {"certificate", a.certificate},
          {"user", a.user},
          {"address", a.address},
          {"project", a.project},
          {"machine",
           a.machine}}.dump());
    } catch (const std::exception& e) {
      return reply::error(500, "test", e.what());
    }
  }

  // If ssh never ran there is no file, the stream fails to open and the result is empty. Tests use
  // that to show ssh was not started.
  strings sshArgs() const {
    strings out;
    std::ifstream f(bin.file("args"));
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
  }
  // Builds the path without checking that it exists: shop and web-1 give
  // ssh_certs/shop/web-1-cert.pub under the config directory.
  std::string certPath(std::string_view project, std::string_view machine) const {
    return dir + "/ssh_certs/" + std::string(project) + "/" + std::string(machine) + "-cert.pub";
  }
  // The index counts requests to all routes in order of arrival, so a resolve call between two
  // certificate requests takes a number too. at() throws when fewer requests came.
  apiwire::json requestBody(std::size_t i) const { return apiwire::json::parse(b.requests().at(i).body); }
};

// lstat looks at a link itself rather than its target, and the mask drops the file type bits. For
// a missing path the zeroed struct yields 0, which fails the comparison with 0600 or 0700.
mode_t modeOf(const std::string& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(SSHLogin, CertificateThenSSHWithTheFixedOptions) {
  sshMachine m;
  auto r = m.h.run({"ssh", "web-1", "--project", "shop", "-L", "8080:localhost:80"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  const std::string key = m.dir + "/ssh_key";
  const std::string cert = m.certPath("shop", "web-1");
  // The fixed options come first, then the destination, then the user's own arguments in their
  // order. --project is consumed by tovi and does not reach ssh.
  EXPECT_EQ(m.sshArgs(), (strings{"-i", key, "-o", "CertificateFile=" + cert, "-o", "IdentitiesOnly=yes", "-o",
                                  "IdentityAgent=none", "-o", "StrictHostKeyChecking=accept-new", "-o",
                                  "ForwardAgent=no", "ubuntu@10.0.0.5", "-L", "8080:localhost:80"}));

  ASSERT_EQ(m.b.requests().size(), 1u);
  const auto req = m.b.requests()[0];
  // A project given on the command line travels in the body alone; the retry after an ambiguous
  // name is expected to send the header as well.
  EXPECT_FALSE(req.hasHeader("X-Tovi-Project"));
  const auto body = m.requestBody(0);
  // Comparing the whole dump also rules out extra members. The key is generated during the run, so
  // it is taken from the body here and checked against the key file below.
  EXPECT_EQ(body.dump(),
            apiwire::json(
                {{"project", "shop"}, {"machine", "web-1"}, {"public_key", body.at("public_key").get<std::string>()}})
                .dump());

  // The key file is what ssh-keygen reads back as the posted key.
  auto pub = testing::sshKeygen({"-y", "-f", key});
  // The trailing tovi is the comment kept in the private key file; the posted key goes without it.
  EXPECT_EQ(pub.out, body.at("public_key").get<std::string>() + " tovi\n");
  // ssh refuses a private key that other users can read, so a wider mode would break the login.
  EXPECT_EQ(modeOf(key), 0600u);
  EXPECT_EQ(modeOf(cert), 0600u);
  EXPECT_EQ(modeOf(m.dir + "/ssh_certs"), 0700u);
  EXPECT_EQ(modeOf(m.dir + "/ssh_certs/shop"), 0700u);
  auto stored = platform::readFile(cert);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->ends_with("\n"));
  EXPECT_EQ(testing::words(*stored).at(0), "ssh-ed25519-cert-v01@openssh.com");

  // The next login uses the same key.
  ASSERT_EQ(m.h.run({"ssh", "--project", "shop", "web-1"}).code, 0);
  // This run also puts --project before the machine name, so both orders are accepted.
  EXPECT_EQ(m.requestBody(1).at("public_key"), body.at("public_key"));
}

TEST(SSHLogin, ExitStatusOfSSHPassesThrough) {
  sshMachine m(3);
  auto r = m.h.run({"ssh", "web-1"});
  EXPECT_EQ(r.code, 3);
  // A non-zero status from ssh is its own affair: tovi adds no message to it.
  EXPECT_EQ(r.err, "");
}

TEST(SSHLogin, IPv6AddressWithoutBrackets) {
  sshMachine m;
  m.change = [](certAnswer& a) { a.address = "fd00::5"; };
  ASSERT_EQ(m.h.run({"ssh", "web-1"}).code, 0);
  // The destination sits at index 12: -i and the key take two places and the five -o pairs take
  // ten.
  EXPECT_EQ(m.sshArgs().at(12), "ubuntu@fd00::5");
}

TEST(SSHLogin, RefusalsBeforeAnythingIsSent) {
  sshMachine m;
  // Each err is the start of the expected message. "--project" lacks a value, while "--project="
  // has an empty one and is refused as a bad name.
  const struct {
    strings args;
    std::string err;
  } cases[] = {
      {{"ssh", "-v", "web-1"}, format("tovi: \"-v\" 不是机器名；%s，ssh 自己的选项要写在机器名后面\n", kUsage)},
      {{"ssh"}, format("tovi: 缺少机器名；%s\n", kUsage)},
      {{"ssh", "--project"}, "tovi: 选项 --project 需要一个值\n"},
      {{"ssh", "--project=", "web-1"}, "tovi: --project 的项目名 \"\" 不合法，"},
      {{"ssh-renew", "shop"}, "tovi: ssh-renew 的格式是 tovi ssh-renew <项目> <机器>\n"},
      {{"ssh-renew", "shop", "Web"}, "tovi: ssh-renew 的格式是 tovi ssh-renew <项目> <机器>\n"},
  };
  for (const auto& c : cases) {
    auto r = m.h.run(c.args);
    EXPECT_EQ(r.code, 2) << c.args.size();
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_GT(r.err.size(), c.err.size()) << "the usage text follows: " << r.err;
  }
  // All cases share one machine, so a request sent by any of them would show here.
  EXPECT_TRUE(m.b.requests().empty());
}

TEST(SSHLogin, LocalDeviceAndMissingSSH) {
  // Declared outside the loop so that the final check covers both commands.
  testing::broker local;
  for (const std::string word : {"ssh", "ssh-renew"}) {
    sshMachine m;
    // Runs after the fixture's constructor, so the harness now points at the local broker instead
    // of the enrolled one.
    local.pointAt(m.h);
    auto r = m.h.run(word == "ssh" ? strings{"ssh", "web-1"} : strings{"ssh-renew", "shop", "web-1"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "tovi: 这台是本机设备，直接用 ssh（ssh-agent 会给证书）\n");
  }
  EXPECT_TRUE(local.requests().empty());

  sshMachine m;
  // With no ssh to be found the command stops before it asks for a certificate, as the empty
  // request list confirms.
  m.h.env["PATH"] = "/nonexistent";
  auto r = m.h.run({"ssh", "web-1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.err,
      "tovi: 找不到 ssh 命令；请先安装 OpenSSH 客户端（Windows 在“设置 > 系统 > 可选功能”里装“OpenSSH 客户端”）\n");
  EXPECT_TRUE(m.b.requests().empty());
}

TEST(SSHLogin, AnswersThatDoNotCheckOutAreRefusedAndStoreNothing) {
  const std::string userOrAddress = "tovi: broker 返回的登录用户或地址不对，已中止\n";
  const std::string otherMachine = "tovi: broker 返回的机器和请求的不一致，已中止\n";
  const std::string badCert = "tovi: broker 返回的证书不对：不是 ssh 证书，或者不是这把钥匙的，已中止\n";
  // An empty err marks the accepted answer. The user "-oProxyCommand=x" would make the destination
  // begin with a dash, which ssh reads as an option. The bracketed address is refused although the
  // bare fd00::5 is accepted elsewhere, and Web-1 differs from the request by case alone.
  const struct {
    std::string name;
    std::function<void(certAnswer&, const testing::sshCA&)> change;
    std::string err;
  } cases[] = {
      {"user", [](certAnswer& a, auto&) { a.user = "-oProxyCommand=x"; }, userOrAddress},
      {"address", [](certAnswer& a, auto&) { a.address = "[::1]"; }, userOrAddress},
      {"machine case", [](certAnswer& a, auto&) { a.machine = "Web-1"; }, otherMachine},
      {"project", [](certAnswer& a, auto&) { a.project = "blog"; }, otherMachine},
      {"other key", [](certAnswer& a, const testing::sshCA& ca) { a.certificate = ca.sign(ca.otherKey()); }, badCert},
      {"second line", [](certAnswer& a, auto&) { a.certificate += "\n" + a.certificate; }, badCert},
      {"comment is fine", [](certAnswer& a, auto&) { a.certificate += " note"; }, ""},
  };
  for (const auto& c : cases) {
    sshMachine m;
    const std::string cert = m.certPath("shop", "web-1");
    // ssh-renew stores a good certificate without starting ssh, so the script's argument file is
    // still absent when the bad answer comes.
    ASSERT_TRUE(m.h.run({"ssh-renew", "shop", "web-1"}).code == 0);
    const std::string before = *platform::readFile(cert);
    // Set after the first renewal, which must succeed with an unchanged answer. The references
    // stay valid because c and m outlive the command run below.
    m.change = [&](certAnswer& a) { c.change(a, m.sshca); };
    auto r = m.h.run({"ssh", "web-1", "--project", "shop"});
    EXPECT_EQ(r.err, c.err) << c.name;
    if (c.err.empty()) {
      EXPECT_EQ(r.code, 0);
      EXPECT_NE(*platform::readFile(cert), before);
    } else {
      EXPECT_EQ(r.code, 1) << c.name;
      // The earlier certificate must survive byte for byte: the answer is checked before the file
      // is touched.
      EXPECT_EQ(*platform::readFile(cert), before) << c.name;
      EXPECT_FALSE(fs::exists(m.bin.file("args"))) << c.name;
    }
  }
}

TEST(SSHLogin, RefusedIssueRemovesTheRequestedCertificate) {
  // status is the broker's answer and code the exit status expected: 403 ends with 1, 404 with 5
  // and 423 with 4.
  const struct {
    int status;
    int code;
  } cases[] = {{403, 1}, {404, 5}, {423, 4}};
  for (const auto& c : cases) {
    sshMachine m;
    ASSERT_EQ(m.h.run({"ssh-renew", "shop", "web-1"}).code, 0);
    // Takes the place of the signing handler once a certificate is stored, so there is something
    // to remove.
    m.b.on("POST", "/v1/ssh/cert", reply::error(c.status, "", "不行"));
    auto r = m.h.run({"ssh", "web-1", "--project", "shop"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, "tovi: 不行\n");
    EXPECT_FALSE(fs::exists(m.certPath("shop", "web-1"))) << c.status;
  }
  // Without a requested project nothing is removed.
  sshMachine m;
  ASSERT_EQ(m.h.run({"ssh-renew", "shop", "web-1"}).code, 0);
  m.b.on("POST", "/v1/ssh/cert", reply::error(403, "", "不行"));
  EXPECT_EQ(m.h.run({"ssh", "web-1"}).code, 1);
  EXPECT_TRUE(fs::exists(m.certPath("shop", "web-1")));
  // Another failure keeps it too.
  m.b.on("POST", "/v1/ssh/cert", reply::error(500, "", "坏了"));
  // This request names its project, so it is the status that decides: 403, 404 and 423 remove the
  // certificate, 500 does not.
  EXPECT_EQ(m.h.run({"ssh-renew", "shop", "web-1"}).code, 1);
  EXPECT_TRUE(fs::exists(m.certPath("shop", "web-1")));
}

// Expects three requests in order: a certificate request without a project, a lookup of the
// repository's remote, and the certificate request again with the project found.
TEST(SSHLogin, MachineInSeveralProjectsIsRetriedWithTheRepositorysProject) {
  sshMachine m;
  testing::tempDir repo;
  repo.write(".git/HEAD", "ref: refs/heads/main\n");
  // The origin URL without its scheme and .git ending is the remote named in the resolve answer
  // below.
  repo.write(".git/config", "[remote \"origin\"]\n\turl = https://git.example/acme/shop.git\n");
  m.h.cwd = repo.path();
  m.b.on("POST", "/v1/project/resolve",
         reply::json(R"({"matches":[{"project":"shop","remote":"git.example/acme/shop"}]})"));
  bool first = true;
  m.b.on("POST", "/v1/ssh/cert", [&](const testing::recordedRequest& r) {
    // exchange returns the old value and stores false, so the first request is refused and later
    // ones go on to issue().
    if (std::exchange(first, false)) return reply::error(400, "", "web-1 这个名字在多个项目里，请指定项目");
    return m.issue(r);
  });
  auto r = m.h.run({"ssh", "web-1"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto reqs = m.b.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_FALSE(m.requestBody(0).contains("project"));
  EXPECT_EQ(reqs[1].path(), "/v1/project/resolve");
  EXPECT_EQ(m.requestBody(2).at("project"), "shop");
  // The retry carries the project in the header as well as in the body.
  EXPECT_EQ(reqs[2].header("X-Tovi-Project"), "shop");
  EXPECT_TRUE(fs::exists(m.certPath("shop", "web-1")));

  // With TOVI_PROJECT set there is no retry: the broker's answer stands.
  sshMachine n;
  n.h.env["TOVI_PROJECT"] = "blog";
  n.b.on("POST", "/v1/ssh/cert", reply::error(400, "", "web-1 这个名字在多个项目里"));
  auto again = n.h.run({"ssh", "web-1"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "tovi: web-1 这个名字在多个项目里\n");
  EXPECT_EQ(n.b.requests().size(), 1u);
}

TEST(SSHLogin, RenewIsSilentAndUnusableKeysAreNamed) {
  sshMachine m;
  auto r = m.h.run({"ssh-renew", "shop", "web-1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(fs::exists(m.certPath("shop", "web-1")));
  EXPECT_TRUE(m.sshArgs().empty());  // ssh itself is not run

  // The temporary stream closes at the end of this statement, so the bad key is on disk before the
  // next command reads it.
  std::ofstream(m.dir + "/ssh_key", std::ios::trunc) << "garbage";
  auto broken = m.h.run({"ssh-renew", "shop", "web-1"});
  EXPECT_EQ(broken.code, 1);
  EXPECT_EQ(broken.err, format("tovi: ssh 私钥 %s/ssh_key 无法使用（不是 OpenSSH 格式的私钥）；如果不要这把钥匙了，"
                               "删掉这个文件，tovi 会重新生成一把\n",
                               m.dir));
}

// Builds the broker's record of a machine.list request. An empty result leaves the member out,
// whereas the text "null" gives a member that is null; the tests expect the first to fail and the
// second to count as no machines. Other text must be valid JSON or parse throws.
std::string machineRequest(std::string_view id, std::string_view status, std::string_view result,
                           std::string_view error = "") {
  apiwire::json r = {{"id", id}, {"op", "machine.list"}, {"status", status}, {"error", error}};
  if (!result.empty()) r["result"] = apiwire::json::parse(result);
  return r.dump();
}

// The first machine can be logged in to. The second has neither user nor address, so it should be
// skipped with a note.
constexpr std::string_view kTwoMachines =
    R"([{"project":"shop","name":"web","address":"10.0.0.5","user":"ubuntu","adopted":false,"ssh":"ssh x"},
        {"project":"blog","name":"db","address":"","user":"","adopted":true,"ssh":""}])";

TEST(SSHConfigCommand, FragmentOnStandardOutputNotesOnStandardError) {
  sshMachine m;
  m.h.env["TOVI_PROJECT"] = "other";  // not consulted without --project
  m.b.on("POST", "/v1/ops/machine.list", reply::json(machineRequest("r1", "succeeded", kTwoMachines)));
  auto r = m.h.run({"ssh-config"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "tovi: 跳过 blog/db：还没有登录用户或地址\n");
  EXPECT_TRUE(r.out.starts_with("# 由 tovi ssh-config 生成。"));
  // The alias is made of tovi, the project and the machine, and CertificateFile is the same path
  // that ssh-renew writes for that pair.
  EXPECT_NE(r.out.find("\nHost tovi-shop-web\n  HostName 10.0.0.5\n  User ubuntu\n  IdentityFile " + m.dir +
                       "/ssh_key\n  CertificateFile " + m.certPath("shop", "web") + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" ssh-renew shop web\"\n"), std::string::npos);
  // The closing "Host *" ends the last machine's block, so settings that follow the fragment in an
  // ssh configuration are not confined to that machine.
  EXPECT_TRUE(r.out.ends_with("  StrictHostKeyChecking accept-new\n\nHost *\n"));
  ASSERT_EQ(m.b.requests().size(), 1u);
  EXPECT_EQ(m.b.requests()[0].body, "{}");
  EXPECT_FALSE(fs::exists(m.dir + "/ssh_key"));  // nothing is written

  auto limited = m.h.run({"ssh-config", "--project", "shop"});
  ASSERT_EQ(limited.code, 0);
  EXPECT_EQ(m.b.requests().at(1).body, R"({"project":"shop"})");
}

TEST(SSHConfigCommand, WaitsForAnOpenRequest) {
  sshMachine m;
  m.b.on("POST", "/v1/ops/machine.list", reply::json(machineRequest("r7", "pending", "")));
  // The pending answer makes the command ask for r7 by its id; the null result then passes as an
  // empty list.
  m.b.on("GET", "/v1/requests/r7", reply::json(machineRequest("r7", "succeeded", "null")));
  auto r = m.h.run({"ssh-config"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "tovi: 没有能登录的机器，只输出了说明\n");
  EXPECT_EQ(std::ranges::count(r.out, '\n'), 4);
  EXPECT_EQ(m.b.requests().at(1).target, "/v1/requests/r7?wait=25");
}

TEST(SSHConfigCommand, Failures) {
  // An empty answer means no reply is registered, for cases that must stop at the command line.
  // err is a prefix, since some messages go on with details.
  const struct {
    std::string name;
    strings args;
    std::string answer;
    int code;
    std::string err;
  } cases[] = {
      {"positional", {"ssh-config", "x"}, "", 2, "tovi: ssh-config 不接受参数 \"x\"\n"},
      {"option", {"ssh-config", "--json"}, "", 2, "tovi: 不认识的选项 \"--json\"\n"},
      {"bad project", {"ssh-config", "--project", "Shop"}, "", 2, "tovi: --project 的项目名 \"Shop\" 不合法"},
      {"denied",
       {"ssh-config"},
       machineRequest("r1", "denied", "", "不给"),
       1,
       "tovi: 请求 r1 没有成功（" + ops::statusText("denied") + "）：不给\n"},
      {"failed without error",
       {"ssh-config"},
       machineRequest("r1", "failed", ""),
       1,
       "tovi: 请求 r1 没有成功（" + ops::statusText("failed") + "）\n"},
      {"not a list", {"ssh-config"}, machineRequest("r1", "succeeded", "{}"), 1, "tovi: broker 返回的结果无法解析："},
      {"no result", {"ssh-config"}, machineRequest("r1", "succeeded", ""), 1, "tovi: broker 返回的结果无法解析："},
      {"bad machine",
       {"ssh-config"},
       machineRequest("r1", "succeeded", R"([{"project":"shop","name":"web","address":"x y","user":"u"}])"),
       1,
       "tovi: broker 返回的机器 shop/web 的名字、登录用户或地址不对，没有生成配置\n"},
  };
  for (const auto& c : cases) {
    sshMachine m;
    if (!c.answer.empty()) m.b.on("POST", "/v1/ops/machine.list", reply::json(c.answer));
    auto r = m.h.run(c.args);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.name << ": " << r.err;
    // One bad machine or an unreadable result yields no partial configuration on standard output.
    EXPECT_EQ(r.out, "") << c.name;
    if (c.code == 2) {
      EXPECT_TRUE(m.b.requests().empty()) << c.name;
    }
  }

  testing::broker local;
  sshMachine m;
  local.pointAt(m.h);
  auto r = m.h.run({"ssh-config"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "tovi: 这台是本机设备，直接用 ssh（ssh-agent 会给证书）\n");
}

// Two processes find no key at the same moment. Whichever creates it, both must post the same one,
// and it must be the one left on disk.
TEST(SSHBinary, ConcurrentFirstRenewalsShareOneKeyThenSSHRuns) {
  sshMachine m;
  testing::binaryRun run{.args = {"ssh-renew", "shop", "web-1"}, .env = {m.h.env.begin(), m.h.env.end()}};
  testing::runResult first, second;
  // Each thread writes its own result, which is read after the joins; run stays unchanged until
  // then.
  std::thread t1([&] { first = testing::runBinary(run); });
  std::thread t2([&] { second = testing::runBinary(run); });
  t1.join();
  t2.join();
  ASSERT_EQ(first.code, 0) << first.err;
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(first.out + first.err + second.out + second.err, "");
  ASSERT_EQ(m.b.requests().size(), 2u);
  EXPECT_EQ(m.requestBody(0).at("public_key"), m.requestBody(1).at("public_key"));
  std::size_t entries = 0;
  // Adds 1 for each name starting with ".ssh_key"; the real key has no leading dot and is not
  // counted.
  for (const auto& e : fs::directory_iterator(m.dir)) entries += e.path().filename().string().starts_with(".ssh_key");
  EXPECT_EQ(entries, 0u);  // no temporary key file left
  EXPECT_EQ(testing::sshKeygen({"-y", "-f", m.dir + "/ssh_key"}).out,
            m.requestBody(0).at("public_key").get<std::string>() + " tovi\n");

  run.args = {"ssh", "web-1", "--project", "shop", "uptime"};
  auto login = testing::runBinary(run);
  ASSERT_EQ(login.code, 0) << login.err;
  const strings args = m.sshArgs();
  // Twelve fixed arguments, the destination and the remote command make 14.
  ASSERT_EQ(args.size(), 14u);
  EXPECT_EQ(args[12], "ubuntu@10.0.0.5");
  EXPECT_EQ(args[13], "uptime");
}

}  // namespace
}  // namespace tovi::cli
