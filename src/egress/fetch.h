// One GET of a trace endpoint: no proxy, no keep-alive, no redirect
// followed, at most kBodyLimit bytes of the answer kept.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "egress/egress.h"

namespace tovi::egress {

struct traceURL {
  std::string scheme;  // lower case
  std::string host;    // without brackets
  std::uint16_t port = 0;
};

// The scheme, host and port of an absolute URL; the error says what is wrong.
std::expected<traceURL, std::string> parseURL(std::string_view url);

struct traceAnswer {
  int status = 0;
  bool hasLocation = false;
  std::string body;       // at most kBodyLimit bytes
  std::string readError;  // the body could not be read to its end or the limit
};

// The exchange; the error is the transport's reason.
std::expected<traceAnswer, std::string> fetch(const netguard::context& ctx, const traceClient& c, std::string_view url,
                                              const traceURL& parts);

}  // namespace tovi::egress
