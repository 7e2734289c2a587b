// The HTTP transport over the broker's local stream socket: HTTP/1.1, one
// fresh connection per request ("Connection: close"), no proxy, redirects
// never followed. Each step is an asynchronous operation on an io_context
// that the calling thread drives; a step ends early when the whole-request
// deadline passes, the idle timer of a download expires or the caller's
// cancellation context is cancelled, and then the socket is closed.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>
#include <memory>
#include <optional>

#include "base/format.h"
#include "base/text.h"
#include "broker/client.h"

namespace tovi::broker {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using localSocket = asio::local::stream_protocol::socket;
using steadyClock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr std::size_t kPieceSize = 64 * 1024;

// How often a wait looks at a cancellation context it cannot block on.
constexpr millis kCancelFallback{100};

// Why a step ended before its operation did.
enum class interruption { none, deadline, idle, cancelled };

// "http://host/path?query" as host and request target.
struct urlParts {
  std::string host;
  std::string target;
};

urlParts splitURL(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  const auto slash = url.find('/');
  if (slash == std::string_view::npos) return {std::string(url), "/"};
  return {std::string(url.substr(0, slash)), std::string(url.substr(slash))};
}

// A control character, the tab included, would end the request line early.
bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The system's text for an error, starting in lower case.
std::string reason(const error_code& ec) { return reasonCase(ec.message()); }

std::string readReason(const error_code& ec) {
  if (ec == http::error::end_of_stream) return "connection closed before the reply";
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return framingTooLong();
  if (ec == http::error::partial_message) return "connection closed mid-reply (unexpected EOF)";
  return reason(ec);
}

std::unexpected<transportError> requestNotBuilt(const std::string& why) {
  return std::unexpected(transportError{{}, false, true, fail(exitCode::failed, format("无法构造请求：%v", why))});
}

class exchange {
 public:
  exchange(const std::string& path, const requestLimits& limits, const cancelContext* ctx, requestTrace& trace)
      : path_(path), idle_(limits.idle), cap_(limits.cap), ctx_(ctx), trace_(trace) {
    const auto now = steadyClock::now();
    deadline_ = now + limits.total;
    idleDeadline_ = now + idle_;
    // The cancellation wakes the loop itself: no wait looks at it on a timer.
    if (ctx_ && ctx_->waitHandle() >= 0) {
      const int fd = ::fcntl(ctx_->waitHandle(), F_DUPFD_CLOEXEC, 0);
      if (fd >= 0) cancelWatch_.emplace(io_, fd);
    }
  }

  std::expected<int, transportError> run(const httpRequest& req, responseSink& sink) {
    auto msg = buildRequest(req);
    if (!msg) return std::unexpected(msg.error());
    if (auto connected = connect(); !connected) return std::unexpected(connected.error());
    if (auto sent = send(*msg); !sent) return std::unexpected(sent.error());
    return receive(req.method == "HEAD", sink);
  }

 private:
  using request = http::request<http::string_body>;

  std::expected<request, transportError> buildRequest(const httpRequest& req) {
    if (hasControl(req.url))
      return requestNotBuilt(format("parse %q: net/url: invalid control character in URL", req.url));
    const urlParts url = splitURL(req.url);
    request msg;
    msg.version(11);
    msg.method_string(req.method);
    msg.target(url.target);
    msg.set(http::field::host, url.host);
    if (auto problem = headerProblem(req.headers)) return requestNotBuilt(*problem);
    for (const auto& [name, value] : req.headers) msg.insert(name, value);
    msg.keep_alive(false);
    if (req.body) {
      msg.body() = *req.body;
      msg.content_length(req.body->size());
    }
    return msg;
  }

  std::expected<void, transportError> connect() {
    trace_.started = true;
    if (path_.size() >= sizeof(sockaddr_un::sun_path))
      return dialError(error_code(ENAMETOOLONG, boost::system::system_category()));
    // Opened here so the descriptor is close-on-exec from the start: no
    // child of this process ever inherits a broker connection.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return dialError(error_code(errno, boost::system::system_category()), "socket");
    error_code ec;
    sock_.assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      return dialError(ec, "socket");
    }
    const asio::local::stream_protocol::endpoint peer(path_);
    const auto why =
        await([&](auto done) { sock_.async_connect(peer, [done](error_code e) mutable { done(e, 0); }); }, ec);
    if (why != interruption::none) return std::unexpected(interrupted(why, true));
    if (ec) return dialError(ec);
    trace_.obtained = true;
    return {};
  }

  std::expected<void, transportError> send(request& msg) {
    http::request_serializer<http::string_body> sr(msg);
    error_code ec;
    auto why = await([&](auto done) { http::async_write_header(sock_, sr, done); }, ec);
    if (why == interruption::none && !ec) {
      trace_.headersWritten = true;
      if (!sr.is_done()) why = await([&](auto done) { http::async_write(sock_, sr, done); }, ec);
    }
    if (why != interruption::none) return std::unexpected(interrupted(why, false));
    if (ec) return std::unexpected(transportError{format("write unix %s: %s", path_, reason(ec)), false, false, {}});
    return {};
  }

  // Every byte taken from the connection counts, framing included: the
  // buffer never holds more than one piece past the framing limit, and the
  // whole reply never more than the cap past it.
  std::expected<int, transportError> receive(bool headOnly, responseSink& sink) {
    http::response_parser<http::buffer_body> parser;
    // No limit of its own: the caller's sink decides how much it takes.
    // (boost::none would compare wrongly in this Beast version.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.header_limit(static_cast<std::uint32_t>(kFramingLimit));
    parser.skip(headOnly);
    boost::beast::flat_buffer buf(kFramingLimit + kPieceSize);
    // Each read asks for what the buffer has room for: without room
    // reserved up front that is 512 bytes, read after read.
    buf.reserve(kPieceSize);
    const std::size_t allowance = cap_ > SIZE_MAX - kFramingLimit ? SIZE_MAX : cap_ + kFramingLimit;
    std::size_t consumed = 0;
    error_code ec;
    auto why = await([&](auto done) { http::async_read_header(sock_, buf, parser, done); }, ec, &consumed);
    if (why != interruption::none) return std::unexpected(interrupted(why, false));
    if (ec) return readError(ec);

    const int status = static_cast<int>(parser.get().result_int());
    if (sink.onStatus) sink.onStatus(status);
    auto piece = std::make_unique<std::array<char, kPieceSize>>();
    while (!parser.is_done()) {
      if (consumed > allowance)
        return std::unexpected(transportError{format("read unix %s: %s", path_, framingTooLong()), false, false, {}});
      auto& body = parser.get().body();
      body.data = piece->data();
      body.size = piece->size();
      std::size_t n = 0;
      why = await([&](auto done) { http::async_read_some(sock_, buf, parser, done); }, ec, &n);
      consumed += n;
      if (why != interruption::none) return std::unexpected(interrupted(why, false));
      if (ec == http::error::need_buffer) ec = {};
      const std::size_t got = piece->size() - parser.get().body().size;
      if (got > 0) {
        idleDeadline_ = steadyClock::now() + idle_;
        if (sink.onBody && !sink.onBody(std::string_view(piece->data(), got))) return status;
      }
      if (ec) return readError(ec);
    }
    return status;
  }

  // Runs the operation that start() begins until it completes, or until a
  // limit or the cancellation context interrupts it; an interrupted
  // operation is ended by closing the socket.
  template <class Start>
  interruption await(Start start, error_code& ec, std::size_t* transferred = nullptr) {
    bool done = false;
    start([&](error_code e, std::size_t n) {
      ec = e;
      if (transferred) *transferred = n;
      done = true;
      io_.stop();  // the cancellation watch keeps the loop busy otherwise
    });
    watchCancellation();
    interruption why = interruption::none;
    while (!done) {
      io_.restart();
      io_.run_until(nextWakeup());
      if (done) break;
      why = pendingInterruption();
      if (why != interruption::none) break;
    }
    if (!done) {
      error_code ignored;
      sock_.close(ignored);
      if (cancelWatch_) cancelWatch_->cancel(ignored);
      io_.restart();
      io_.run();
    }
    return why;
  }

  // Ends the current run of the loop once the context is cancelled.
  void watchCancellation() {
    if (!cancelWatch_ || watching_) return;
    watching_ = true;
    cancelWatch_->async_wait(asio::posix::stream_descriptor::wait_read, [this](error_code e) {
      watching_ = false;
      if (!e) io_.stop();
    });
  }

  steadyClock::time_point nextWakeup() const {
    auto at = deadline_;
    if (idle_.count() > 0) at = std::min(at, idleDeadline_);
    // A context without a handle to wait on is looked at now and then.
    if (ctx_ && !cancelWatch_) at = std::min(at, steadyClock::now() + kCancelFallback);
    return at;
  }

  interruption pendingInterruption() const {
    const auto now = steadyClock::now();
    if (now >= deadline_) return interruption::deadline;
    if (idle_.count() > 0 && now >= idleDeadline_) return interruption::idle;
    if (ctx_ && ctx_->cancelled()) return interruption::cancelled;
    return interruption::none;
  }

  transportError interrupted(interruption why, bool dialling) const {
    switch (why) {
      case interruption::deadline:
        return {"request time limit exceeded", true, dialling, {}};
      case interruption::idle:
        return {idleExpired(idle_), false, dialling, {}};
      case interruption::cancelled:
      case interruption::none:
        break;
    }
    return {"request canceled", false, dialling, {}};
  }

  std::unexpected<transportError> dialError(const error_code& ec, std::string_view op = "connect") const {
    return std::unexpected(transportError{format("dial unix %s: %s: %s", path_, op, reason(ec)), false, true, {}});
  }

  std::unexpected<transportError> readError(const error_code& ec) const {
    return std::unexpected(transportError{format("read unix %s: %s", path_, readReason(ec)), false, false, {}});
  }

  const std::string& path_;
  millis idle_;
  std::size_t cap_;
  const cancelContext* ctx_;
  requestTrace& trace_;
  steadyClock::time_point deadline_;
  steadyClock::time_point idleDeadline_;
  asio::io_context io_{1};
  localSocket sock_{io_};
  std::optional<asio::posix::stream_descriptor> cancelWatch_;
  bool watching_ = false;
};

class socketTransport final : public transport {
 public:
  explicit socketTransport(std::string path) : path_(std::move(path)) {}

  std::expected<int, transportError> roundTrip(const httpRequest& req, const requestLimits& limits,
                                               const cancelContext* ctx, requestTrace& trace,
                                               responseSink& sink) override {
    try {
      exchange x(path_, limits, ctx, trace);
      return x.run(req, sink);
    } catch (const std::exception& e) {
      return std::unexpected(transportError{e.what(), false, !trace.obtained, {}});
    }
  }

 private:
  std::string path_;
};

}  // namespace

std::shared_ptr<transport> newSocketTransport(std::string socketPath) {
  return std::make_shared<socketTransport>(std::move(socketPath));
}

}  // namespace tovi::broker
