// A dialer that refuses internal and special-purpose addresses: it resolves
// the host itself, refuses the whole lookup when any address is blocked, and
// checks the exact address again just before connecting.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ipaddr.h"

namespace tovi::netguard {

using steadyClock = std::chrono::steady_clock;

// The sentinel causes; callers compare the kind, the text says it.
enum class errorKind { blocked, redirectsDisabled, noAddresses, other };

inline constexpr std::string_view kErrBlocked = "netguard: target IP address is blocked";
inline constexpr std::string_view kErrRedirectsDisabled = "netguard: redirects are disabled";
inline constexpr std::string_view kErrNoAddresses = "netguard: host resolved to no addresses";

struct error {
  errorKind kind = errorKind::other;
  std::string text;
};

template <class T>
using result = std::expected<T, error>;

// The deadline and cancellation of one operation.
struct context {
  steadyClock::time_point deadline = steadyClock::time_point::max();
  std::function<bool()> cancelled;  // optional
  bool done() const { return steadyClock::now() >= deadline || (cancelled && cancelled()); }
};

using platform::ipAddr;

bool IsBlockedIP(const ipAddr& ip);
// None, or "netguard: target IP address is blocked: <address>".
std::optional<error> CheckAddr(const ipAddr& ip);

// Resolves a host name for "ip4", "ip6" or "ip" within the context.
using Resolver =
    std::function<result<std::vector<ipAddr>>(const context&, std::string_view network, std::string_view host)>;

// An open connection and the address it reached; closed when destroyed.
class connection {
 public:
  connection() = default;
  explicit connection(int fd, ipAddr peer = {}) : fd_(fd), peer_(std::move(peer)) {}
  connection(connection&& o) noexcept : fd_(std::exchange(o.fd_, -1)), peer_(std::move(o.peer_)) {}
  connection& operator=(connection&& o) noexcept;
  ~connection();
  int fd() const { return fd_; }
  const ipAddr& peer() const { return peer_; }
  // Gives up ownership of the descriptor.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
  ipAddr peer_;
};

// The settings of an ordinary dialer.
struct dialerTemplate {
  std::chrono::milliseconds connectTimeout{0};  // 0: only the context limits
  std::chrono::milliseconds keepAlive{0};
  // Runs for the exact address about to be connected; an error aborts it.
  std::function<std::optional<error>(std::string_view network, std::string_view address)> control;
};

// Connects one TCP socket to an address within the limit.
using connector = std::function<result<connection>(const context&, std::string_view network, const ipAddr& ip,
                                                   std::uint16_t port, const dialerTemplate& settings)>;

struct Dialer {
  std::optional<dialerTemplate> base;
  Resolver resolver;  // empty: the system's
  // Test seams: the connect step, and addresses let through despite the rules.
  connector connect;
  std::function<bool(const ipAddr&)> exempt;

  result<std::vector<ipAddr>> LookupSafeIPs(const context& ctx, std::string_view network, std::string_view host) const;
  result<connection> DialContext(const context& ctx, std::string_view network, std::string_view address) const;
  // The ordinary dialer DialContext uses, with the re-check installed.
  dialerTemplate baseDialer() const;

 private:
  std::optional<error> check(const ipAddr& ip) const;
};

// The system's resolver, bounded by the context.
result<std::vector<ipAddr>> systemResolve(const context& ctx, std::string_view network, std::string_view host);

// A plain TCP connect bounded by the context and the settings' limit.
result<connection> tcpConnect(const context& ctx, std::string_view network, const ipAddr& ip, std::uint16_t port,
                              const dialerTemplate& settings);

// "host:port" split as a dialer does: brackets around an IPv6 host.
result<std::pair<std::string, std::string>> splitHostPort(std::string_view address);

// The blocked prefixes, in their order, as text.
const std::vector<std::string_view>& blockedPrefixTexts();

}  // namespace tovi::netguard
