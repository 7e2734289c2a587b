/*
 * Opens TCP connections while refusing private, loopback and other special address ranges.
 * DialContext splits host and port, has LookupSafeIPs turn the host into vetted addresses, then
 * tries them in order through a connector, tcpConnect by default. The verdict on an address is
 * made twice: once after the lookup and again in the control hook from baseDialer, which
 * tcpConnect calls before it opens a socket. In both places an exempt callback is asked first and
 * overrides the blocked list. Name lookups run on a detached thread that shares a lookupState with
 * the waiting caller.
 */
#include "netguard/netguard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/text.h"
#include "platform/sockets.h"

namespace tovi::netguard {
namespace {

using std::chrono::milliseconds;

// Used when the Dialer has no base template. tcpConnect applies it per address, so three
// unresponsive addresses can take 30 s unless the context ends sooner.
constexpr milliseconds kConnectTimeout{10000};
constexpr milliseconds kKeepAlive{30000};
// How often a wait looks at the context's cancellation.
constexpr milliseconds kCancelCheck{100};

using prefix = platform::ipPrefix;

// Aborts the process on a text that does not parse; skipping it would silently leave that range
// open.
std::vector<prefix> mustParsePrefixes(const std::vector<std::string_view>& texts) {
  std::vector<prefix> out;
  for (auto t : texts) {
    auto p = platform::parsePrefix(t);
    if (!p) std::abort();  // the list is fixed
    out.push_back(*p);
  }
  return out;
}

const std::vector<prefix>& blockedPrefixes() {
  // A function-local static is parsed once, on first use, and its initialization is thread-safe.
  static const std::vector<prefix> prefixes = mustParsePrefixes(blockedPrefixTexts());
  return prefixes;
}

bool isSpecial4(const std::array<std::uint8_t, 16>& b) {
  return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
         (b[0] == 169 && b[1] == 254) || (b[0] & 0xF0) == 224 || (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0);
}

bool isSpecial6(const std::array<std::uint8_t, 16>& b) {
  const bool zeroHead = std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; });
  if (zeroHead && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  // Clearing the lowest bit makes fc and fd both match.
  if ((b[0] & 0xFE) == 0xFC) return true;                   // fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;   // fe80::/10
  return b[0] == 0xFF;                                      // every multicast, ff01:: and ff02:: included
}

// Works on the address text handed to the control hook, which must hold an IP literal. Text that
// cannot be split or parsed counts as blocked, so a malformed address stops the dial.
std::optional<error> recheck(const Dialer& d, std::string_view address) {
  auto hp = splitHostPort(address);
  if (!hp) return error{errorKind::blocked, format("%s: invalid address %q", kErrBlocked, address)};
  auto ip = ipAddr::parse(hp->first);
  if (!ip) return error{errorKind::blocked, format("%s: unparseable IP %q", kErrBlocked, hp->first)};
  return d.exempt && d.exempt(*ip) ? std::nullopt : CheckAddr(*ip);
}

// IPv6 text contains colons itself, so it needs brackets for splitHostPort to find the port again
// in recheck.
std::string joinHostPort(const ipAddr& ip, std::string_view port) {
  return ip.is4 ? format("%s:%s", ip.text(), port) : format("[%s]:%s", ip.text(), port);
}

// Which family a network name allows: 4, 6 or 0 for either.
int familyOf(std::string_view network) {
  if (network == "tcp4" || network == "udp4") return 4;
  if (network == "tcp6" || network == "udp6") return 6;
  return 0;
}

// Address bytes are copied in network order, the layout the range tests index; IPv4 fills the
// first four. Families other than IPv4 and IPv6 give no address.
std::optional<ipAddr> fromSockaddr(const sockaddr* sa) {
  ipAddr ip;
  ip.valid = true;
  if (sa->sa_family == AF_INET) {
    ip.is4 = true;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    return ip;
  }
  if (sa->sa_family == AF_INET6) {
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

// What a background lookup hands back; shared so that a lookup that outlives
// its deadline finishes on its own.
struct lookupState {
  // Guards the fields below, which the lookup thread writes and the caller reads.
  std::mutex mu;
  std::condition_variable ready;
  bool finished = false;
  // A getaddrinfo code, so its text comes from gai_strerror and not from strerror.
  int rc = 0;
  std::vector<ipAddr> addrs;
};

std::string sysError(int e) { return std::strerror(e); }

}  // namespace

connection& connection::operator=(connection&& o) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    // Ownership moves with the number: -1 means nothing to close, so the source's destructor
    // leaves the descriptor alone.
    fd_ = std::exchange(o.fd_, -1);
    peer_ = std::move(o.peer_);
  }
  return *this;
}

connection::~connection() {
  if (fd_ >= 0) ::close(fd_);
}

const std::vector<std::string_view>& blockedPrefixTexts() {
  static const std::vector<std::string_view> texts = {
      "0.0.0.0/8",     "10.0.0.0/8",   "100.64.0.0/10",  "127.0.0.0/8",   "169.254.0.0/16",
      "172.16.0.0/12", "192.0.0.0/24", "192.168.0.0/16", "198.18.0.0/15", "224.0.0.0/4",
      "240.0.0.0/4",   "::/128",       "::1/128",        "64:ff9b::/96",  "64:ff9b:1::/48",
      "100::/64",      "fc00::/7",     "fe80::/10",      "fec0::/10",     "ff00::/8",
  };
  return texts;
}

bool IsBlockedIP(const ipAddr& addr) {
  // An address that was never filled in is refused.
  if (!addr.valid) return true;
  const ipAddr ip = addr.plain();
  if (ip.is4 ? isSpecial4(ip.bytes) : isSpecial6(ip.bytes)) return true;
  for (const auto& p : blockedPrefixes())
    if (p.contains(ip)) return true;
  if (!ip.is4 && ip.bytes[0] == 0x20 && ip.bytes[1] == 0x02)
    return IsBlockedIP(ipAddr::v4(ip.bytes[2], ip.bytes[3], ip.bytes[4], ip.bytes[5]));
  return false;
}

std::optional<error> CheckAddr(const ipAddr& ip) {
  if (!IsBlockedIP(ip)) return std::nullopt;
  return error{errorKind::blocked, format("%s: %s", kErrBlocked, ip.text())};
}

std::optional<error> Dialer::check(const ipAddr& ip) const {
  if (exempt && exempt(ip)) return std::nullopt;
  return CheckAddr(ip);
}

result<std::vector<ipAddr>> Dialer::LookupSafeIPs(const context& ctx, std::string_view network,
                                                  std::string_view rawHost) const {
  const std::string_view host = trimSpace(rawHost);
  if (host.empty()) return std::unexpected(error{errorKind::noAddresses, format("%s: empty host", kErrNoAddresses)});
  const int family = familyOf(network);
  // An IP literal never reaches the resolver. Its range is checked before its family, so a blocked
  // literal reports the blocked kind even on a network of the other family.
  if (auto literal = ipAddr::parse(host)) {
    if (auto e = check(*literal)) return std::unexpected(*e);
    const ipAddr ip = literal->plain();
    if (family == 4 && !ip.is4)
      return std::unexpected(
          error{errorKind::noAddresses, format("%s: IPv6 address not allowed on %s", kErrNoAddresses, network)});
    if (family == 6 && ip.is4)
      return std::unexpected(
          error{errorKind::noAddresses, format("%s: IPv4 address not allowed on %s", kErrNoAddresses, network)});
    return std::vector<ipAddr>{ip};
  }
  const std::string_view ask = family == 4 ? "ip4" : family == 6 ? "ip6" : "ip";
  auto found = resolver ? resolver(ctx, ask, host) : systemResolve(ctx, ask, host);
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return std::unexpected(error{errorKind::noAddresses, format("%s: %s", kErrNoAddresses, host)});
  std::vector<ipAddr> safe;
  for (const auto& ip : *found) {
    if (auto e = check(ip)) return std::unexpected(*e);
    safe.push_back(ip.plain());
  }
  return safe;
}

dialerTemplate Dialer::baseDialer() const {
  dialerTemplate d = base.value_or(dialerTemplate{kConnectTimeout, kKeepAlive, {}});
  // Copied before control is replaced, so the new hook calls the caller's hook and not itself.
  auto own = d.control;
  // The hook captures this, so the template must not outlive the Dialer. The caller's own hook
  // runs after recheck and can only refuse more, never lift a block.
  d.control = [this, own](std::string_view network, std::string_view address) -> std::optional<error> {
    if (auto e = recheck(*this, address)) return e;
    return own ? own(network, address) : std::nullopt;
  };
  return d;
}

result<connection> Dialer::DialContext(const context& ctx, std::string_view network, std::string_view address) const {
  auto hp = splitHostPort(address);
  if (!hp) return std::unexpected(hp.error());
  auto ips = LookupSafeIPs(ctx, network, hp->first);
  if (!ips) return std::unexpected(ips.error());
  const auto port = platform::parsePort(hp->second);
  if (!port) return std::unexpected(error{errorKind::other, format("dial %s %s: unknown port", network, address)});
  const dialerTemplate settings = baseDialer();
  const connector& dial = connect ? connect : connector(tcpConnect);
  std::optional<error> first;
  for (const auto& ip : *ips) {
    // The connector gets the vetted IP and not the host name, so no second lookup can swap in
    // another address.
    auto c = dial(ctx, network, ip, *port, settings);
    if (c) return c;
    // The error of the first address is the one reported. LookupSafeIPs never succeeds with an
    // empty list, so it is set whenever the loop ends without a connection.
    if (!first) first = c.error();
    if (ctx.done()) break;
  }
  return std::unexpected(*first);
}

result<std::pair<std::string, std::string>> splitHostPort(std::string_view a) {
  auto hp = platform::splitHostPort(a);
  if (!hp) return std::unexpected(error{errorKind::other, format("address %s: %s", a, hp.error())});
  return std::pair{std::string(hp->host), std::string(hp->port)};
}

result<std::vector<ipAddr>> systemResolve(const context& ctx, std::string_view network, std::string_view host) {
  auto state = std::make_shared<lookupState>();
  const int family = network == "ip4" ? AF_INET : network == "ip6" ? AF_INET6 : AF_UNSPEC;
  // getaddrinfo cannot be cancelled, so it runs detached. The thread holds its own copies of the
  // host name and the state pointer, because the caller may return first.
  std::thread([state, family, name = std::string(host)] {
    addrinfo hints{};
    hints.ai_family = family;
    // Asking for one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    std::vector<ipAddr> addrs;
    for (auto* p = list; rc == 0 && p; p = p->ai_next)
      if (auto ip = fromSockaddr(p->ai_addr)) addrs.push_back(*ip);
    if (list) ::freeaddrinfo(list);
    std::lock_guard lock(state->mu);
    state->rc = rc;
    state->addrs = std::move(addrs);
    state->finished = true;
    state->ready.notify_all();
  }).detach();
  std::unique_lock lock(state->mu);
  // A finished result is looked for before the context, so an answer that is already there wins
  // over a deadline that has just passed. The wait releases the lock, which lets the lookup thread
  // store its result.
  while (!state->finished) {
    if (ctx.done()) return std::unexpected(error{errorKind::other, format("lookup %s: i/o timeout", host)});
    state->ready.wait_until(lock, std::min(ctx.deadline, steadyClock::now() + kCancelCheck));
  }
  if (state->rc != 0)
    return std::unexpected(error{errorKind::other, format("lookup %s: %s", host, gai_strerror(state->rc))});
  return state->addrs;
}

result<connection> tcpConnect(const context& ctx, std::string_view network, const ipAddr& ip, std::uint16_t port,
                              const dialerTemplate& settings) {
  const std::string address = joinHostPort(ip, std::to_string(port));
  auto fail = [&](std::string_view op, std::string_view why) {
    return std::unexpected(error{errorKind::other, format("dial %s %s: %s: %s", network, address, op, why)});
  };
  // Runs before any socket exists. The error keeps its kind, so callers can still tell a blocked
  // address from a network failure.
  if (settings.control)
    if (auto e = settings.control(network, address))
      return std::unexpected(error{e->kind, format("dial %s %s: %s", network, address, e->text)});
  // The connection owns the descriptor from here on, so each early return below closes it.
  connection c(platform::newSocket(ip.is4 ? AF_INET : AF_INET6, SOCK_STREAM, 0), ip);
  if (c.fd() < 0 || ::fcntl(c.fd(), F_SETFL, ::fcntl(c.fd(), F_GETFL) | O_NONBLOCK) != 0)
    return fail("socket", sysError(errno));
  if (settings.keepAlive.count() > 0) {
    const int on = 1;
    // The socket options take whole seconds: 30000 ms becomes 30, used for both the idle time and
    // the probe interval. Their results are not checked, so a refused option does not end the
    // dial.
    const int secs = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(settings.keepAlive).count());
    ::setsockopt(c.fd(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(c.fd(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
    ::setsockopt(c.fd(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
  }
  sockaddr_storage ss{};
  socklen_t len;
  if (ip.is4) {
    auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    std::memcpy(&sa->sin_addr, ip.bytes.data(), 4);
    len = sizeof(sockaddr_in);
  } else {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(port);
    std::memcpy(&sa->sin6_addr, ip.bytes.data(), 16);
    len = sizeof(sockaddr_in6);
  }
  if (::connect(c.fd(), reinterpret_cast<sockaddr*>(&ss), len) == 0) return c;
  // EINPROGRESS is the normal answer of a non-blocking connect; the loop below waits for the
  // outcome.
  if (errno != EINPROGRESS) return fail("connect", sysError(errno));
  auto limit = ctx.deadline;
  // The earlier of the context's deadline and the connect timeout applies; a timeout of zero
  // leaves just the deadline.
  if (settings.connectTimeout.count() > 0) limit = std::min(limit, steadyClock::now() + settings.connectTimeout);
  while (true) {
    if (ctx.cancelled && ctx.cancelled()) return fail("connect", "operation was canceled");
    const auto now = steadyClock::now();
    if (now >= limit) return fail("connect", "i/o timeout");
    const auto wait = std::min(std::chrono::duration_cast<milliseconds>(limit - now), kCancelCheck);
    pollfd p{c.fd(), POLLOUT, 0};
    // The cast to milliseconds rounds down, so the extra one keeps a remainder of 0.4 ms from
    // becoming a zero timeout and a busy loop. A timeout or EINTR goes round again and rechecks
    // cancellation and limit.
    const int n = ::poll(&p, 1, static_cast<int>(wait.count()) + 1);
    if (n < 0 && errno != EINTR) return fail("connect", sysError(errno));
    if (n > 0) break;
  }
  // poll also reports a socket whose connect failed, so SO_ERROR tells success from failure.
  int soError = 0;
  socklen_t soLen = sizeof soError;
  ::getsockopt(c.fd(), SOL_SOCKET, SO_ERROR, &soError, &soLen);
  if (soError != 0) return fail("connect", sysError(soError));
  // The socket is still non-blocking when the caller receives it.
  return c;
}

}  // namespace tovi::netguard
