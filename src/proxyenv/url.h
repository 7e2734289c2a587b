// The few parts of an absolute URL that the proxy rule needs: scheme,
// user information, host and port. Parsing follows the generic URL grammar
// strictly enough that a malformed proxy value is refused rather than
// guessed at.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovi::proxyenv {

struct url {
  std::string scheme;    // lower case
  std::string userinfo;  // as written (still percent-encoded); empty when none
  bool hasUserinfo = false;
  std::string host;  // host and optional port as written, IPv6 in brackets

  // The host without port and brackets.
  std::string hostname() const;
  // The port after the host's last colon; empty when none.
  std::string port() const;
};

// Parses an absolute URL; nothing when it is malformed.
std::optional<url> parseURL(std::string_view text);

}  // namespace tovi::proxyenv
