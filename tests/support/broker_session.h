// One HTTP/1.1 connection of the test broker, over any Beast/Asio async
// stream (a Unix socket here; a TLS stream works the same after its
// handshake). Reads each request whole, asks the script for the reply and
// plays it: delay, pieces, cut or hold.
#pragma once

#include <fcntl.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/broker.h"

namespace tovi::testing {

// The bytes of a reply as written: the head, then the body in pieces.
std::vector<std::string> replyWrites(const reply& r, bool closing);

// A test server's sockets are close-on-exec, so that the children a test
// starts do not keep its connections open.
inline void closeOnExec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// The event loop of a test server: one io_context, run on a thread of its
// own from start() until stop(). The owner stops it before anything the
// handlers use goes away.
class serverLoop {
 public:
  boost::asio::io_context io{1};

  serverLoop() = default;
  serverLoop(const serverLoop&) = delete;
  serverLoop& operator=(const serverLoop&) = delete;
  ~serverLoop() { stop(); }

  void start() {
    thread_ = std::thread([this] { io.run(); });
  }
  void stop() {
    io.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io.get_executor()};
  std::thread thread_;
};

// Opens the acceptor on ep, close-on-exec, and starts listening.
template <class Acceptor>
void listenOn(Acceptor& acceptor, const typename Acceptor::endpoint_type& ep) {
  acceptor.open(ep.protocol());
  closeOnExec(acceptor.native_handle());
  acceptor.bind(ep);
  acceptor.listen();
}

template <class Stream>
class brokerSession : public std::enable_shared_from_this<brokerSession<Stream>> {
 public:
  brokerSession(Stream stream, script& s) : stream_(std::move(stream)), script_(s), timer_(stream_.get_executor()) {}

  void start() { readRequest(); }

 private:
  using error_code = boost::system::error_code;

  void readRequest() {
    parser_.emplace();
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    parser_->header_limit(1 << 20);
    boost::beast::http::async_read(
        stream_, buf_, *parser_,
        [self = this->shared_from_this()](error_code ec, std::size_t) { self->onRequest(ec); });
  }

  void onRequest(error_code ec) {
    if (ec) return close();
    auto& m = parser_->get();
    recordedRequest req;
    req.method = std::string(m.method_string());
    req.target = std::string(m.target());
    for (const auto& f : m) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req.body = std::move(m.body());
    req.freshConnection = fresh_;
    fresh_ = false;
    keepAlive_ = m.keep_alive();
    reply_ = script_.answer(std::move(req));
    if (reply_.never) return holdOpen();
    if (reply_.hangUp) return close();
    writes_ = replyWrites(reply_, !keepAlive_ || reply_.cutMode != reply::cut::none);
    next_ = 0;
    pause(reply_.delay, [](brokerSession& s) { s.writeNext(); });
  }

  template <class Then>
  void pause(std::chrono::milliseconds d, Then then) {
    if (d.count() <= 0) return then(*this);
    timer_.expires_after(d);
    timer_.async_wait([self = this->shared_from_this(), then](error_code ec) {
      if (!ec) then(*self);
    });
  }

  void writeNext() {
    if (next_ == writes_.size() && !reply_.endlessly.empty()) return writeAgain();
    if (next_ == writes_.size()) return finish();
    boost::asio::async_write(
        stream_, boost::asio::buffer(writes_[next_]), [self = this->shared_from_this()](error_code ec, std::size_t) {
          if (ec) return self->close();
          ++self->next_;
          const bool more = self->next_ < self->writes_.size();
          self->pause(more ? self->reply_.gap : std::chrono::milliseconds(0), [](brokerSession& s) { s.writeNext(); });
        });
  }

  // The endless part of a reply, until the client goes away.
  void writeAgain() {
    boost::asio::async_write(stream_, boost::asio::buffer(reply_.endlessly),
                             [self = this->shared_from_this()](error_code ec, std::size_t) {
                               if (ec) return self->close();
                               self->writeAgain();
                             });
  }

  void finish() {
    if (reply_.cutMode == reply::cut::hold) return holdOpen();
    if (reply_.cutMode == reply::cut::close || !keepAlive_) return close();
    readRequest();
  }

  // Keeps the connection open until the broker goes away.
  void holdOpen() {
    timer_.expires_at(boost::asio::steady_timer::time_point::max());
    timer_.async_wait([self = this->shared_from_this()](error_code) {});
  }

  void close() {
    error_code ignored;
    auto& sock = boost::beast::get_lowest_layer(stream_);
    sock.shutdown(boost::asio::socket_base::shutdown_both, ignored);
    sock.close(ignored);
  }

  Stream stream_;
  script& script_;
  boost::asio::steady_timer timer_;
  boost::beast::flat_buffer buf_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  reply reply_;
  std::vector<std::string> writes_;
  std::size_t next_ = 0;
  bool fresh_ = true;
  bool keepAlive_ = true;
};

}  // namespace tovi::testing
