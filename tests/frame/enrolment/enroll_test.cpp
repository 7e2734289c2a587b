// tovi enroll against a TLS test broker: the pinned CA decides whether any
// byte is sent, the issued identity lands in the configuration directory and
// the next command reaches the broker over mutual TLS with it.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "apiwire/json.h"
#include "base/base64.h"
#include "base/format.h"
#include "broker/enrolment.h"
#include "support/broker.h"
#include "support/harness.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::cli {
namespace {

using namespace tovi::broker;

using testing::inDays;
using testing::issued;
using testing::recordedRequest;
using testing::reply;
using testing::runResult;
using testing::testCA;
using testing::tlsBroker;

std::string pinOf(const std::string& certPEM) {
  auto c = parseCert(certPEM);
  EXPECT_TRUE(c) << c.error();
  return c ? fingerprint(c->get()) : std::string();
}

// The server's certificate followed by the CA that issued it.
issued chainedServer(const testCA& ca) {
  issued s = ca.server({"broker.test"}, {"127.0.0.1"});
  s.certPEM += ca.certPEM();
  return s;
}

// A broker that enrols: it signs the request's key with its CA and names the
// machine replyHost. It also asks every later connection for a client
// certificate from that CA.
struct enrolBroker {
  testCA ca{"tovi enrol CA"};
  tlsBroker b{
      testing::tlsBrokerOptions{.server = chainedServer(ca), .clientCA = ca.certPEM(), .clientCertOptional = true}};
  std::string replyHost = "host-7";
  std::string caReply = ca.certPEM();
  testing::harness h;
  std::string dir = h.env["TOVI_CONFIG_DIR"];

  enrolBroker() {
    h.clock = std::chrono::system_clock::now();  // the certificates are checked against it
    b.on("POST", "/v1/remote/enroll", [this](const recordedRequest& req) {
      const auto body = apiwire::json::parse(req.body, nullptr, false);
      const auto csr = base64Decode(body.value("csr", std::string()));
      if (!csr) return reply::error(400, "bad_request", "csr");
      const std::string cert = ca.signRequest(*csr, inDays(365));
      return reply::json(
          format(R"({"host":%q,"cert_pem":%q,"ca_pem":%q})", replyHost, base64Encode(cert), base64Encode(caReply)));
    });
    b.on("GET", "/v1/whoami", reply::json(R"({"identity":"host:host-7","kind":"host","frozen":false})"));
  }

  std::string pin() const { return pinOf(ca.certPEM()); }
  runResult enrol(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"enroll"};
    args.insert(args.end(), extra.begin(), extra.end());
    for (auto s : {b.url(), std::string("host-1"), std::string("tok-123"), pin()}) args.push_back(s);
    return h.run(args);
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(Enroll, PinnedBrokerEnrolsAndTheNextCommandUsesTheIdentity) {
  enrolBroker t;
  t.h.env.erase("TOVI_NO_SKILL_UPDATE");
  auto r = t.enrol();
  ASSERT_EQ(r.code, 0) << r.err;
  // The built-in skill lands in the home agent directories, for this broker.
  const std::string home = t.h.home().path();
  EXPECT_EQ(r.out, "已接入，主机名 host-7\n已安装员工版技能：" + home + "/.claude/skills/tovi/SKILL.md、" + home +
                       "/.agents/skills/tovi/SKILL.md，新建 agent 会话后生效\n");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(testing::fileText(home + "/.agents/skills/tovi/SKILL.md").find(t.b.url() + "/install"), std::string::npos);

  const auto reqs = t.b.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1/remote/enroll");
  const auto body = apiwire::json::parse(reqs[0].body, nullptr, false);
  EXPECT_EQ(body.value("host", std::string()), "host-1");
  EXPECT_EQ(body.value("token", std::string()), "tok-123");
  const auto subject = testing::inspectRequest(*base64Decode(body.value("csr", std::string())));
  EXPECT_EQ(subject.commonName, "host-1");
  EXPECT_EQ(subject.entries, 1);
  EXPECT_TRUE(subject.signatureValid);
  EXPECT_EQ(t.b.peerCertificates().at(0), "") << "enrolment presents no client certificate";

  // The identity, and the stamp of the skill installed for it (no lock left behind).
  EXPECT_EQ(t.files(), (std::vector<std::string>{"ca.pem", "cert.pem", "key.pem", "remote.json", "skills.json"}));
  // The saved host is the broker's, the URL the address without a slash.
  EXPECT_EQ(testing::fileText(t.dir + "/remote.json"), format(R"({"url":%q,"host":"host-7"})", t.b.url()) + "\n");
  EXPECT_EQ(pinOf(testing::fileText(t.dir + "/ca.pem")), t.pin());
  EXPECT_TRUE(testing::fileText(t.dir + "/key.pem").starts_with("-----BEGIN PRIVATE KEY-----\n"));
  struct stat st{};
  ASSERT_EQ(::stat(t.dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const auto& f : t.files()) {
    ASSERT_EQ(::stat((t.dir + "/" + f).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }

  auto who = t.h.run({"whoami"});
  ASSERT_EQ(who.code, 0) << who.err;
  EXPECT_NE(who.out.find("host:host-7"), std::string::npos) << who.out;
  const auto peers = t.b.peerCertificates();
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[1], testing::fileText(t.dir + "/cert.pem"));
}

TEST(Enroll, AddressWithSlashAndUpperCaseSchemeAndPin) {
  enrolBroker t;
  std::string pin = t.pin();
  for (char& c : pin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string address = t.b.url();
  address.replace(0, 5, "HTTPS");
  auto r = t.h.run({"enroll", address + "/", "host-1", "tok", pin});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing::fileText(t.dir + "/remote.json"), format(R"({"url":%q,"host":"host-7"})", t.b.url()) + "\n");
}

TEST(Enroll, WrongPinSendsNothingAndWritesNothing) {
  enrolBroker t;
  testCA other("someone else");
  auto r = t.h.run({"enroll", t.b.url(), "host-1", "tok", pinOf(other.certPEM())});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tovi: broker 出示的 CA 和接入命令里的指纹不一致，已中止接入：地址或指纹不对，或者连到了别的服务器\n");
  EXPECT_TRUE(t.b.requests().empty());
  EXPECT_TRUE(t.files().empty());
}

TEST(Enroll, ServerCertificateMustMatchTheAddressAndComeFromThePinnedCA) {
  // The CA is sent and pinned, but the server's own certificate names
  // another host: refused before the request.
  testCA ca("tovi enrol CA");
  issued s = ca.server({"elsewhere.test"}, {"10.9.9.9"});
  s.certPEM += ca.certPEM();
  tlsBroker b{testing::tlsBrokerOptions{.server = s}};
  b.on("POST", "/v1/remote/enroll", reply::json("{}"));
  testing::harness h;
  h.clock = std::chrono::system_clock::now();
  auto r = h.run({"enroll", b.url(), "host-1", "tok", pinOf(ca.certPEM())});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("tovi: broker 的证书没有通过验证（x509: ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("），已中止接入\n")) << r.err;
  EXPECT_TRUE(b.requests().empty());

  // The pinned CA is in the chain, but another CA issued the server's own
  // certificate.
  testCA intermediate("intermediate CA");
  issued foreign = intermediate.server({"broker.test"}, {"127.0.0.1"});
  foreign.certPEM += intermediate.certPEM() + ca.certPEM();
  tlsBroker mixed{testing::tlsBrokerOptions{.server = foreign}};
  r = h.run({"enroll", mixed.url(), "host-1", "tok", pinOf(ca.certPEM())});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("tovi: broker 的证书没有通过验证（x509: ")) << r.err;
  EXPECT_TRUE(mixed.requests().empty());

  // A server that sends only its own certificate never passes.
  tlsBroker bare{testing::tlsBrokerOptions{.server = ca.server({"broker.test"}, {"127.0.0.1"})}};
  r = h.run({"enroll", bare.url(), "host-1", "tok", pinOf(ca.certPEM())});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("broker 出示的 CA 和接入命令里的指纹不一致"), std::string::npos) << r.err;
  EXPECT_TRUE(bare.requests().empty());
}

TEST(Enroll, ReplyWithAnotherCAIsRefusedAndNothingIsWritten) {
  struct row {
    std::string label;
    std::string caReply;
  };
  testCA other("another CA");
  const row rows[] = {
      {"another CA", other.certPEM()},
      {"a key block first", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
  };
  for (const auto& w : rows) {
    enrolBroker t;
    t.caReply = w.caReply;
    auto r = t.enrol();
    EXPECT_EQ(r.code, 1) << w.label;
    EXPECT_EQ(r.err, "tovi: broker 返回的 CA 和指纹不一致，已中止接入\n") << w.label;
    EXPECT_TRUE(t.files().empty()) << w.label;
  }
}

TEST(Enroll, ForceRules) {
  enrolBroker t;
  ASSERT_EQ(t.enrol().code, 0);
  const std::string oldCert = testing::fileText(t.dir + "/cert.pem");

  auto again = t.enrol();
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, format("tovi: 这台电脑已经接入过（%s）；要重新接入，加 --force\n", t.dir + "/remote.json"));
  EXPECT_EQ(t.b.requests().size(), 1u) << "the broker is not contacted";

  t.replyHost = "host-8";
  auto forced = t.enrol({"--force"});
  ASSERT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(forced.out, "已接入，主机名 host-8\n没有安装技能文件（设了 TOVI_NO_SKILL_UPDATE=1）\n");
  EXPECT_NE(testing::fileText(t.dir + "/cert.pem"), oldCert);
  EXPECT_NE(testing::fileText(t.dir + "/remote.json").find("host-8"), std::string::npos);
}

TEST(Enroll, TokenFromStandardInputOrFile) {
  enrolBroker t;
  t.h.stdinData = "  tok-stdin\n";
  auto r = t.h.run({"enroll", "--token-file", "-", t.b.url(), "host-1", t.pin()});
  ASSERT_EQ(r.code, 0) << r.err;
  auto body = apiwire::json::parse(t.b.requests().at(0).body, nullptr, false);
  EXPECT_EQ(body.value("token", std::string()), "tok-stdin");

  const std::string file = t.h.home().write("token.txt", "tok-file\n");
  r = t.h.run({"enroll", "--force", "--token-file=" + file, "--", t.b.url(), "host-1", t.pin()});
  ASSERT_EQ(r.code, 0) << r.err;
  body = apiwire::json::parse(t.b.requests().at(1).body, nullptr, false);
  EXPECT_EQ(body.value("token", std::string()), "tok-file");

  // Standard input is cut at 4096 bytes; after "--" a token may begin with "-".
  t.h.stdinData = std::string(5000, 'x');
  r = t.h.run({"enroll", "--force", "--token-file", "-", t.b.url(), "host-1", t.pin()});
  ASSERT_EQ(r.code, 0) << r.err;
  body = apiwire::json::parse(t.b.requests().at(2).body, nullptr, false);
  EXPECT_EQ(body.value("token", std::string()), std::string(4096, 'x'));
  r = t.h.run({"enroll", "--force", "--", t.b.url(), "host-1", "-tok", t.pin()});
  ASSERT_EQ(r.code, 0) << r.err;
  body = apiwire::json::parse(t.b.requests().at(3).body, nullptr, false);
  EXPECT_EQ(body.value("token", std::string()), "-tok");
}

TEST(Enroll, BadArgumentsAreUsageErrorsBeforeAnythingHappens) {
  const std::string pin(64, 'a');
  const std::string four = "enroll 需要四个参数：地址、主机名、token、CA 指纹（照后台给的接入命令复制）";
  const std::string unknown =
      "有一个不认识的选项（enroll 支持 --force、--token-file）；以 - 开头的参数要写在 -- 后面：tovi enroll -- <地址> "
      "<主机名> <token> <CA指纹>";
  const std::string badPin =
      "第四个参数 CA 指纹应该是 64 位十六进制数（照后台给的接入命令复制，顺序是地址、主机名、token、CA 指纹）";
  auto addr = [](std::string_view a) { return format("地址应该是 https://主机[:端口]，而不是 %q", a); };
  struct row {
    std::vector<std::string> args;
    std::string msg;
  };
  const row rows[] = {
      {{"https://b.test", "h", "t"}, four},
      {{"https://b.test", "h", "t", pin, "x"}, four},
      {{"--token-file=", "https://b.test", "h", pin}, four},
      {{"--token-file", "-", "https://b.test", "h", "t", pin},
       "使用 --token-file 时 enroll 需要三个参数：地址、主机名、CA 指纹"},
      {{"https://b.test", "h", "t", pin, "--token-file"}, "--token-file 后面需要文件路径或 -（标准输入）"},
      {{"-x", "https://b.test", "h", "t", pin}, unknown},
      {{"https://b.test", "h", "-", pin}, unknown},
      {{"http://b.test", "h", "t", pin}, addr("http://b.test")},
      {{"https://b.test/x", "h", "t", pin}, addr("https://b.test/x")},
      {{"https://b.test?q=1", "h", "t", pin}, addr("https://b.test?q=1")},
      {{"https://b.test#f", "h", "t", pin}, addr("https://b.test#f")},
      {{"https://u@b.test", "h", "t", pin}, addr("https://u@b.test")},
      {{"https://", "h", "t", pin}, addr("https://")},
      {{"https://b.test", "", "t", pin}, "主机名和 token 不能为空"},
      {{"https://b.test", "h", "", pin}, "主机名和 token 不能为空"},
      {{"https://b.test", "h", "t", std::string(63, 'a')}, badPin},
      {{"https://b.test", "h", "t", std::string(65, 'a')}, badPin},
      {{"https://b.test", "h", "t", std::string(63, 'a') + "g"}, badPin},
  };
  for (const auto& w : rows) {
    testing::harness h;
    std::vector<std::string> args{"enroll"};
    args.insert(args.end(), w.args.begin(), w.args.end());
    auto r = h.run(args);
    const auto label = ::testing::PrintToString(w.args);
    EXPECT_EQ(r.code, 2) << label;
    EXPECT_TRUE(r.err.starts_with("tovi: " + w.msg + "\n")) << label << "\n" << r.err;
    EXPECT_FALSE(std::filesystem::exists(h.env["TOVI_CONFIG_DIR"])) << label;
  }
}

TEST(Enroll, AddressRuleGivesTheBaseAndTheBareHost) {
  struct row {
    std::string address, base, host;
  };
  const row rows[] = {
      {"https://broker.example", "https://broker.example", "broker.example"},
      {"https://Broker.Example:8443/", "https://Broker.Example:8443", "Broker.Example"},
      {"HTTPS://10.0.0.1:443", "https://10.0.0.1:443", "10.0.0.1"},
      {"https://[::1]:8443/", "https://[::1]:8443", "::1"},
  };
  for (const auto& w : rows) {
    auto got = brokerURL(w.address);
    ASSERT_TRUE(got) << w.address << got.error().msg;
    EXPECT_EQ(got->base, w.base) << w.address;
    EXPECT_EQ(got->host, w.host) << w.address;
  }
  for (std::string_view bad : {"https://b.test//", "https://b.test:x", "https://[::1", "https:b.test", "b.test",
                               "ftp://b.test", "https://b .test"}) {
    auto got = brokerURL(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().code, 2) << bad;
  }
}

TEST(Enroll, FingerprintIsTheLowerHexSHA256OfTheDER) {
  testCA ca("fingerprint CA");
  const std::string& pem = ca.certPEM();
  std::string b64;
  std::istringstream in(pem);
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("-----")) b64 += line;
  const auto der = base64Decode(b64);
  ASSERT_TRUE(der);
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(der->data()), der->size(), md);
  std::string want;
  constexpr std::string_view kHex = "0123456789abcdef";
  for (unsigned char b : md) {
    want += kHex[b >> 4];
    want += kHex[b & 15];
  }
  EXPECT_EQ(pinOf(pem), want);
  EXPECT_EQ(want.size(), 64u);

  auto notCert = parseCert("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" + pem);
  ASSERT_FALSE(notCert);
  EXPECT_EQ(notCert.error(), "不是 PEM 证书");
}

// The token is spent by the broker: a configuration directory that cannot
// take the identity is found out before it is sent, and nothing is written.
TEST(Enroll, AConfigDirectoryThatCannotBeWrittenKeepsTheToken) {
  struct row {
    std::string label;
    std::function<std::string(enrolBroker&)> setUp;  // gives TOVI_CONFIG_DIR
  };
  const row rows[] = {
      {"under a file", [](enrolBroker& t) { return t.h.home().write("plain", "") + "/tovi"; }},
      {"a directory at remote.json",
       [](enrolBroker& t) {
         std::filesystem::create_directories(t.dir + "/remote.json/x");
         return t.dir;
       }},
  };
  for (const auto& r : rows) {
    enrolBroker t;
    t.h.env["TOVI_CONFIG_DIR"] = r.setUp(t);
    auto got = t.enrol({"--force"});
    EXPECT_EQ(got.code, 1) << r.label;
    EXPECT_TRUE(got.err.starts_with("tovi: 无法写入 " + t.h.env["TOVI_CONFIG_DIR"])) << got.err;
    EXPECT_TRUE(t.b.requests().empty()) << r.label << ": the token was sent";
  }
}

TEST(Enroll, UnreachableBrokerIsCodeThree) {
  testing::harness h;
  auto r = h.run({"enroll", "https://127.0.0.1:1", "host-1", "tok", std::string(64, 'a')});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.err.starts_with("tovi: 连不上 broker（https://127.0.0.1:1）：")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(h.env["TOVI_CONFIG_DIR"]));
}

// The one-time token never reaches the terminal, whatever ends the enrolment.
TEST(Enroll, TokenNeverReachesOutputOrErrors) {
  const std::string canary = "CANARY-enrol-9d2e";
  enrolBroker t;
  testCA other("someone else");
  const std::string file = t.h.home().write("token.txt", canary + "\n");
  t.b.on("POST", "/v1/remote/enroll", reply::error(403, "forbidden", "token rejected"));
  const std::vector<std::vector<std::string>> runs = {
      {"enroll", t.b.url(), "host-1", canary, t.pin()},
      {"enroll", t.b.url(), "host-1", canary, pinOf(other.certPEM())},
      {"enroll", t.b.url(), "host-1", canary, "not-a-pin"},
      {"enroll", "http://127.0.0.1:1", "host-1", canary, t.pin()},
      {"enroll", "https://127.0.0.1:1", "host-1", canary, t.pin()},
      {"enroll", t.b.url(), "", canary, t.pin()},
      {"enroll", "--bogus", t.b.url(), "host-1", canary, t.pin()},
      {"enroll", "--token-file", file, t.b.url(), "host-1", t.pin()},
      {"enroll", "--token-file", file, t.b.url(), "host-1", "not-a-pin"},
  };
  for (const auto& args : runs) {
    auto r = t.h.run(args);
    EXPECT_NE(r.code, 0) << args[1];
    EXPECT_EQ(r.out.find(canary), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(canary), std::string::npos) << r.err;
  }
  EXPECT_TRUE(t.files().empty());
}

}  // namespace
}  // namespace tovi::cli
