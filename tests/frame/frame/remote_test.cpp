// Remote brokers through the whole frame: mutual TLS against a test broker
// over real TLS, the configuration files, certificate renewal and proxies.
#include "broker/remote.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "apiwire/json.h"
#include "base/base64.h"
#include "base/format.h"
#include "support/harness.h"
#include "support/test_proxy.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::cli {
namespace {

using namespace tovi::broker;

using testing::inDays;
using testing::issued;
using testing::reply;
using testing::testCA;
using testing::testProxy;
using testing::tlsBroker;

constexpr std::string_view kWhoami = R"({"name":"ann"})";

std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// An employee machine: a configuration directory with the four files, a
// clock that agrees with the TLS peers, no local socket.
struct employee {
  testCA ca{"tovi test CA"};
  testing::harness h;
  std::string dir;
  issued clientCert;

  explicit employee(int daysLeft = 200) : clientCert(ca.client("host-1", inDays(daysLeft))) {
    h.clock = std::chrono::system_clock::now();
    dir = h.env["TOVI_CONFIG_DIR"];
    std::filesystem::create_directories(dir);
  }

  void configure(const std::string& url, std::string_view host = "host-1") {
    write("remote.json", format(R"({"url":%q,"host":%q})", url, host));
    write("ca.pem", ca.certPEM());
    write("cert.pem", clientCert.certPEM);
    write("key.pem", clientCert.keyPEM);
  }
  void write(std::string_view name, std::string_view content) const {
    std::ofstream(dir + "/" + std::string(name), std::ios::binary) << content;
  }
  std::string file(std::string_view name) const { return readText(dir + "/" + std::string(name)); }

  // A broker that wants this machine's client certificate.
  testing::tlsBrokerOptions brokerOptions() const {
    return {.server = ca.server({"broker.test"}, {"127.0.0.1"}), .clientCA = ca.certPEM()};
  }
};

TEST(RemoteBroker, WhoamiOverMutualTLS) {
  employee e;
  tlsBroker b(e.brokerOptions());
  b.on("GET", "/v1/whoami", reply::json(std::string(kWhoami)));
  e.configure(b.url());
  auto r = e.h.run({"whoami", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(b.requests().size(), 1u);
  EXPECT_EQ(b.requests()[0].target, "/v1/whoami");
  EXPECT_EQ(b.requests()[0].header("X-Tovi-Client-Version"), "2.13.0");
  EXPECT_FALSE(b.requests()[0].hasHeader("Proxy-Authorization"));
  ASSERT_EQ(b.peerCertificates().size(), 1u);
  EXPECT_EQ(b.peerCertificates()[0], e.clientCert.certPEM);
}

// Servers the client must refuse before a request byte is sent: code 3.
TEST(RemoteBroker, RefusedServersNeverSeeARequest) {
  struct refusal {
    const char* name;
    bool tls12Only;
    bool foreignCA;
  };
  for (const auto& c : {refusal{"TLS 1.2 only", true, false}, refusal{"certificate of another CA", false, true}}) {
    employee e;
    testCA other("another CA");
    auto opts = e.brokerOptions();
    opts.tls12Only = c.tls12Only;
    if (c.foreignCA) opts.server = other.server({"broker.test"}, {"127.0.0.1"});
    tlsBroker b(opts);
    b.on("GET", "/v1/whoami", reply::json(std::string(kWhoami)));
    e.configure(b.url());
    auto r = e.h.run({"whoami"});
    EXPECT_EQ(r.code, 3) << c.name;
    EXPECT_TRUE(r.err.starts_with(format("tovi: 连不上 broker（%s）：", b.url()))) << c.name << ": " << r.err;
    EXPECT_TRUE(b.requests().empty()) << c.name;
    EXPECT_TRUE(b.peerCertificates().empty()) << c.name;
  }
}

TEST(RemoteBroker, RedirectIsNotFollowed) {
  employee e;
  tlsBroker b(e.brokerOptions());
  reply redirect;
  redirect.status = 302;
  b.on("GET", "/v1/whoami", redirect.withHeader("Location", b.url() + "/v1/elsewhere"));
  b.on("GET", "/v1/elsewhere", reply::json(std::string(kWhoami)));
  e.configure(b.url());
  auto r = e.h.run({"whoami"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tovi: broker 返回了错误（HTTP 302）\n");
  EXPECT_EQ(b.requests().size(), 1u);
}

// --- the configuration files ---------------------------------------------

struct badConfig {
  const char* name;
  std::function<void(employee&)> breakIt;
  std::function<std::string(const employee&)> cause;
};

TEST(RemoteConfig, EveryBrokenFileIsReportedWithItsCause) {
  testCA other("another CA");
  const auto strangerKey = other.client("x", inDays(10)).keyPEM;
  const badConfig cases[] = {
      {"remote.json is a directory",
       [](employee& e) {
         std::filesystem::remove(e.dir + "/remote.json");
         std::filesystem::create_directory(e.dir + "/remote.json");
       },
       [](const employee& e) { return "read " + e.dir + "/remote.json: is a directory"; }},
      {"empty url", [](employee& e) { e.write("remote.json", R"({"url":"","host":"h"})"); },
       [](const employee&) { return std::string("remote.json 格式不对"); }},
      {"missing url", [](employee& e) { e.write("remote.json", R"({"host":"h"})"); },
       [](const employee&) { return std::string("remote.json 格式不对"); }},
      {"url not text", [](employee& e) { e.write("remote.json", R"({"url":5})"); },
       [](const employee&) { return std::string("remote.json 格式不对"); }},
      {"not JSON", [](employee& e) { e.write("remote.json", "url=https://x"); },
       [](const employee&) { return std::string("remote.json 格式不对"); }},
      {"no ca.pem", [](employee& e) { std::filesystem::remove(e.dir + "/ca.pem"); },
       [](const employee& e) { return "open " + e.dir + "/ca.pem: no such file or directory"; }},
      {"ca.pem without certificates",
       [](employee& e) { e.write("ca.pem", "-----BEGIN X-----\nAAAA\n-----END X-----\n"); },
       [](const employee&) { return std::string("ca.pem 里没有证书"); }},
      {"no cert.pem", [](employee& e) { std::filesystem::remove(e.dir + "/cert.pem"); },
       [](const employee& e) { return "open " + e.dir + "/cert.pem: no such file or directory"; }},
      {"no key.pem", [](employee& e) { std::filesystem::remove(e.dir + "/key.pem"); },
       [](const employee& e) { return "open " + e.dir + "/key.pem: no such file or directory"; }},
      {"cert.pem garbage", [](employee& e) { e.write("cert.pem", "garbage"); },
       [](const employee&) { return std::string("tls: failed to find any PEM data in certificate input"); }},
      {"key of another certificate", [&](employee& e) { e.write("key.pem", strangerKey); },
       [](const employee&) { return std::string("tls: private key does not match public key"); }},
      {"ca.pem of a gigabyte (sparse)",
       [](employee& e) { std::filesystem::resize_file(e.dir + "/ca.pem", std::uintmax_t(1) << 30); },
       [](const employee& e) { return "read " + e.dir + "/ca.pem: larger than 1048576 bytes"; }},
      {"remote.json over the limit",
       [](employee& e) {
         e.write("remote.json", R"({"url":"https://x","host":")" + std::string(1 << 20, 'h') + "\"}");
       },
       [](const employee& e) { return "read " + e.dir + "/remote.json: larger than 1048576 bytes"; }},
      {"key.pem over the limit",
       [](employee& e) { e.write("key.pem", e.file("key.pem") + std::string(1 << 20, '\n')); },
       [](const employee& e) { return "read " + e.dir + "/key.pem: larger than 1048576 bytes"; }},
      {"files switched",
       [](employee& e) {
         const auto cert = e.file("cert.pem");
         e.write("cert.pem", e.file("key.pem"));
         e.write("key.pem", cert);
       },
       [](const employee&) {
         return std::string(
             "tls: failed to find certificate PEM data in certificate input, but did find a private key; PEM inputs "
             "may have been switched");
       }},
  };
  for (const auto& c : cases) {
    employee e;
    e.configure("https://127.0.0.1:9");
    c.breakIt(e);
    auto r = e.h.run({"whoami"});
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_EQ(r.err, format("tovi: 远程接入的配置无法读取（%s）：%v；可以用 tovi enroll --force 重新接入\n", e.dir,
                            c.cause(e)))
        << c.name;
  }
}

TEST(RemoteConfig, DirectoryFromTheEnvironment) {
  struct dirCase {
    std::map<std::string, std::string> env;
    std::string want;
  };
  const dirCase cases[] = {
      {{{"TOVI_CONFIG_DIR", "rel/dir/"}, {"HOME", "/home/a"}}, "rel/dir/"},
      {{{"XDG_CONFIG_HOME", "/xdg/"}, {"HOME", "/home/a"}}, "/xdg/tovi"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/a"}}, "/home/a/.config/tovi"},
      {{{"HOME", "/home/a"}}, "/home/a/.config/tovi"},
  };
  for (const auto& c : cases) {
    testing::harness h;
    h.env.clear();
    for (const auto& [k, v] : c.env) h.env[k] = v;
    stringReader in;
    stringWriter out, errs;
    app a = h.makeApp(in, out, errs);
    EXPECT_EQ(configDir(a).value_or("error"), c.want);
  }
  testing::harness h;
  h.env.clear();
  auto r = h.run({"whoami"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(
      r.err.find(
          "也找不到远程接入的配置目录（neither $XDG_CONFIG_HOME nor $HOME are defined，可以用 $TOVI_CONFIG_DIR 指定）"),
      std::string::npos)
      << r.err;
}

// --- renewal --------------------------------------------------------------

// The broker's side of a renewal: a certificate for the request's key.
testing::script::responder renewWith(const testCA& issuer, std::string* askedName = nullptr) {
  return [&issuer, askedName](const testing::recordedRequest& req) {
    const auto body = apiwire::json::parse(req.body);
    const auto der = *base64Decode(body.at("csr").get<std::string>());
    const auto subject = testing::inspectRequest(der);
    if (askedName) *askedName = subject.commonName + "/" + std::to_string(subject.entries);
    EXPECT_TRUE(subject.signatureValid);
    apiwire::json out = {{"host", "host-1"},
                         {"cert_pem", base64Encode(issuer.signRequest(der, inDays(365)))},
                         {"ca_pem", base64Encode(issuer.certPEM())}};
    return reply::json(out.dump());
  };
}

TEST(RemoteRenewal, CertificateEndingIn29DaysIsRenewedFirst) {
  employee e(29);
  tlsBroker b(e.brokerOptions());
  std::string asked;
  b.on("POST", "/v1/remote/renew", renewWith(e.ca, &asked));
  b.on("GET", "/v1/whoami", reply::json(std::string(kWhoami)));
  e.configure(b.url());
  auto r = e.h.run({"whoami"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto reqs = b.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/v1/remote/renew");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(asked, "host-1/1");  // only the common name
  EXPECT_EQ(reqs[1].target, "/v1/whoami");
  const auto renewed = e.file("cert.pem");
  EXPECT_NE(renewed, e.clientCert.certPEM);
  struct stat st{};
  ::stat((e.dir + "/cert.pem").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The command's request went out with the new certificate, read back from the file.
  const auto peers = b.peerCertificates();
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0], e.clientCert.certPEM);
  EXPECT_EQ(peers[1], renewed);
}

TEST(RemoteRenewal, EmptyHostAsksForAnEmptySubject) {
  employee e(10);
  tlsBroker b(e.brokerOptions());
  std::string asked;
  b.on("POST", "/v1/remote/renew", renewWith(e.ca, &asked));
  b.on("GET", "/v1/whoami", reply::json(std::string(kWhoami)));
  e.configure(b.url(), "");
  auto r = e.h.run({"whoami"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(asked, "/0");
}

TEST(RemoteRenewal, CertificateEndingIn31DaysIsLeftAlone) {
  employee e(31);
  tlsBroker b(e.brokerOptions());
  b.on("POST", "/v1/remote/renew", renewWith(e.ca));
  b.on("GET", "/v1/whoami", reply::json(std::string(kWhoami)));
  e.configure(b.url());
  auto r = e.h.run({"whoami"});
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(b.requests().size(), 1u);
  EXPECT_EQ(b.requests()[0].target, "/v1/whoami");
  EXPECT_EQ(e.file("cert.pem"), e.clientCert.certPEM);
}

// A renewal that fails never fails the command: the old certificate stays.
TEST(RemoteRenewal, FailedRenewalKeepsTheOldCertificate) {
  testCA foreign("foreign CA");
  struct failedRenewal {
    const char* name;
    std::function<testing::script::responder(const employee&)> answer;
    std::string errPrefix;  // "" for silence
  };
  const failedRenewal cases[] = {
      {"409 is silent",
       [](const employee&) {
         return [](const testing::recordedRequest&) { return reply::error(409, "conflict", "busy"); };
       },
       ""},
      {"500 is reported",
       [](const employee&) {
         return [](const testing::recordedRequest&) { return reply::error(500, "internal", "renew broke"); };
       },
       "tovi: 证书续期失败：renew broke\n"},
      {"certificate of a foreign CA", [&](const employee&) { return renewWith(foreign); },
       "tovi: 证书续期失败：broker 返回的证书无效：x509: "},
      {"reply not JSON",
       [](const employee&) { return [](const testing::recordedRequest&) { return reply::json("{"); }; },
       "tovi: 证书续期失败：broker 返回的内容无法解析："},
      {"byte member that is not base64",
       [](const employee& e) {
         return [&e](const testing::recordedRequest&) {
           apiwire::json out = {{"cert_pem", base64Encode(e.clientCert.certPEM)}, {"ca_pem", "!!"}};
           return reply::json(out.dump());
         };
       },
       "tovi: 证书续期失败：broker 返回的内容无法解析："},
  };
  for (const auto& c : cases) {
    employee e(5);
    tlsBroker b(e.brokerOptions());
    b.on("POST", "/v1/remote/renew", c.answer(e));
    b.on("GET", "/v1/whoami", reply::json(std::string(kWhoami)));
    e.configure(b.url());
    auto r = e.h.run({"whoami"});
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    if (c.errPrefix.empty())
      EXPECT_EQ(r.err, "") << c.name;
    else
      EXPECT_TRUE(r.err.starts_with(c.errPrefix)) << c.name << ": " << r.err;
    EXPECT_EQ(e.file("cert.pem"), e.clientCert.certPEM) << c.name;
    ASSERT_EQ(b.requests().size(), 2u) << c.name;
    EXPECT_EQ(b.requests()[1].target, "/v1/whoami") << c.name;
    for (const auto& peer : b.peerCertificates()) EXPECT_EQ(peer, e.clientCert.certPEM) << c.name;
    for (const auto& entry : std::filesystem::directory_iterator(e.dir))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".cert.pem")) << c.name;
  }
}

// --- proxies --------------------------------------------------------------

TEST(RemoteProxy, TunnelsThroughTheProxyTheEnvironmentNames) {
  struct viaProxy {
    const char* variable;
    testProxy::kind kind;
  };
  for (const auto& c :
       {viaProxy{"HTTPS_PROXY", testProxy::kind::connect}, viaProxy{"all_proxy", testProxy::kind::socks5}}) {
    employee e;
    tlsBroker b(e.brokerOptions());
    b.on("GET", "/v1/whoami", reply::json(std::string(kWhoami)));
    testProxy proxy(c.kind);
    e.configure(b.url("broker.test"));  // a name only the proxy knows
    e.h.env[c.variable] = proxy.url();
    e.h.env["NO_PROXY"] = "other.test,10.0.0.0/8";
    auto r = e.h.run({"whoami"});
    EXPECT_EQ(r.code, 0) << c.variable << ": " << r.err;
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{"broker.test:" + std::to_string(b.port())}) << c.variable;
    EXPECT_EQ(b.requests().size(), 1u) << c.variable;
  }
}

TEST(RemoteProxy, ProxyCredentialsNeverReachAMessage) {
  employee e;
  e.configure("https://broker.test:9");
  e.h.env["HTTPS_PROXY"] = "http://ann:s3cret-pw@127.0.0.1:1";
  auto r = e.h.run({"whoami"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.err.starts_with("tovi: 连不上 broker（https://broker.test:9）：")) << r.err;
  EXPECT_EQ(r.err.find("s3cret-pw"), std::string::npos) << r.err;
}

TEST(RemoteConfig, UserAndPasswordOfTheURLNeverReachAMessage) {
  for (const std::string url : {"https://ann:s3cret-pw@127.0.0.1:9", "https://s3cret-pw@127.0.0.1:9/"}) {
    employee e;
    e.configure(url);
    auto r = e.h.run({"whoami"});
    EXPECT_EQ(r.code, 3) << url;
    EXPECT_TRUE(r.err.starts_with("tovi: 连不上 broker（https://127.0.0.1:9")) << r.err;
    EXPECT_EQ(r.err.find("s3cret-pw"), std::string::npos) << r.err;
  }
}

TEST(RemoteProxy, BadProxyValueFailsBeforeAnyConnection) {
  employee e;
  e.configure("https://broker.test:9");
  e.h.env["HTTPS_PROXY"] = "ftp://proxy.test";
  e.h.env["ALL_PROXY"] = "http://127.0.0.1:9";
  auto r = e.h.run({"whoami"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "tovi: 连不上 broker（https://broker.test:9）：unsupported HTTPS_PROXY scheme \"ftp\"\n");
}

}  // namespace
}  // namespace tovi::cli
