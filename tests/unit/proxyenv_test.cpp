/*
 * Checks how a proxy is chosen for a target URL from environment variables, and how the NO_PROXY
 * list is taken apart. Table rows go through choose, which offers a map as the environment, has
 * fromEnv build a chooser from it, calls that with the target and flattens the answer to a string.
 * One later test changes the map after the chooser is built, since the settings must be taken at
 * construction. The last two fill a config directly and inspect its matcher lists, which the
 * chosen URL alone would not reveal.
 */
#include "proxyenv/proxyenv.h"

#include <gtest/gtest.h>

#include <map>

namespace tovi::proxyenv {
namespace {

using envMap = std::map<std::string, std::string, std::less<>>;

// "" expects a direct connection, "error: ..." the request's error, anything
// else the proxy URL.
struct proxyCase {
  // Also the source of the test's name, so it has to stay unique once spaces and punctuation have
  // become underscores.
  const char* name;
  // A variable left out reads as empty, so unset and empty are the same here.
  envMap env;
  // A port left out is taken from the scheme before NO_PROXY is matched: an https target
  // example.com counts as port 443, so the entry example.com:443 exempts it and example.com:8443
  // does not.
  const char* target;
  // A proxy is wanted with its scheme in lower case and its port written out: 1080 for socks5, 80
  // for http and 443 for https when the variable gives none.
  const char* want;
};

std::string choose(const envMap& env, const char* target) {
  auto fn = fromEnv([&env](std::string_view k) {
    // std::less<> in envMap lets find take the string_view without building a string.
    auto it = env.find(k);
    return it == env.end() ? std::string() : it->second;
  });
  auto got = fn(target);
  if (!got) return "error: " + got.error();
  // No proxy comes back as an empty optional, flattened here to the empty string that the table
  // uses for a direct connection.
  return got->value_or("");
}

const proxyCase kCases[] = {
    {"bare address is an HTTP proxy",
     {{"HTTPS_PROXY", "192.0.2.10:3128"}},
     "https://broker.test/v1/x",
     "http://192.0.2.10:3128"},
    {"scheme in capitals",
     {{"HTTPS_PROXY", "SOCKS5H://192.0.2.10:1080"}},
     "https://broker.test",
     "socks5h://192.0.2.10:1080"},
    {"socks5 default port",
     {{"HTTPS_PROXY", "socks5://proxy.test"}},
     "https://broker.test",
     "socks5://proxy.test:1080"},
    {"http default port", {{"HTTPS_PROXY", "http://proxy.test"}}, "https://broker.test", "http://proxy.test:80"},
    {"https proxy default port",
     {{"HTTPS_PROXY", "https://proxy.test"}},
     "https://broker.test",
     "https://proxy.test:443"},
    {"credentials stay in the URL",
     {{"HTTPS_PROXY", "http://u%20x:p@proxy.test:8080"}},
     "https://broker.test",
     "http://u%20x:p@proxy.test:8080"},
    {"blank upper case counts as unset",
     {{"HTTP_PROXY", "   "}, {"http_proxy", "http://lower.test:1"}},
     "http://broker.test",
     "http://lower.test:1"},
    {"Unicode white space counts as blank",
     {{"HTTP_PROXY", "\u3000\u00a0"}, {"http_proxy", "\u2003http://lower.test:1\u3000"}},
     "http://broker.test",
     "http://lower.test:1"},
    {"upper case before lower case",
     {{"HTTPS_PROXY", "http://upper.test:1"}, {"https_proxy", "http://lower.test:1"}},
     "https://broker.test",
     "http://upper.test:1"},
    {"value trimmed", {{"HTTPS_PROXY", "  http://p.test:1 \n"}}, "https://broker.test", "http://p.test:1"},
    {"unsupported scheme fails https",
     {{"HTTPS_PROXY", "ftp://p.test"}, {"ALL_PROXY", "http://all.test:1"}},
     "https://broker.test",
     "error: unsupported HTTPS_PROXY scheme \"ftp\""},
    {"bad https value leaves http alone",
     {{"HTTPS_PROXY", "ftp://p.test"}, {"HTTP_PROXY", "http://h.test:2"}},
     "http://broker.test",
     "http://h.test:2"},
    {"bad https value, http falls back to all",
     {{"HTTPS_PROXY", "ftp://p.test"}, {"ALL_PROXY", "http://all.test:1"}},
     "http://broker.test",
     "http://all.test:1"},
    {"only a port",
     {{"HTTPS_PROXY", ":3128"}, {"ALL_PROXY", "http://all.test:1"}},
     "https://broker.test",
     "error: invalid HTTPS_PROXY address"},
    {"empty host with scheme",
     {{"HTTP_PROXY", "http://:80"}},
     "http://broker.test",
     "error: invalid HTTP_PROXY address"},
    {"lower-case variable named in upper case",
     {{"https_proxy", "gopher://x"}},
     "https://broker.test",
     "error: unsupported HTTPS_PROXY scheme \"gopher\""},
    {"bad port", {{"HTTPS_PROXY", "http://p.test:80x"}}, "https://broker.test", "error: invalid HTTPS_PROXY address"},
    {"space in host",
     {{"HTTPS_PROXY", "http://p test:80"}},
     "https://broker.test",
     "error: invalid HTTPS_PROXY address"},
    {"error does not hit exempt targets",
     {{"HTTPS_PROXY", "ftp://p.test"}, {"NO_PROXY", "broker.test"}},
     "https://broker.test",
     ""},
    {"bad all proxy ignored", {{"ALL_PROXY", "ftp://x"}}, "https://broker.test", ""},
    {"all proxy for both schemes",
     {{"ALL_PROXY", "socks5h://all.test:9"}},
     "http://broker.test",
     "socks5h://all.test:9"},
    {"all proxy for https", {{"ALL_PROXY", "socks5h://all.test:9"}}, "https://broker.test", "socks5h://all.test:9"},
    {"CGI refuses http",
     {{"ALL_PROXY", "http://all.test:9"}, {"REQUEST_METHOD", "GET"}},
     "http://broker.test",
     "error: refusing to use HTTP_PROXY value in CGI environment"},
    {"CGI leaves https",
     {{"ALL_PROXY", "http://all.test:9"}, {"REQUEST_METHOD", "GET"}},
     "https://broker.test",
     "http://all.test:9"},
    {"CGI without proxy is direct", {{"REQUEST_METHOD", "GET"}}, "http://broker.test", ""},
    {"nothing set", {}, "https://broker.test", ""},
    {"other scheme direct", {{"ALL_PROXY", "http://all.test:9"}}, "ftp://broker.test", ""},
    {"star alone", {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "*"}}, "https://broker.test", ""},
    {"star among others", {{"HTTPS_PROXY", "ftp://bad"}, {"NO_PROXY", "other.test, *"}}, "https://broker.test", ""},
    {"bare domain itself", {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "example.com"}}, "https://example.com", ""},
    {"bare domain below", {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "example.com"}}, "https://x.example.com", ""},
    {"bare domain without dot",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "example.com"}},
     "https://badexample.com",
     "http://a.test:9"},
    {"leading dot below",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", ".example.com"}},
     "https://x.example.com",
     ""},
    {"leading dot itself",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", ".example.com"}},
     "https://example.com",
     "http://a.test:9"},
    {"star dot itself",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "*.example.com"}},
     "https://example.com",
     "http://a.test:9"},
    {"star dot below",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "*.example.com"}},
     "https://a.b.example.com",
     ""},
    {"domain entry case and spaces",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", " , EXAMPLE.com ,"}},
     "https://Example.COM",
     ""},
    {"domain port matches",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "example.com:8443"}},
     "https://example.com:8443",
     ""},
    {"domain port vs default",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "example.com:8443"}},
     "https://example.com",
     "http://a.test:9"},
    {"domain port 443 vs default",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "example.com:443"}},
     "https://example.com",
     ""},
    {"cidr", {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "10.0.0.0/8"}}, "http://10.1.2.3:8080", ""},
    {"cidr host bits cleared", {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "10.9.9.9/8"}}, "http://10.1.2.3", ""},
    {"cidr outside",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "10.0.0.0/8"}},
     "http://11.1.2.3",
     "http://a.test:9"},
    {"ip with port, default port",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "10.0.0.1:80"}},
     "http://10.0.0.1",
     ""},
    {"ip with port, other port",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "10.0.0.1:80"}},
     "http://10.0.0.1:8080",
     "http://a.test:9"},
    {"ipv6 in brackets with port",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "[2001:db8::1]:8080"}},
     "http://[2001:db8::1]:8080",
     ""},
    {"ipv6 bare", {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "2001:db8::1"}}, "https://[2001:db8::1]", ""},
    {"ipv6 bracketed without port",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "[2001:db8::1]"}},
     "https://[2001:db8::1]:9",
     ""},
    {"mapped entry exempts plain target",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "::ffff:192.0.2.7"}},
     "https://192.0.2.7",
     ""},
    {"plain entry exempts mapped target",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "192.0.2.7"}},
     "https://[::ffff:192.0.2.7]",
     ""},
    {"name entry never exempts ip",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "example.com"}},
     "https://192.0.2.7",
     "http://a.test:9"},
    {"ip entry never exempts name",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "192.0.2.7"}},
     "https://example.com",
     "http://a.test:9"},
    {"cidr never exempts name",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "0.0.0.0/0"}},
     "https://example.com",
     "http://a.test:9"},
    {"only a dot skipped",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", "*.,."}},
     "https://example.com",
     "http://a.test:9"},
    {"empty host with port skipped",
     {{"ALL_PROXY", "http://a.test:9"}, {"NO_PROXY", ":443"}},
     "https://example.com",
     "http://a.test:9"},
    {"localhost", {{"ALL_PROXY", "http://a.test:9"}}, "https://LocalHost:8443", ""},
    {"loopback v4", {{"ALL_PROXY", "http://a.test:9"}}, "https://127.0.0.2", ""},
    {"loopback v6", {{"ALL_PROXY", "http://a.test:9"}}, "https://[::1]:8443", ""},
    {"loopback mapped", {{"ALL_PROXY", "http://a.test:9"}}, "https://[::ffff:127.0.0.1]", ""},
    {"name ending in localhost", {{"ALL_PROXY", "http://a.test:9"}}, "https://my.localhost", "http://a.test:9"},
    {"no URL", {{"ALL_PROXY", "http://a.test:9"}}, "", ""},
};

// The test list shows a case by its name, not by its bytes.
void PrintTo(const proxyCase& c, std::ostream* os) { *os << c.name; }

class ProxyRule : public ::testing::TestWithParam<proxyCase> {};

TEST_P(ProxyRule, ChoosesAsTheTableSays) {
  const auto& c = GetParam();
  EXPECT_EQ(choose(c.env, c.target), c.want) << c.name;
}

// GoogleTest wants names made of ASCII letters, digits and underscores, without repeats in the
// suite. `cidr outside` becomes `cidr_outside`; two rows whose names differ in punctuation alone
// could clash.
INSTANTIATE_TEST_SUITE_P(Cases, ProxyRule, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
  for (auto& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(ProxyRule, EnvironmentIsReadOnce) {
  envMap env{{"HTTPS_PROXY", "http://first.test:1"}};
  auto fn = fromEnv([&env](std::string_view k) {
    auto it = env.find(k);
    return it == env.end() ? std::string() : it->second;
  });
  // The lookup holds env by reference, so a chooser that read it only when called would see this
  // second value.
  env["HTTPS_PROXY"] = "http://second.test:1";
  EXPECT_EQ(fn("https://broker.test")->value_or(""), "http://first.test:1");
}

// Proxy values are trimmed and a blank one counts as unset, but a single space here is enough to
// mark a CGI program. The refusal also needs an http target and a proxy to refuse; in the table,
// https targets keep their proxy.
TEST(ProxyRule, RequestMethodIsNotTrimmed) {
  // A REQUEST_METHOD of spaces is still non-empty: the process is a CGI program.
  EXPECT_EQ(choose({{"HTTP_PROXY", "http://p.test:1"}, {"REQUEST_METHOD", " "}}, "http://broker.test"),
            "error: refusing to use HTTP_PROXY value in CGI environment");
}

TEST(NoProxy, StarStopsReading) {
  config c;
  // The star sets matchAll and ends the reading: a.test, which comes before it, stays in the list,
  // and b.test after it is not added.
  c.parseNoProxy("a.test,*,b.test");
  EXPECT_TRUE(c.matchAll);
  ASSERT_EQ(c.domainMatchers.size(), 1u);
  // The suffix is stored with a leading dot, which keeps an entry example.com from matching
  // badexample.com.
  EXPECT_EQ(c.domainMatchers[0].suffix, ".a.test");
}

TEST(NoProxy, EntriesAreClassified) {
  config c;
  // Eight entries go to three lists: one range, three single addresses and three names, with []
  // going to none. Order within a list follows the input, which the indexes below rely on.
  c.parseNoProxy("10.1.2.3/16, [::1]:8080, ::ffff:10.0.0.1, fe80::1%eth0, *.Example.com:443, [], a:b:c, x");
  ASSERT_EQ(c.cidrMatchers.size(), 1u);
  EXPECT_EQ(c.cidrMatchers[0].base, *parseIP("10.1.0.0"));
  ASSERT_EQ(c.ipMatchers.size(), 3u);
  EXPECT_EQ(c.ipMatchers[0].port, "8080");
  EXPECT_TRUE(c.ipMatchers[1].ip.is4);  // mapped form stored as IPv4
  // The zone after the percent sign is dropped, so fe80::1%eth0 compares equal to fe80::1.
  EXPECT_EQ(c.ipMatchers[2].ip, *parseIP("fe80::1"));
  ASSERT_EQ(c.domainMatchers.size(), 3u);  // "[]" is an empty host and skipped
  // The star is stripped and the name put in lower case, leaving the dot in front.
  EXPECT_EQ(c.domainMatchers[0].suffix, ".example.com");
  EXPECT_EQ(c.domainMatchers[0].port, "443");
  // matchHost tells whether the name itself is covered besides the names below it. A star-dot
  // entry covers only those below; the bare name x covers both.
  EXPECT_FALSE(c.domainMatchers[0].matchHost);
  EXPECT_EQ(c.domainMatchers[1].suffix, ".a:b:c");  // a malformed entry becomes a name, never an error
  EXPECT_TRUE(c.domainMatchers[2].matchHost);
}

}  // namespace
}  // namespace tovi::proxyenv
