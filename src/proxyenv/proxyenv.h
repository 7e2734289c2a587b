// The proxy rule of the remote broker client: HTTP_PROXY, HTTPS_PROXY,
// ALL_PROXY and NO_PROXY (upper case first), read once, then asked for every
// outgoing request. Loopback targets are never proxied; a bad HTTP_PROXY or
// HTTPS_PROXY value fails the requests it would have served.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipaddr.h"
#include "proxyenv/url.h"

namespace tovi::proxyenv {

// An unset variable reads as empty.
using envReader = std::function<std::string(std::string_view)>;

// The proxy for one request: a proxy URL (with its port always written), or
// nothing for a direct connection, or the error that fails the request.
using proxyChoice = std::expected<std::optional<std::string>, std::string>;
using proxyFunc = std::function<proxyChoice(std::string_view requestURL)>;

using platform::ipAddr;
using platform::ipPrefix;

// An address as the proxy rule compares it: no zone, the IPv4-mapped form
// turned into plain IPv4.
std::optional<ipAddr> parseIP(std::string_view text);

struct ipMatcher {
  ipAddr ip;
  std::string port;  // empty: any port
};

struct domainMatcher {
  std::string suffix;  // lower case, always begins with "."
  std::string port;    // empty: any port
  bool matchHost = false;
};

struct config {
  std::optional<url> httpProxy;
  std::optional<std::string> httpProxyErr;
  std::optional<url> httpsProxy;
  std::optional<std::string> httpsProxyErr;
  std::optional<url> allProxy;
  bool cgi = false;
  bool matchAll = false;
  std::vector<ipPrefix> cidrMatchers;
  std::vector<ipMatcher> ipMatchers;
  std::vector<domainMatcher> domainMatchers;

  // Adds the matchers of a NO_PROXY value.
  void parseNoProxy(std::string_view value);
  // Whether the target may be proxied at all.
  bool useProxy(const url& target) const;
  proxyChoice proxyForRequest(std::string_view requestURL) const;
};

// The trimmed value of the first of names that is not blank, or empty.
std::string getEnvAny(const envReader& getenv, std::initializer_list<std::string_view> names);

config newConfig(std::string_view httpValue, std::string_view httpsValue, std::string_view allValue,
                 std::string_view noValue, bool cgi);

// One variable's value as a proxy URL; name is the variable's upper-case name
// for the messages. An empty value gives neither URL nor error.
std::expected<std::optional<url>, std::string> parseProxy(std::string_view value, std::string_view name);

// Reads the variables now (the process environment when getenv is empty) and
// returns the per-request proxy function.
proxyFunc fromEnv(const envReader& getenv = {});

}  // namespace tovi::proxyenv
