// Public address detection: reading the trace answer, and the request to a
// loopback stand-in of the trace endpoint through both clients.
#include "egress/egress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/testcerts.h"
#include "support/tls_broker.h"
#include "support/trace_server.h"

namespace tovi::egress {
namespace {

using testing::traceServer;

TEST(EgressTrace, TheOneIPLine) {
  struct tc {
    std::string body;
    std::string want;  // the address, or the error
  };
  const std::string notOne = "探测出口 IP 失败：回答里没有唯一的一行 ip=";
  // Spaces around a line are dropped, but the key must be exactly "ip=" in lower case, and a space
  // after the equals sign stays in the value and spoils it. Two equal lines fail just like none.
  // An error quotes at most 64 characters of the value, so the 100 x's come back as 64.
  const tc cases[] = {
      {"fl=1\r\nh=x\r\nip=203.0.113.7\r\nts=1\r\n", "203.0.113.7"},
      {"  ip=198.51.100.9  \n", "198.51.100.9"},
      {"ip=10.0.0.1\n", "10.0.0.1"},  // not checked against the guard
      {"h=x\n", notOne},
      {"ip=1.1.1.1\nip=1.1.1.1\n", notOne},
      {"IP=1.1.1.1\nip =1.1.1.1\n", notOne},
      {"ip=2001:db8::1\n", "探测到的出口 IP \"2001:db8::1\" 不是一个 IPv4 地址"},
      {"ip=::ffff:203.0.113.7\n", "探测到的出口 IP \"::ffff:203.0.113.7\" 不是一个 IPv4 地址"},
      {"ip= 203.0.113.7\n", "探测到的出口 IP \" 203.0.113.7\" 不是一个 IPv4 地址"},
      {"ip=" + std::string(100, 'x') + "\n", "探测到的出口 IP \"" + std::string(64, 'x') + "\" 不是一个 IPv4 地址"},
  };
  for (const auto& c : cases) {
    auto got = parseTrace(c.body);
    // Address and error share one column, so this single comparison also catches a success where a
    // failure was expected, and the reverse.
    EXPECT_EQ(got ? *got : got.error(), c.want) << c.body;
  }
}

// The deadline is a fixed point on the steady clock, counted from this call. Build a new context
// for each detection, or a later one starts with part of its time already used up.
netguard::context within(std::chrono::milliseconds d) {
  netguard::context ctx;
  ctx.deadline = netguard::steadyClock::now() + d;
  return ctx;
}

TEST(EgressDetect, PlainClientReachesALocalServer) {
  traceServer s(traceServer::ok("fl=1\r\nip=203.0.113.7\r\n"));
  // A null client selects the unguarded way, which may connect to loopback; the guarded client
  // refuses this same kind of address in a later test.
  auto got = Detect(within(std::chrono::seconds(3)), nullptr, s.url());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "203.0.113.7");
  ASSERT_EQ(s.requests().size(), 1u);
  EXPECT_TRUE(s.requests()[0].starts_with("GET /cdn-cgi/trace HTTP/1.1\r\n")) << s.requests()[0];
}

TEST(EgressDetect, StatusesOtherThan200Fail) {
  struct tc {
    std::string reply;
    std::string error;
  };
  // The 302 carries a Location and so fails as a redirect, while the 301 has none and is reported
  // as an ordinary status. The 204 shows that even another success code is refused.
  const tc cases[] = {
      {"HTTP/1.1 204 No Content\r\n\r\n", "探测出口 IP 失败：HTTP 204"},
      {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n",
       "探测出口 IP 失败：netguard: redirects are disabled"},
      {"HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n", "探测出口 IP 失败：HTTP 301"},
  };
  for (const auto& c : cases) {
    traceServer s(c.reply);
    auto got = Detect(within(std::chrono::seconds(3)), nullptr, s.url());
    ASSERT_FALSE(got) << c.reply;
    EXPECT_EQ(got.error(), c.error);
    // One request per server shows that the failure came from the first answer, without a second
    // attempt.
    EXPECT_EQ(s.requests().size(), 1u) << "a redirect is never followed";
  }
}

TEST(EgressDetect, OnlyTheFirst16KiBAreRead) {
  // The filler takes all but three bytes of the limit. The line feed and "ip" use up those three,
  // so the cut falls just before the equals sign and no "ip=" line is left to find.
  const std::string filler(kBodyLimit - 3, 'x');
  traceServer late(traceServer::ok(filler + "\nip=203.0.113.7\n"));
  auto got = Detect(within(std::chrono::seconds(3)), nullptr, late.url());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "探测出口 IP 失败：回答里没有唯一的一行 ip=");

  // Here the address comes first and the body runs to more than three times the limit. The surplus
  // must be ignored and not turned into an error.
  traceServer early(traceServer::ok("ip=203.0.113.7\n" + std::string(3 * kBodyLimit, 'y')));
  auto ok = Detect(within(std::chrono::seconds(3)), nullptr, early.url());
  ASSERT_TRUE(ok) << ok.error();
}

TEST(EgressDetect, TheGuardedClientRefusesLoopback) {
  traceServer s(traceServer::ok("ip=203.0.113.7\n"));
  auto refused = Detect(within(std::chrono::seconds(3)), &guardedClient(), s.url());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "探测出口 IP 失败：netguard: target IP address is blocked: 127.0.0.1");
  // No request arrived, so the address was refused before anything was sent, not after an answer
  // came back.
  EXPECT_TRUE(s.requests().empty());

  // With loopback let through for the test, the same client gets there.
  traceClient exempted{netguard::Dialer{.exempt = [](const netguard::ipAddr& ip) { return ip.text() == "127.0.0.1"; }}};
  auto got = Detect(within(std::chrono::seconds(3)), &exempted, s.url());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "203.0.113.7");
}

// The HTTPS road of the built-in endpoint: the name is resolved by the
// guarded dialer alone, and TLS checks that name on the connection it made.
TEST(EgressDetect, HTTPSOverTheGuardedConnection) {
  // Both brokers below get their certificates from this one authority, and the client is given its
  // certificate, so the chain is valid in both cases and only the host name differs.
  testing::testCA ca("trace test CA");
  testing::tlsBroker b({.server = ca.server({"trace.test"}, {})});
  b.on("GET", "/cdn-cgi/trace", testing::reply::json("fl=1\nip=198.51.100.20\n"));
  std::vector<std::string> asked;
  // The resolver notes each lookup in asked, which it holds by reference, and answers with
  // loopback. The exemption is needed as well, since the guard would otherwise block the address
  // the resolver returns.
  traceClient local{
      netguard::Dialer{.resolver = [&](const netguard::context&, std::string_view network,
                                       std::string_view host) -> netguard::result<std::vector<netguard::ipAddr>> {
                         asked.push_back(std::string(network) + " " + std::string(host));
                         return std::vector<netguard::ipAddr>{netguard::ipAddr::v4(127, 0, 0, 1)};
                       },
                       .exempt = [](const netguard::ipAddr& ip) { return ip.text() == "127.0.0.1"; }},
      ca.certPEM()};
  const std::string url = "https://trace.test:" + std::to_string(b.port()) + "/cdn-cgi/trace";
  auto got = Detect(within(std::chrono::seconds(3)), &local, url);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "198.51.100.20");
  // Exactly one IPv4 lookup was made through the dialer's resolver. A second entry would mean that
  // the name was resolved again, possibly to an address other than the one checked.
  EXPECT_EQ(asked, (std::vector<std::string>{"ip4 trace.test"}));

  // A certificate for another name is refused.
  testing::tlsBroker other({.server = ca.server({"elsewhere.test"}, {})});
  other.on("GET", "/cdn-cgi/trace", testing::reply::json("ip=198.51.100.20\n"));
  auto refused = Detect(within(std::chrono::seconds(3)), &local,
                        "https://trace.test:" + std::to_string(other.port()) + "/cdn-cgi/trace");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("探测出口 IP 失败：")) << refused.error();
  // The connection must fail during the TLS handshake, so the HTTP request never reaches a server
  // with the wrong name.
  EXPECT_TRUE(other.requests().empty());
}

TEST(EgressDetect, BadAddresses) {
  // A space in the host fails while the address is being read, which has its own error prefix. The
  // two cases after it can be parsed and fail later, with the prefix for a failed detection.
  auto bad = Detect(within(std::chrono::seconds(1)), nullptr, "http://exa mple/");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("探测出口 IP 的地址不对：")) << bad.error();
  auto scheme = Detect(within(std::chrono::seconds(1)), nullptr, "ftp://127.0.0.1/");
  ASSERT_FALSE(scheme);
  EXPECT_EQ(scheme.error(), "探测出口 IP 失败：unsupported protocol scheme \"ftp\"");
  // Even without the guarded client the connection is limited to IPv4, so an IPv6 literal leaves
  // no address to try.
  auto v6 = Detect(within(std::chrono::seconds(1)), nullptr, "http://[::1]:1/");
  ASSERT_FALSE(v6);
  EXPECT_EQ(v6.error(), "探测出口 IP 失败：netguard: host resolved to no addresses: IPv6 address not allowed on tcp4");
}

TEST(EgressDetect, AConnectionClosedWithoutAnswerFails) {
  // An empty reply makes the server close the connection without a status line, which must be an
  // error and not an empty answer.
  traceServer s("");
  auto got = Detect(within(std::chrono::seconds(3)), nullptr, s.url());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("探测出口 IP 失败：")) << got.error();
}

// A server that takes the connection and never answers: the detection ends
// with the caller's limit instead of waiting for it.
TEST(EgressDetect, ASilentEndpointEndsAtTheLimit) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // The zeroed port lets the kernel pick a free one at bind; getsockname below writes the chosen
  // port back into this same structure for the URL.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // the kernel completes the handshake; nobody reads
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/trace";
  // The connection succeeds at once, so the 300 ms are spent waiting for an answer. This exercises
  // the limit on reading, not the one on connecting.
  auto got = Detect(within(std::chrono::milliseconds(300)), nullptr, url);
  ::close(listener);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("探测出口 IP 失败：")) << got.error();
}

}  // namespace
}  // namespace tovi::egress
