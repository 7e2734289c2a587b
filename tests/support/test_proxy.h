// Loopback proxies for tests: HTTP CONNECT and SOCKS5 (no authentication).
// A name the client asks for is taken to be 127.0.0.1 (on the asked port),
// so a made-up name such as "broker.test" reaches a local test server
// without any name lookup; an IPv4 address is connected as asked. Every
// target asked for is recorded.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovi::testing {

class testProxy {
 public:
  enum class kind { connect, socks5 };

  explicit testProxy(kind k);
  ~testProxy();
  testProxy(const testProxy&) = delete;
  testProxy& operator=(const testProxy&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "socks5h://127.0.0.1:PORT".
  std::string url() const;
  // "host:port" of every tunnel asked for, in order.
  std::vector<std::string> targets() const;

 private:
  void acceptLoop();
  void serve(int client);
  bool handshake(int client, std::string& host, int& port);

  kind kind_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> sessions_;
  std::vector<std::string> targets_;
};

}  // namespace tovi::testing
