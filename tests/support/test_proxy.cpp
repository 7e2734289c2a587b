/*
 * Accepts loopback connections on its own thread and gives each client a session thread that does
 * the proxy handshake, connects to the target and copies bytes both ways. The kind picked at
 * construction decides between HTTP CONNECT and SOCKS5 for the handshake, the reply and the URL.
 * Targets are recorded as the client asked for them, even though names are not looked up. Waits
 * for incoming data go through short polls that watch a shared stop flag, which is how the
 * destructor ends the threads.
 */
#include "support/test_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace tovi::testing {
namespace {

// The longest a poll sleeps before the stop flag is looked at again.
constexpr int kPollMs = 50;

// Waits until fd is readable or the proxy stops; false when it stopped.
bool readable(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, kPollMs);
    if (n > 0) return true;
    // A timeout or an interrupting signal just goes round again; other poll errors count as the
    // end.
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

bool readExactly(int fd, void* buf, std::size_t n, const std::atomic<bool>& stop) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    if (!readable(fd, stop)) return false;
    const ssize_t got = ::read(fd, p, n);
    // An end of stream before all n bytes have arrived is a failure as well.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* buf, std::size_t n) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; the default SIGPIPE would kill the whole test process.
    const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// An IPv4 address as asked; any name is 127.0.0.1.
int connectTo(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // inet_pton returns 1 only for a dotted IPv4 address, so "broker.test" and IPv6 text both lead
  // to loopback on the port asked for.
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies both ways until either side closes or the proxy stops.
void relay(int a, int b, const std::atomic<bool>& stop) {
  char buf[16384];
  while (!stop) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    const int n = ::poll(p, 2, kPollMs);
    if (n < 0 && errno != EINTR) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors also lead to the read, so bytes sent before a close are still passed
      // on and the end shows up as a result of 0 or less.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(p[i].fd, buf, sizeof buf);
      // The first end of stream stops both directions; a half-closed connection is not kept going.
      if (got <= 0 || !writeAll(p[1 - i].fd, buf, static_cast<std::size_t>(got))) return;
    }
  }
}

}  // namespace

testProxy::testProxy(kind k) : kind_(k) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port was left at 0, so the kernel picks a free one and getsockname reports which.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("test proxy: cannot listen");
  port_ = ntohs(a.sin_port);
  // Started last, once the listener and the port are ready.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

testProxy::~testProxy() {
  stop_ = true;
  // Joined before the sessions, so no new session is added while they are walked.
  acceptor_.join();
  std::lock_guard lock(mu_);
  for (auto& t : sessions_) t.join();
  ::close(listener_);
}

std::string testProxy::url() const {
  // The h in socks5h leaves name lookup to the proxy, so the target arrives as a name and is
  // recorded as one.
  return (kind_ == kind::connect ? "http://127.0.0.1:" : "socks5h://127.0.0.1:") + std::to_string(port_);
}

std::vector<std::string> testProxy::targets() const {
  std::lock_guard lock(mu_);
  return targets_;
}

void testProxy::acceptLoop() {
  while (readable(listener_, stop_)) {
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::lock_guard lock(mu_);
    sessions_.emplace_back([this, c] { serve(c); });
  }
}

void testProxy::serve(int client) {
  std::string host;
  int port = 0;
  if (handshake(client, host, port)) {
    {
      std::lock_guard lock(mu_);
      // Recorded before the connection is tried, so targets that refuse are listed too.
      targets_.push_back(host + ":" + std::to_string(port));
    }
    const int upstream = connectTo(host, port);
    const bool ok = upstream >= 0;
    if (kind_ == kind::connect) {
      const std::string head = ok ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
      writeAll(client, head.data(), head.size());
    } else {
      // The SOCKS5 reply: version, status (0 for success, 5 for refused), a reserved byte, address
      // type IPv4, then four address and two port bytes left at zero.
      const unsigned char rep[10] = {5, static_cast<unsigned char>(ok ? 0 : 5), 0, 1, 0, 0, 0, 0, 0, 0};
      writeAll(client, rep, sizeof rep);
    }
    if (ok) {
      relay(client, upstream, stop_);
      ::close(upstream);
    }
  }
  ::close(client);
}

bool testProxy::handshake(int client, std::string& host, int& port) {
  if (kind_ == kind::connect) {
    std::string head;
    char ch;
    while (head.find("\r\n\r\n") == std::string::npos) {
      // Reading byte by byte stops exactly at the blank line; a larger read could swallow the
      // first bytes meant for the tunnel. The size check ends a head that never finishes.
      if (head.size() > 8192 || !readExactly(client, &ch, 1, stop_)) return false;
      head += ch;
    }
    // "CONNECT host:port HTTP/1.1"
    if (!head.starts_with("CONNECT ")) return false;
    // In "CONNECT broker.test:443 HTTP/1.1" the next space is at index 23, so 15 characters are
    // taken: "broker.test:443".
    const auto target = head.substr(8, head.find(' ', 8) - 8);
    // The last colon is the one before the port, as an IPv6 address has colons of its own.
    const auto colon = target.rfind(':');
    if (colon == std::string::npos) return false;
    host = target.substr(0, colon);
    port = std::stoi(target.substr(colon + 1));
    return true;
  }
  unsigned char greet[2];
  if (!readExactly(client, greet, 2, stop_) || greet[0] != 5) return false;
  std::vector<unsigned char> methods(greet[1]);
  // The offered methods are read only to clear them from the stream; the answer is method 0, no
  // authentication, whatever was offered.
  if (!readExactly(client, methods.data(), methods.size(), stop_)) return false;
  const unsigned char choice[2] = {5, 0};
  if (!writeAll(client, choice, 2)) return false;
  unsigned char req[4];
  // Command 1 is CONNECT, the only one served.
  if (!readExactly(client, req, 4, stop_) || req[0] != 5 || req[1] != 1) return false;
  // Address type 1 is four IPv4 bytes, 3 a name behind a length byte, and 4 sixteen IPv6 bytes.
  if (req[3] == 1) {
    unsigned char ip[4];
    if (!readExactly(client, ip, 4, stop_)) return false;
    char text[INET_ADDRSTRLEN];
    host = ::inet_ntop(AF_INET, ip, text, sizeof text);
  } else if (req[3] == 3) {
    unsigned char len;
    if (!readExactly(client, &len, 1, stop_)) return false;
    host.resize(len);
    if (!readExactly(client, host.data(), len, stop_)) return false;
  } else if (req[3] == 4) {
    unsigned char ip[16];
    if (!readExactly(client, ip, 16, stop_)) return false;
    char text[INET6_ADDRSTRLEN];
    host = ::inet_ntop(AF_INET6, ip, text, sizeof text);
  } else {
    return false;
  }
  unsigned char p[2];
  if (!readExactly(client, p, 2, stop_)) return false;
  // The port comes high byte first: 1 and 187 give 256 + 187 = 443.
  port = p[0] << 8 | p[1];
  return true;
}

}  // namespace tovi::testing
