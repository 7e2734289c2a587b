// The caller's public IPv4 address, as a trace endpoint reports it in its
// "ip=" line. The built-in endpoint is reached only through the guarded
// dialer; any other address (TOVI_EGRESS_TRACE_URL) through a plain one.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "netguard/netguard.h"

namespace tovi::egress {

// The built-in trace endpoint, used when TOVI_EGRESS_TRACE_URL is empty.
inline constexpr std::string_view kDefaultTraceURL = "https://www.cloudflare.com/cdn-cgi/trace";

inline constexpr std::size_t kBodyLimit = 16384;

// How one detection reaches the endpoint: the dialer of its connections,
// and the roots its TLS trusts (PEM; empty for the system's).
struct traceClient {
  netguard::Dialer dialer;
  std::string rootsPEM;
};

// The client for the built-in endpoint, and the one for any other URL.
const traceClient& guardedClient();
const traceClient& plainClient();

// The address in dotted-decimal form, or the reason it is not known. The
// client may be null: the guarded one serves the built-in URL, the plain one
// every other.
std::expected<std::string, std::string> Detect(const netguard::context& ctx, const traceClient* c,
                                               std::string_view url);

// The address in a trace answer (at most kBodyLimit bytes of it).
std::expected<std::string, std::string> parseTrace(std::string_view body);

}  // namespace tovi::egress
