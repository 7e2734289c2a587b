// The test broker: a real HTTP/1.1 server (Boost.Beast) on a Unix socket in
// a fresh directory under /tmp, served by its own thread. Tests script the
// replies and read back every request it received.
//
//   tovi::testing::broker b;
//   b.on("GET", "/v1/whoami", reply::json(R"({"name":"ann"})"));
//   b.sequence("GET", "/v1/requests/r1", {reply::json(pending), reply::json(done)});
//   b.on("POST", "/v1/ops/x", reply::error(423, "frozen", ""));
//   b.on("GET", "/v1/slow", reply::held());                  // never answers
//   b.on("GET", "/v1/cut", reply::json(big).closeAfter(10));  // headers + 10 body bytes, then closed
//   b.otherwise(reply::json("{}"));                          // every other request
//   harness h; b.pointAt(h);                                 // TOVI_SOCKET -> the broker
//   auto r = h.run({"whoami", "--json"});
//   EXPECT_EQ(b.requests().at(0).header("x-tovi-client-version"), "2.13.0");
//
// Routes: a method ("*" for any) and a path. A path holding "?" must equal
// the whole request target; otherwise it is compared with the target's path
// (the part before "?"), so "/v1/credentials" also answers
// "/v1/credentials?x=1". "*" as the path matches every target. The route
// set last wins; `on` for the same method and path replaces the old route.
// A sequence answers its replies in turn and then repeats the last one. A
// request no route matches gets the `otherwise` reply, by default a 404 with
// an error body naming the request.
//
// Replies are data (status, headers, body) plus behaviour: a delay before
// answering, a body sent in pieces with pauses between them, a cut after N
// body bytes (then closed, or held open for idle-timer tests), or no answer
// at all. Held connections never block the broker's destructor. The
// broker adds Content-Length (unless a test gives one), Content-Type
// application/json for a non-empty body (unless given) and honours the
// client's "Connection: close".
//
// A responder function (`on(method, path, fn)`) computes the reply from the
// recorded request, on the broker's thread; it must not throw.
// `waitForRequests(n)` blocks until n requests arrived, e.g. before
// cancelling a request the broker holds.
//
// Layers: `script` holds the routes and the record and knows nothing of
// sockets; `broker_session.h` serves HTTP/1.1 over any Beast/Asio async
// stream with a script; `broker` owns the thread, the io_context and the
// Unix-socket listener. A TCP+TLS listener is another acceptor in
// broker.cpp that hands each stream (after the handshake) to the same
// session template, with the same script.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/frame/connect.h"

namespace tovi::testing {

class harness;

using headerPairs = std::vector<std::pair<std::string, std::string>>;

struct reply {
  enum class cut { none, close, hold };

  int status = 200;
  headerPairs headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // before anything is sent
  std::size_t pieces = 1;              // the body in this many writes...
  std::chrono::milliseconds gap{0};    // ...with this pause between them
  cut cutMode = cut::none;             // stop after cutAt body bytes: close, or hold the connection
  std::size_t cutAt = 0;
  bool never = false;     // read the request, never answer
  bool hangUp = false;    // read the request, then close the connection unanswered
  std::string raw;        // when set: these bytes are the whole reply as written...
  std::string endlessly;  // ...then these, again and again until the client stops reading

  // A reply with this status and body.
  static reply json(std::string body, int status = 200);
  // {"error":{"code":code,"message":message}} with the status.
  static reply error(int status, std::string_view code, std::string_view message);
  // No answer at all, until the broker is destroyed.
  static reply held();
  // The request is read, then the connection is closed without a byte of answer.
  static reply hungUp();
  // The bytes of head as they are (status line, headers, any framing), then
  // `repeated` written over and over while the client reads.
  static reply endless(std::string head, std::string repeated);

  reply withHeader(std::string name, std::string value) const;
  reply after(std::chrono::milliseconds d) const;
  reply inPieces(std::size_t n, std::chrono::milliseconds pause) const;
  // The headers and the first n body bytes, then the connection is closed.
  reply closeAfter(std::size_t n) const;
  // The headers and the first n body bytes, then nothing more (held open).
  reply stallAfter(std::size_t n) const;
};

struct recordedRequest {
  std::string method;
  std::string target;   // path and query as sent
  headerPairs headers;  // in arrival order, names as sent
  std::string body;
  bool freshConnection = false;  // the first request on its connection

  std::string path() const;  // the target without its query
  // The first value of a header, names compared without regard to case;
  // empty when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

// Routes and the record of requests; thread-safe, independent of sockets.
class script {
 public:
  using responder = std::function<reply(const recordedRequest&)>;

  script();
  void on(std::string method, std::string path, reply r);
  void on(std::string method, std::string path, responder fn);
  void sequence(std::string method, std::string path, std::vector<reply> replies);
  void otherwise(reply r);

  // Records the request and picks its reply.
  reply answer(recordedRequest req);
  std::vector<recordedRequest> requests() const;
  // Waits until at least n requests arrived (false after the time passed).
  bool waitForRequests(std::size_t n, std::chrono::milliseconds upTo) const;

 private:
  struct route {
    std::string method;
    std::string path;
    std::vector<reply> replies;
    std::size_t next = 0;
    responder fn;
  };
  void add(route r);
  route* find(const recordedRequest& req);

  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  std::vector<route> routes_;
  std::optional<reply> otherwise_;
  std::vector<recordedRequest> requests_;
};

class broker {
 public:
  broker();  // listening when constructed
  ~broker();
  broker(const broker&) = delete;
  broker& operator=(const broker&) = delete;

  const std::string& socketPath() const;

  void on(std::string method, std::string path, reply r) {
    routes().on(std::move(method), std::move(path), std::move(r));
  }
  void on(std::string method, std::string path, script::responder fn) {
    routes().on(std::move(method), std::move(path), std::move(fn));
  }
  void sequence(std::string method, std::string path, std::vector<reply> replies) {
    routes().sequence(std::move(method), std::move(path), std::move(replies));
  }
  void otherwise(reply r) { routes().otherwise(std::move(r)); }
  std::vector<recordedRequest> requests() const;
  bool waitForRequests(std::size_t n, std::chrono::milliseconds upTo = std::chrono::seconds(10)) const;

  // Sets TOVI_SOCKET of the harness to this broker.
  void pointAt(harness& h) const;
  // A client of this broker as `open` makes it over the socket.
  cli::client client() const;

  script& routes();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace tovi::testing
