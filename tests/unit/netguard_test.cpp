// The guarded dialer: which addresses are refused, the lookup that refuses
// a whole answer for one bad address, and the connect loop.
#include "netguard/netguard.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace tovi::netguard {
namespace {

ipAddr ip(std::string_view text) {
  auto a = ipAddr::parse(text);
  EXPECT_TRUE(a) << text;
  return a.value_or(ipAddr{});
}

TEST(Netguard, BlockedAddresses) {
  for (auto t : {"127.0.0.2",    "10.1.2.3",
                 "100.64.0.1",   "169.254.169.254",
                 "192.0.0.8",    "198.19.0.1",
                 "224.0.0.1",    "255.255.255.255",
                 "0.0.0.0",      "::1",
                 "::",           "::ffff:10.0.0.1",
                 "fd00::1",      "fe80::1%eth0",
                 "fec0::1",      "64:ff9b::a00:1",
                 "64:ff9b:1::1", "100::1",
                 "2002:a00:1::", "ff02::1",
                 "ff31::1",      "172.31.255.255",
                 "192.168.1.1",  "240.0.0.1"})
    EXPECT_TRUE(IsBlockedIP(ip(t))) << t;
  for (auto t : {"198.51.100.1", "2001:db8::1", "2002:c633:6401::", "203.0.113.7", "172.32.0.1", "100.128.0.1",
                 "::ffff:198.51.100.1"})
    EXPECT_FALSE(IsBlockedIP(ip(t))) << t;
  EXPECT_TRUE(IsBlockedIP(ipAddr{}));
  EXPECT_EQ(blockedPrefixTexts().size(), 20u);
}

TEST(Netguard, CheckAddrNamesTheAddressWithItsZone) {
  auto e = CheckAddr(ip("fe80::1%eth0"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, errorKind::blocked);
  EXPECT_EQ(e->text, "netguard: target IP address is blocked: fe80::1%eth0");
  EXPECT_FALSE(CheckAddr(ip("198.51.100.1")));
}

TEST(Netguard, AddressParsing) {
  for (auto bad : {"", "1.2.3", "01.2.3.4", "1.2.3.4%eth0", "1.2.3.4 ", "::1%", "[::1]", "x"})
    EXPECT_FALSE(ipAddr::parse(bad)) << bad;
  EXPECT_EQ(ip("::ffff:203.0.113.7").plain().text(), "203.0.113.7");
  EXPECT_EQ(ip("fe80::1%eth0").plain().text(), "fe80::1");
}

Resolver answering(std::vector<std::string> texts, std::string* asked = nullptr) {
  return [texts, asked](const context&, std::string_view network, std::string_view) -> result<std::vector<ipAddr>> {
    if (asked) *asked = std::string(network);
    std::vector<ipAddr> out;
    for (const auto& t : texts) out.push_back(*ipAddr::parse(t));
    return out;
  };
}

TEST(Netguard, LookupRefusesTheWholeAnswerForOneBadAddress) {
  std::string asked;
  Dialer d{.resolver = answering({"198.51.100.1", "10.0.0.5"}, &asked)};
  auto got = d.LookupSafeIPs({}, "tcp4", "trace.example");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, errorKind::blocked);
  EXPECT_EQ(got.error().text, "netguard: target IP address is blocked: 10.0.0.5");
  EXPECT_EQ(asked, "ip4");

  Dialer ok{.resolver = answering({"::ffff:198.51.100.1", "2001:db8::1"}, &asked)};
  auto fine = ok.LookupSafeIPs({}, "tcp", " trace.example ");
  ASSERT_TRUE(fine);
  ASSERT_EQ(fine->size(), 2u);
  EXPECT_EQ((*fine)[0].text(), "198.51.100.1");
  EXPECT_EQ(asked, "ip");

  Dialer none{.resolver = answering({})};
  auto empty = none.LookupSafeIPs({}, "tcp6", "trace.example");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, "netguard: host resolved to no addresses: trace.example");
}

TEST(Netguard, LookupOfLiterals) {
  struct tc {
    const char* network;
    const char* host;
    std::string error;  // empty: allowed
  };
  const tc cases[] = {
      {"tcp4", "2001:db8::1", "netguard: host resolved to no addresses: IPv6 address not allowed on tcp4"},
      {"tcp6", "198.51.100.1", "netguard: host resolved to no addresses: IPv4 address not allowed on tcp6"},
      {"tcp4", "   ", "netguard: host resolved to no addresses: empty host"},
      {"tcp4", "127.0.0.1", "netguard: target IP address is blocked: 127.0.0.1"},
      {"tcp4", "::ffff:198.51.100.1", ""},
      {"tcp", "2001:db8::1", ""},
  };
  Dialer d{.resolver = [](const context&, std::string_view, std::string_view) -> result<std::vector<ipAddr>> {
    ADD_FAILURE() << "a literal is never resolved";
    return std::vector<ipAddr>{};
  }};
  for (const auto& c : cases) {
    auto got = d.LookupSafeIPs({}, c.network, c.host);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.host;
    } else {
      ASSERT_FALSE(got) << c.host;
      EXPECT_EQ(got.error().text, c.error);
    }
  }
}

// A connector that refuses the first `refusals` attempts and records them.
struct fakeConnect {
  int refusals = 0;
  std::vector<std::string> tried;
  std::function<void()> onAttempt;
  connector fn() {
    return [this](const context&, std::string_view network, const ipAddr& ip, std::uint16_t port,
                  const dialerTemplate& settings) -> result<connection> {
      const std::string address = ip.text() + ":" + std::to_string(port);
      tried.push_back(address);
      if (onAttempt) onAttempt();
      if (auto e = settings.control(network, address)) return std::unexpected(*e);
      if (static_cast<int>(tried.size()) <= refusals)
        return std::unexpected(error{errorKind::other, "refused " + address});
      return connection(-1, ip);
    };
  }
};

TEST(Netguard, DialTriesAddressesInOrder) {
  fakeConnect fc{.refusals = 2};
  Dialer d{.resolver = answering({"198.51.100.1", "198.51.100.2", "198.51.100.3"}), .connect = fc.fn()};
  auto c = d.DialContext({}, "tcp4", "trace.example:443");
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_EQ(c->peer().text(), "198.51.100.3");
  EXPECT_EQ(fc.tried.size(), 3u);

  fakeConnect all{.refusals = 9};
  Dialer d2{.resolver = answering({"198.51.100.1", "198.51.100.2"}), .connect = all.fn()};
  auto failed = d2.DialContext({}, "tcp4", "trace.example:443");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "refused 198.51.100.1:443");
}

TEST(Netguard, ACancelledDialStopsAfterTheCurrentAttempt) {
  bool cancelled = false;
  fakeConnect fc{.refusals = 9};
  fc.onAttempt = [&] { cancelled = true; };
  Dialer d{.resolver = answering({"198.51.100.1", "198.51.100.2"}), .connect = fc.fn()};
  context ctx;
  ctx.cancelled = [&] { return cancelled; };
  EXPECT_FALSE(d.DialContext(ctx, "tcp4", "trace.example:443"));
  EXPECT_EQ(fc.tried.size(), 1u);
}

TEST(Netguard, TheAddressIsCheckedAgainAtConnect) {
  Dialer d;
  auto base = d.baseDialer();
  EXPECT_EQ(base.connectTimeout, std::chrono::seconds(10));
  EXPECT_EQ(base.keepAlive, std::chrono::seconds(30));
  struct tc {
    const char* address;
    const char* error;
  };
  for (auto [address, want] : {tc{"10.0.0.1:443", "netguard: target IP address is blocked: 10.0.0.1"},
                               tc{"nohost", "netguard: target IP address is blocked: invalid address \"nohost\""},
                               tc{"name:443", "netguard: target IP address is blocked: unparseable IP \"name\""},
                               tc{"[::1]:80", "netguard: target IP address is blocked: ::1"}}) {
    auto e = base.control("tcp4", address);
    ASSERT_TRUE(e) << address;
    EXPECT_EQ(e->text, want);
  }
  EXPECT_FALSE(base.control("tcp4", "198.51.100.1:443"));

  // The template's own hook runs after the check.
  int ownCalls = 0;
  Dialer withOwn{.base = dialerTemplate{std::chrono::seconds(1), {}, [&](std::string_view, std::string_view) {
                                          ++ownCalls;
                                          return std::optional<error>{};
                                        }}};
  auto b2 = withOwn.baseDialer();
  EXPECT_TRUE(b2.control("tcp4", "10.0.0.1:1"));
  EXPECT_FALSE(b2.control("tcp4", "198.51.100.1:1"));
  EXPECT_EQ(ownCalls, 1);
}

TEST(Netguard, RealDialOfALoopbackListenerNeedsTheExemption) {
  // Nothing listens on port 9 of loopback in the test sandbox or not: the
  // guard refuses before any connection is attempted either way.
  Dialer guarded;
  auto refused = guarded.DialContext({}, "tcp4", "127.0.0.1:9");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, errorKind::blocked);
}

TEST(Netguard, SplitHostPort) {
  auto a = splitHostPort("[::1]:80");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->first, "::1");
  EXPECT_EQ(a->second, "80");
  EXPECT_FALSE(splitHostPort("::1:80"));
  EXPECT_FALSE(splitHostPort("host"));
  EXPECT_FALSE(splitHostPort("[::1]"));
}

// The one splitter of "host:port" that the dialer and the proxy rule share,
// with what it says about each malformed address.
TEST(Netguard, SplitHostPortNamesWhatIsWrong) {
  struct tc {
    std::string_view address, host, port, why;
  };
  const tc cases[] = {
      {"example.com:443", "example.com", "443", ""},
      {"[fe80::1%eth0]:80", "fe80::1%eth0", "80", ""},
      {":80", "", "80", ""},
      {"host:", "host", "", ""},
      {"host", "", "", "missing port in address"},
      {"[::1]", "", "", "missing port in address"},
      {"[::1:80", "", "", "missing ']' in address"},
      {"[::1]x:80", "", "", "unexpected ']' in address"},
      {"::1:80", "", "", "too many colons in address"},
      {"a[b:80", "", "", "unexpected '[' in address"},
      {"a]b:80", "", "", "unexpected ']' in address"},
      {"[a]b]:80", "", "", "unexpected ']' in address"},
  };
  for (const auto& c : cases) {
    auto got = platform::splitHostPort(c.address);
    if (!c.why.empty()) {
      ASSERT_FALSE(got) << c.address;
      EXPECT_EQ(got.error(), c.why) << c.address;
      EXPECT_EQ(splitHostPort(c.address).error().text, format("address %s: %s", c.address, c.why)) << c.address;
      continue;
    }
    ASSERT_TRUE(got) << c.address << ": " << got.error();
    EXPECT_EQ(got->host, c.host) << c.address;
    EXPECT_EQ(got->port, c.port) << c.address;
  }
}

TEST(Netguard, PortsAreOneToFiveDigitsUpTo65535) {
  EXPECT_EQ(platform::parsePort("0"), 0);
  EXPECT_EQ(platform::parsePort("443"), 443);
  EXPECT_EQ(platform::parsePort("65535"), 65535);
  EXPECT_EQ(platform::parsePort("00080"), 80);
  for (std::string_view bad : {"", "65536", "99999", "000080", "+80", "-1", " 80", "80 ", "80abc", "0x50"})
    EXPECT_FALSE(platform::parsePort(bad)) << bad;
}

}  // namespace
}  // namespace tovi::netguard
