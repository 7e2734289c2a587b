// A loopback TCP server standing in for the public trace endpoint: it
// answers every connection with one scripted raw HTTP reply and closes it.
//
//   tovi::testing::traceServer s("HTTP/1.1 200 OK\r\n...\r\n\r\nip=203.0.113.7\n");
//   h.env["TOVI_EGRESS_TRACE_URL"] = s.url();   // http://127.0.0.1:<port>/trace
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovi::testing {

class traceServer {
 public:
  explicit traceServer(std::string rawReply);
  ~traceServer();
  traceServer(const traceServer&) = delete;
  traceServer& operator=(const traceServer&) = delete;

  // A full reply with status 200 and the body.
  static std::string ok(std::string_view body);

  std::uint16_t port() const { return port_; }
  std::string url() const;
  // The request heads received, in order.
  std::vector<std::string> requests() const;

 private:
  void serve();

  std::string reply_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tovi::testing
