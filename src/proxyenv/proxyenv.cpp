/*
 * Decides for each request between a proxy URL, a direct connection and an error. fromEnv reads
 * the variables once, newConfig parses them into a config, and the returned function and its
 * copies share that config unchanged. proxyForRequest first asks useProxy whether the target is
 * excluded, and only then picks the scheme's own proxy or the ALL_PROXY fallback. NO_PROXY entries
 * are sorted into prefix, address and domain matchers up front, so useProxy compares without
 * parsing them again.
 */
#include "proxyenv/proxyenv.h"

#include <algorithm>
#include <memory>

#include "base/format.h"
#include "base/text.h"
#include "platform/platform.h"

namespace tovi::proxyenv {
namespace {

constexpr std::string_view kSchemes[] = {"http", "https", "socks5", "socks5h"};

struct defaultPort {
  std::string_view scheme;
  std::string_view port;
};
constexpr defaultPort kDefaultPorts[] = {{"http", "80"}, {"https", "443"}, {"socks5", "1080"}, {"socks5h", "1080"}};

std::string portOfScheme(std::string_view scheme) {
  for (const auto& d : kDefaultPorts)
    if (d.scheme == scheme) return std::string(d.port);
  return {};
}

bool isLoopback(const ipAddr& a) {
  if (a.is4) return a.bytes[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kOne{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a.bytes == kOne;
}

// The proxy URL handed to the transport: scheme, user information, host and
// the port, with the scheme's default port written out.
std::string proxyText(const url& p) {
  std::string out = p.scheme + "://";
  if (p.hasUserinfo) out += p.userinfo + "@";
  const std::string name = p.hostname();
  // hostname() has dropped the brackets; a colon left in the name means they must go back, or the
  // port could not be told apart: "::1" becomes "[::1]:80" for http.
  out += name.find(':') != std::string::npos ? "[" + name + "]" : name;
  const std::string port = p.port();
  out += ":" + (port.empty() ? portOfScheme(p.scheme) : port);
  return out;
}

}  // namespace

std::optional<ipAddr> parseIP(std::string_view text) {
  auto ip = ipAddr::parse(text);
  if (!ip) return std::nullopt;
  return ip->plain();
}

std::string getEnvAny(const envReader& getenv, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    const std::string value = getenv(name);
    if (auto v = trimSpace(value); !v.empty()) return std::string(v);
  }
  return {};
}

std::expected<std::optional<url>, std::string> parseProxy(std::string_view value, std::string_view name) {
  const auto v = trimSpace(value);
  if (v.empty()) return std::optional<url>();
  std::string text(v);
  // Without this, "proxy.local:3128" would parse as scheme "proxy.local" with no host and be
  // refused.
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto u = parseURL(text);
  if (!u || u->host.empty() || u->hostname().empty()) return std::unexpected(format("invalid %s address", name));
  if (std::find(std::begin(kSchemes), std::end(kSchemes), u->scheme) == std::end(kSchemes))
    return std::unexpected(format("unsupported %s scheme %q", name, u->scheme));
  return u;
}

void config::parseNoProxy(std::string_view value) {
  for (const std::string& item : splitItems(value)) {
    const std::string entry = asciiLower(item);
    if (entry == "*") {
      // useProxy looks at matchAll before the matcher lists, so the remaining entries no longer
      // matter.
      matchAll = true;
      return;
    }
    // Tried before the port is split off, since an IPv6 prefix has colons of its own. A prefix
    // applies to every port.
    if (auto prefix = platform::parsePrefix(entry)) {
      cidrMatchers.push_back(*prefix);
      continue;
    }
    std::string host = entry, port;
    if (auto hp = platform::splitHostPort(entry)) {
      host = std::string(hp->host);
      port = std::string(hp->port);
    }
    // An entry without a port, such as "[::1]", still has its brackets here, and parseIP is given
    // the bare address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) continue;
    if (auto ip = parseIP(host)) {
      ipMatchers.push_back({*ip, port});
      continue;
    }
    // Suffixes are stored with a leading dot. "*.example.com" and ".example.com" both give
    // ".example.com" with matchHost false, covering subdomains only; "example.com" gives the same
    // suffix with matchHost true, covering the domain itself as well.
    if (host.starts_with("*.")) host.erase(0, 1);
    bool matchHost = false;
    if (!host.starts_with(".")) {
      host.insert(0, ".");
      matchHost = true;
    }
    // "." and "*." name no domain; kept, the suffix "." would match any host written with a
    // trailing dot.
    if (host == ".") continue;
    domainMatchers.push_back({host, port, matchHost});
  }
}

bool config::useProxy(const url& target) const {
  if (matchAll) return false;
  const std::string host = asciiLower(trimSpace(target.hostname()));
  if (host.empty() || host == "localhost") return false;
  std::string port = target.port();
  if (port.empty()) port = portOfScheme(target.scheme);
  if (auto ip = parseIP(host)) {
    if (isLoopback(*ip)) return false;
    for (const auto& p : cidrMatchers)
      if (p.contains(*ip)) return false;
    for (const auto& m : ipMatchers)
      if (m.ip == *ip && (m.port.empty() || m.port == port)) return false;
    // Domain matchers are never tried on an address, so a suffix cannot match its last digits.
    return true;
  }
  for (const auto& m : domainMatchers) {
    // The dot in the suffix keeps "notexample.com" from matching "example.com"; substr(1) drops it
    // to compare the bare domain.
    const bool named = host.ends_with(m.suffix) || (m.matchHost && host == std::string_view(m.suffix).substr(1));
    if (named && (m.port.empty() || m.port == port)) return false;
  }
  return true;
}

proxyChoice config::proxyForRequest(std::string_view requestURL) const {
  const auto target = parseURL(requestURL);
  // Checked before the stored errors, so an excluded target still connects directly when
  // HTTP_PROXY is malformed.
  if (!target || !useProxy(*target)) return std::optional<std::string>();
  const std::optional<url>* chosen = nullptr;
  if (target->scheme == "http") {
    if (httpProxyErr) return std::unexpected(*httpProxyErr);
    chosen = httpProxy ? &httpProxy : &allProxy;
    if (!*chosen) return std::optional<std::string>();
    // Under CGI a request's "Proxy" header arrives as HTTP_PROXY, so the value may come from the
    // client. Only http targets are refused.
    if (cgi) return std::unexpected(std::string("refusing to use HTTP_PROXY value in CGI environment"));
  } else if (target->scheme == "https") {
    if (httpsProxyErr) return std::unexpected(*httpsProxyErr);
    chosen = httpsProxy ? &httpsProxy : &allProxy;
    if (!*chosen) return std::optional<std::string>();
  } else {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(proxyText(**chosen));
}

config newConfig(std::string_view httpValue, std::string_view httpsValue, std::string_view allValue,
                 std::string_view noValue, bool cgi) {
  config c;
  c.cgi = cgi;
  if (auto p = parseProxy(httpValue, "HTTP_PROXY"); p)
    c.httpProxy = *p;
  else
    c.httpProxyErr = p.error();
  if (auto p = parseProxy(httpsValue, "HTTPS_PROXY"); p)
    c.httpsProxy = *p;
  else
    c.httpsProxyErr = p.error();
  if (auto p = parseProxy(allValue, "ALL_PROXY"); p) c.allProxy = *p;
  c.parseNoProxy(noValue);
  return c;
}

proxyFunc fromEnv(const envReader& getenv) {
  const envReader read = getenv ? getenv : envReader(platform::getenv);
  auto cfg = std::make_shared<const config>(
      newConfig(getEnvAny(read, {"HTTP_PROXY", "http_proxy"}), getEnvAny(read, {"HTTPS_PROXY", "https_proxy"}),
                getEnvAny(read, {"ALL_PROXY", "all_proxy"}), getEnvAny(read, {"NO_PROXY", "no_proxy"}),
                !read("REQUEST_METHOD").empty()));
  return [cfg](std::string_view requestURL) { return cfg->proxyForRequest(requestURL); };
}

}  // namespace tovi::proxyenv
