// The remote client's transport against a TLS test broker: reply caps,
// time limits, cancellation, paths sent as built, close-on-exec sockets,
// whether a failed request may have arrived, requests never sent twice,
// NO_PROXY, and that libcurl is loaded only by commands that reach a remote
// broker.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/text.h"
#include "broker/remote.h"
#include "cli/frame/connect.h"
#include "support/binary.h"
#include "support/harness.h"
#include "support/test_proxy.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::cli {
namespace {

using namespace tovi::broker;

using testing::inDays;
using testing::reply;
using testing::testCA;
using testing::tlsBroker;

struct remoteFixture {
  testCA ca{"client test CA"};
  // Must stay below ca: members are initialised in the order of their declaration, and this one is
  // issued by ca.
  testing::issued clientCert = ca.client("host-1", inDays(100));
  testing::tempDir dir;
  testing::harness h;

  explicit remoteFixture(const std::string& url) {
    h.clock = std::chrono::system_clock::now();
    dir.write("remote.json", R"({"url":")" + url + R"(","host":"host-1"})");
    dir.write("ca.pem", ca.certPEM());
    dir.write("cert.pem", clientCert.certPEM);
    dir.write("key.pem", clientCert.keyPEM);
  }

  client open() {
    stringReader in;
    stringWriter out, errs;
    app a = h.makeApp(in, out, errs);
    clientEnv env = brokerEnv(a);
    // The broker sees this as the X-Tovi-Cwd header, which PathIsSentAsBuilt checks.
    env.cwd = "/work";
    auto c = newRemoteClient(env, dir.path());
    EXPECT_TRUE(c) << (c ? "" : c.error().msg);
    return std::move(*c);
  }
};

// A running TLS broker and a fixture that points at it, both using the same CA.
struct served {
  std::unique_ptr<tlsBroker> broker;
  std::unique_ptr<remoteFixture> fx;

  explicit served(const std::string& address = "127.0.0.1", const std::string& groups = "") {
    // The two need each other: the broker's certificate comes from the fixture's CA, while the
    // address needs the port the broker gets when it starts. So the fixture begins with port 0 and
    // remote.json is written again below, before a client is opened.
    fx = std::make_unique<remoteFixture>("https://" + address + ":0");
    broker = std::make_unique<tlsBroker>(testing::tlsBrokerOptions{.server = fx->ca.server({"broker.test"}, {address}),
                                                                   .clientCA = fx->ca.certPEM(),
                                                                   .groups = groups,
                                                                   .address = address});
    fx->dir.write("remote.json", R"({"url":")" + broker->url(address) + R"(","host":"host-1"})");
  }
};

TEST(RemoteClient, ReplyBeyondTheCapIsCutWithoutError) {
  served s;
  s.broker->on("GET", "/v1/big", reply::json(std::string(100000, 'x')));
  auto c = s.fx->open();
  // The last argument is the cap in bytes. A cut reply counts as success, so a caller can't tell
  // it from a reply that was exactly ten bytes long.
  auto body = c.doCapped("GET", "/v1/big", nullptr, millis(5000), 10);
  ASSERT_TRUE(body) << body.error().msg;
  EXPECT_EQ(*body, std::string(10, 'x'));
}

// The key exchange runs on the fast groups whatever the host's OpenSSL
// configuration prefers, and a broker that takes only another group is
// still reached.
TEST(RemoteClient, KeyExchangeOffersTheFastGroupsFirst) {
  // An empty serverGroups leaves the broker's groups unrestricted, and x25519 wins. The last two
  // rows take a single group each, so they pass only if the client still offers it.
  const struct {
    std::string serverGroups;
    std::string negotiated;
  } cases[] = {{"", "x25519"}, {"P-256:P-384", "secp256r1"}, {"P-384", "secp384r1"}, {"P-521", "secp521r1"}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.serverGroups);
    served s("127.0.0.1", tc.serverGroups);
    s.broker->on("GET", "/v1/whoami", reply::json("{}"));
    auto c = s.fx->open();
    ASSERT_TRUE(c.get("/v1/whoami"));
    // One entry means one handshake, so the group compared next belongs to the request just made.
    ASSERT_EQ(s.broker->keyExchanges().size(), 1u);
    EXPECT_EQ(asciiLower(s.broker->keyExchanges().front()), tc.negotiated);
  }
}

// Both transports hold a request's headers to the same rule, and refuse it
// before anything is sent.
TEST(ClientHeaderRule, BothTransportsRefuseTheSameHeaders) {
  // The first two rows show what may pass: a space, a tab and non-ASCII bytes in a value, a tilde
  // in a name, and an empty value. Non-ASCII bytes in a name are refused, as are an empty name and
  // a carriage return or DEL in a value. The raw strings use a dash in their delimiter because the
  // text for X(y) itself contains a parenthesis followed by a quote.
  const struct {
    headerList headers;
    std::string refusal;  // empty: sent
  } cases[] = {
      {{{"X-Fine", "a b\tc ü"}}, ""},
      {{{"X-Tilde~Ok", ""}}, ""},
      {{{"X(y)", "1"}}, R"-(invalid header field name "X(y)")-"},
      {{{"X@y", "1"}}, R"-(invalid header field name "X@y")-"},
      {{{"X/y", "1"}}, R"-(invalid header field name "X/y")-"},
      {{{"X\xC3\xA4", "1"}}, "invalid header field name \"X\xC3\xA4\""},
      {{{"", "1"}}, R"-(invalid header field name "")-"},
      {{{"X-Bad", "a\rb"}}, R"-(invalid header field value for "X-Bad")-"},
      {{{"X-Bad", "a\x7F"}}, R"-(invalid header field value for "X-Bad")-"},
  };
  testing::broker local;
  local.otherwise(reply::json("{}"));
  served remote;
  remote.broker->on("GET", "*", reply::json("{}"));
  client clients[] = {local.client(), remote.fx->open()};
  for (const auto& tc : cases) {
    for (const client& c : clients) {
      SCOPED_TRACE(c.where + " " + tc.headers.front().first);
      auto got = c.get("/x", tc.headers);
      if (tc.refusal.empty()) {
        EXPECT_TRUE(got) << got.error().msg;
        continue;
      }
      ASSERT_FALSE(got);
      // Code 1 marks a request that could not be built; failures to reach the broker carry code 3
      // in the tests below.
      EXPECT_EQ(got.error().code, 1);
      EXPECT_EQ(got.error().msg, "无法构造请求：" + tc.refusal);
      EXPECT_FALSE(got.error().mayHaveArrived);
    }
  }
  // Two of the nine rows may be sent, so two requests at each broker prove that the seven refusals
  // put nothing on the wire.
  EXPECT_EQ(local.requests().size(), 2u);
  EXPECT_EQ(remote.broker->requests().size(), 2u);
}

// Over TLS too, every byte of a reply counts, framing included, and a
// header or trailer section that never ends is cut off.
TEST(RemoteClient, FramingCountsAgainstTheCap) {
  // Framing has its own limit of 65536 bytes, apart from the cap on the body. In the third case a
  // chunk brings one body byte and 1006 bytes of framing, so the limit is passed in about the 66th
  // chunk, when the body is still far below its cap of 1000.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::pair<std::string, reply> cases[] = {
      {"trailers", reply::endless(chunked + "1\r\nx\r\n0\r\n", "X-T: 1\r\n")},
      {"header section", reply::endless("HTTP/1.1 200 OK\r\n", "X-H: 1\r\n")},
      {"extensions outweigh the body", reply::endless(chunked, "1;" + std::string(1000, 'e') + "\r\nx\r\n")},
  };
  for (const auto& [name, r] : cases) {
    SCOPED_TRACE(name);
    served s;
    s.broker->on("GET", "/x", r);
    auto c = s.fx->open();
    // The 20 second limit is generous so that the framing limit ends the request first; a timeout
    // would give another message.
    auto got = c.doCapped("GET", "/x", nullptr, millis(20000), 1000);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, 3);
    EXPECT_EQ(got.error().msg, "连不上 broker（" + s.broker->url() +
                                   "）：the reply's header, chunk framing or trailers exceed 65536 bytes");
  }
}

TEST(RemoteClient, PathIsSentAsBuilt) {
  served s;
  s.broker->on("GET", "*", reply::json("{}"));
  auto c = s.fx->open();
  // libcurl by default resolves dot segments before sending, which would turn this target into
  // /v1/x/y.
  ASSERT_TRUE(c.get("/v1/credentials/../x/./y"));
  EXPECT_EQ(s.broker->requests().at(0).target, "/v1/credentials/../x/./y");
  EXPECT_EQ(s.broker->requests().at(0).header("X-Tovi-Cwd"), "/work");
  EXPECT_EQ(s.broker->requests().at(0).header("Accept"), "application/json");
}

TEST(RemoteClient, BodiesAndMethods) {
  served s;
  // Status 201 is answered throughout, so these calls also show that success is not limited to
  // 200.
  s.broker->on("*", "*", reply::json("{}", 201));
  auto c = s.fx->open();
  // A null body pointer and a pointer to an empty string are different requests: the DELETE below
  // passes null and must carry no Content-Type, while an empty PUT still states a Content-Length
  // of 0.
  const std::string empty;
  ASSERT_TRUE(c.post("/v1/a", R"({"k":1})", millis(5000)));
  ASSERT_TRUE(c.put("/v1/b", "", millis(5000)));
  ASSERT_TRUE(c.doCapped("DELETE", "/v1/c", nullptr, millis(5000), kReplyCap));
  ASSERT_TRUE(c.doCapped("PATCH", "/v1/d", &empty, millis(5000), kReplyCap));
  const auto reqs = s.broker->requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"k":1})");
  EXPECT_EQ(reqs[1].method, "PUT");
  EXPECT_EQ(reqs[1].header("Content-Length"), "0");
  EXPECT_EQ(reqs[2].method, "DELETE");
  EXPECT_FALSE(reqs[2].hasHeader("Content-Type"));
  EXPECT_EQ(reqs[3].method, "PATCH");
  // One connection carries the requests of one client.
  EXPECT_EQ(s.broker->peerCertificates().size(), 1u);
}

// A kept-alive connection that the broker closes after reading a request:
// the library would send it again on a new connection. Only a request that
// changes nothing may go twice; any other ends as a failure that may have
// arrived.
TEST(RemoteClient, RequestReadThenConnectionClosedIsNotSentAgain) {
  // A body of nullopt is passed on as a null pointer, meaning no body at all; PUT has an empty one
  // instead.
  struct row {
    std::string method;
    std::optional<std::string> body;
  };
  for (const row& r :
       {row{"POST", R"({"op":"dns.list"})"}, row{"PUT", ""}, row{"DELETE", std::nullopt}, row{"PATCH", R"({"k":1})"}}) {
    SCOPED_TRACE(r.method);
    served s;
    s.broker->on("GET", "/v1/warm", reply::json("{}"));
    s.broker->on(r.method, "/v1/ops", reply::hungUp());
    auto c = s.fx->open();
    // This first request opens the connection that the next one reuses. libcurl repeats a request
    // by itself when a reused connection dies before any reply, so without the warm-up the case
    // would not come up.
    ASSERT_TRUE(c.get("/v1/warm"));
    auto got = c.doCapped(r.method, "/v1/ops", r.body ? &*r.body : nullptr, millis(5000), kReplyCap);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, 3);
    EXPECT_TRUE(got.error().mayHaveArrived);
    EXPECT_TRUE(got.error().msg.starts_with("连不上 broker（" + s.broker->url() + "）：")) << got.error().msg;
    const auto reqs = s.broker->requests();
    // The two are the warm-up and a single attempt; a third would be the repeat that must not
    // happen.
    ASSERT_EQ(reqs.size(), 2u) << "sent again on a new connection";
    // Guards the test itself: on a fresh connection there would be no automatic repeat to prevent,
    // and the count above would prove nothing.
    EXPECT_FALSE(reqs[1].freshConnection) << "the kept-alive connection carried it";
  }
}

TEST(RemoteClient, ReadingRequestIsRepeatedOnANewConnection) {
  served s;
  s.broker->on("GET", "/v1/warm", reply::json("{}"));
  // The first whoami is read and then hung up on, the second is answered. With the warm-up that
  // makes the three requests counted at the end.
  s.broker->routes().sequence("GET", "/v1/whoami", {reply::hungUp(), reply::json(R"({"name":"ann"})")});
  auto c = s.fx->open();
  ASSERT_TRUE(c.get("/v1/warm"));
  auto got = c.get("/v1/whoami");
  ASSERT_TRUE(got) << got.error().msg;
  EXPECT_EQ(*got, R"({"name":"ann"})");
  EXPECT_EQ(s.broker->requests().size(), 3u);
}

TEST(RemoteClient, NoAnswerWithinTheLimit) {
  served s;
  s.broker->on("GET", "/v1/slow", reply::held());
  auto c = s.fx->open();
  // The limit is given in milliseconds and reported in seconds, so 1000 appears as 1 in the
  // message. The broker had the connection and may have acted on the request, hence
  // mayHaveArrived.
  auto body = c.doCapped("GET", "/v1/slow", nullptr, millis(1000), kReplyCap);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().code, 3);
  EXPECT_EQ(body.error().msg, "连不上 broker（" + s.broker->url() + "）：1 秒内没有回应");
  EXPECT_TRUE(body.error().mayHaveArrived);
}

TEST(RemoteClient, CancelEndsTheRequestInFlight) {
  served s;
  s.broker->on("GET", "/v1/slow", reply::held());
  auto c = s.fx->open();
  // The context is set before the thread starts, because the thread cancels through c.ctx.
  c.ctx = std::make_shared<cancelContext>();
  std::thread canceller([&] {
    // Waiting for the broker to see the request makes the cancellation hit it in flight and not
    // before it was sent. The wait ends after ten seconds at most, well inside the request's own
    // 30 seconds, so a timeout can't be what ends it.
    s.broker->routes().waitForRequests(1, std::chrono::seconds(10));
    c.ctx->cancel();
  });
  auto body = c.doCapped("GET", "/v1/slow", nullptr, millis(30000), kReplyCap);
  // The join comes before the assertions: a failed ASSERT returns at once, and destroying a thread
  // that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().code, 3);
  EXPECT_EQ(body.error().msg, "连不上 broker（" + s.broker->url() + "）：context canceled");
}

TEST(RemoteClient, DownloadIdleTimer) {
  served s;
  s.broker->on("GET", "/v1/file", reply::json(std::string(1000, 'x')).stallAfter(100));
  auto c = s.fx->open();
  stringWriter sink;
  // The arguments after the sink are the size limit, the total time and the longest gap without
  // data. The broker stalls after 100 of 1000 bytes, so the 1500 ms gap must end the download long
  // before the 20 seconds do.
  auto got = c.downloadWithIdle("/v1/file", sink, 1 << 20, millis(20000), millis(1500));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, 3);
  EXPECT_EQ(got.error().msg, "连不上 broker（" + s.broker->url() + "）：request canceled: no data for 1500ms")
      << "an idle stall is not the total limit";
  // Bytes that came before the stall have already been written to the sink, so a caller that gets
  // an error may hold a partial file.
  EXPECT_EQ(sink.str(), std::string(100, 'x'));
}

TEST(RemoteClient, FailuresThatSurelyDidNotArrive) {
  {
    // Nothing listens on the port.
    remoteFixture fx("https://127.0.0.1:1");
    auto r = fx.open().get("/v1/whoami");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 3);
    EXPECT_FALSE(r.error().mayHaveArrived);
  }
  {
    // A handshake that fails: the connection started and was never handed over.
    remoteFixture fx("https://127.0.0.1:0");
    tlsBroker b({.server = fx.ca.server({}, {"127.0.0.1"}), .tls12Only = true});
    fx.dir.write("remote.json", R"({"url":")" + b.url() + R"("})");
    auto r = fx.open().get("/v1/whoami");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().mayHaveArrived);
  }
  for (auto kind : {testing::testProxy::kind::connect, testing::testProxy::kind::socks5}) {
    // The same through a proxy: its own handshake is not the request.
    remoteFixture fx("https://127.0.0.1:0");
    // The certificate and the address use a host name here, since a loopback address would bypass
    // the proxy.
    tlsBroker b({.server = fx.ca.server({"broker.test"}, {}), .tls12Only = true});
    testing::testProxy proxy(kind);
    fx.dir.write("remote.json", R"({"url":")" + b.url("broker.test") + R"("})");
    fx.h.env["HTTPS_PROXY"] = proxy.url();
    auto r = fx.open().get("/v1/whoami");
    ASSERT_FALSE(r);
    // One target shows that the proxy was reached and asked to connect, so the failure lies in the
    // TLS handshake behind it.
    EXPECT_EQ(proxy.targets().size(), 1u);
    EXPECT_FALSE(r.error().mayHaveArrived) << r.error().msg;
  }
}

bool closeOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// The port of the peer of a connected TCP socket, or 0.
int peerPort(int fd) {
  // sockaddr_storage has room for an address of any family. Descriptors that are not connected
  // sockets make getpeername fail and give 0, so the function can be called on each entry of
  // /proc/self/fd.
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0 || ss.ss_family != AF_INET) return 0;
  return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

TEST(RemoteClient, IdleConnectionIsNotInheritedByChildren) {
  served s;
  s.broker->on("GET", "/v1/whoami", reply::json("{}"));
  auto c = s.fx->open();
  ASSERT_TRUE(c.get("/v1/whoami"));  // the connection stays open for the next request
  int seen = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename().string());
    // Comparing the peer's port selects the client's end of the connection; a socket the broker
    // accepted has the client's own port as its peer.
    if (peerPort(fd) != s.broker->port()) continue;
    ++seen;
    EXPECT_TRUE(closeOnExec(fd)) << "fd " << fd;
  }
  // Without this check the test would pass when no connection was found at all.
  EXPECT_GE(seen, 1);
}

// A local address that is not loopback, so that the proxy rule applies to it.
std::string localAddress() {
  // The result is empty both when the list can't be read and when no address fits; the caller then
  // skips its test.
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string found;
  for (auto* i = list; i && found.empty(); i = i->ifa_next) {
    // An interface may have no address, so the pointer is tested before its family is read.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    if (!std::string_view(text).starts_with("127.")) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

TEST(RemoteClient, NoProxyEntriesGoDirect) {
  const std::string address = localAddress();
  if (address.empty()) GTEST_SKIP() << "no local address besides loopback";
  struct entry {
    std::string noProxy;  // "PORT" stands for the broker's port
    bool viaProxy;
  };
  // The address matches alone, as a /32 network and with the right port, but not with port 1. The
  // name broker.test doesn't match although the certificate carries it, because the URL holds the
  // numeric address.
  const entry cases[] = {{"", true},
                         {"*", false},
                         {address, false},
                         {address + "/32", false},
                         {address + ":PORT", false},
                         {address + ":1", true},
                         {"broker.test", true}};
  for (const auto& c : cases) {
    served s(address);
    s.broker->on("GET", "/v1/whoami", reply::json("{}"));
    testing::testProxy proxy(testing::testProxy::kind::socks5);
    std::string noProxy = c.noProxy;
    // The port is known only once the broker runs, so it is filled in here, before the client is
    // opened.
    if (auto at = noProxy.find("PORT"); at != std::string::npos)
      noProxy.replace(at, 4, std::to_string(s.broker->port()));
    s.fx->h.env["HTTPS_PROXY"] = proxy.url();
    s.fx->h.env["NO_PROXY"] = noProxy;
    auto r = s.fx->open().get("/v1/whoami");
    ASSERT_TRUE(r) << noProxy << ": " << r.error().msg;
    // The request succeeds by either route, so the proxy's list of targets is what tells them
    // apart.
    EXPECT_EQ(!proxy.targets().empty(), c.viaProxy) << "NO_PROXY=" << noProxy;
  }
}

// The dynamic linker's account of one run of the real executable.
std::string librariesLoaded(const std::vector<std::string>& args, const std::string& configDir) {
  // A fresh home directory and a short environment keep the developer's own settings out of the
  // run. LD_DEBUG=libs makes the dynamic linker write to stderr, so the returned text holds its
  // lines and the program's own errors together.
  testing::tempDir home;
  testing::binaryRun run;
  run.args = args;
  run.env = {{"HOME", home.path()},
             {"TOVI_NO_UPDATE", "1"},
             {"TOVI_CONFIG_DIR", configDir},
             {"LD_DEBUG", "libs"},
             {"PATH", "/usr/bin:/bin"}};
  return testing::runBinary(run).err;
}

TEST(RemoteClient, OnlyRemoteCommandsLoadLibcurl) {
  remoteFixture fx("https://127.0.0.1:1");
  // Both runs get the same directory with a remote broker configured, so a difference comes from
  // the command and not from the configuration.
  const auto local = librariesLoaded({"version"}, fx.dir.path());
  // Without any linker output the next check would pass for the wrong reason.
  EXPECT_NE(local.find("calling init"), std::string::npos) << "LD_DEBUG gave nothing to check";
  EXPECT_EQ(local.find("libcurl"), std::string::npos);
  const auto remote = librariesLoaded({"whoami"}, fx.dir.path());
  EXPECT_NE(remote.find("libcurl.so.4"), std::string::npos);
  // The connection error shows that whoami really tried the broker, beyond merely loading the
  // library; nothing has to listen on port 1 for that.
  EXPECT_NE(remote.find("tovi: 连不上 broker（https://127.0.0.1:1）："), std::string::npos)
      << remote.substr(remote.size() - 300);
}

}  // namespace
}  // namespace tovi::cli
