/*
 * Answers HTTP requests on a loopback port with one fixed reply, from a single thread that takes
 * connections one after another. For each it reads the request head, records it under the mutex,
 * sends the reply and closes. The destructor raises the stop flag and joins the thread before
 * closing the listener that thread polls.
 */
#include "support/trace_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/format.h"

namespace tovi::testing {

traceServer::traceServer(std::string rawReply) : reply_(std::move(rawReply)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 16);
  // The port was left at 0, so the system chose one; getsockname tells which.
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the listener and the port are ready.
  thread_ = std::thread([this] { serve(); });
}

traceServer::~traceServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

// For the body "hi" the header says Content-Length: 2.
std::string traceServer::ok(std::string_view body) {
  return format("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s", body.size(), body);
}

std::string traceServer::url() const { return format("http://127.0.0.1:%d/cdn-cgi/trace", port_); }

std::vector<std::string> traceServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void traceServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // Waking every 50 ms lets the loop notice stop_ when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    std::string head;
    char buf[4096];
    // The blank line may arrive split over two reads, so the whole text is searched each time. Two
    // seconds of silence, a closed connection or an error ends the reading, and what came so far
    // is still recorded.
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd q{conn, POLLIN, 0};
      if (::poll(&q, 1, 2000) <= 0) break;
      const ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    {
      // Recorded before replying, so a client that has the reply finds its request listed.
      std::lock_guard lock(mu_);
      requests_.push_back(head);
    }
    for (std::size_t sent = 0; sent < reply_.size();) {
      // May send only part of the reply, hence the loop. MSG_NOSIGNAL turns a closed peer into an
      // error instead of a SIGPIPE that would end the test process.
      const ssize_t n = ::send(conn, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(conn, SHUT_WR);
    ::close(conn);
  }
}

}  // namespace tovi::testing
