/*
 * Builds scripted replies, matches requests to them and serves them on a Unix socket. A session
 * hands each request it has read to script::answer, which records it and picks the reply;
 * replyWrites then turns an ordinary reply into the chunks to send. Tests change routes and read
 * the record from their own thread while the loop thread answers, so the script's state is guarded
 * by one mutex.
 */
#include "support/broker.h"

#include <stdlib.h>

#include <algorithm>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/beast/http/status.hpp>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "cli/frame/app.h"
#include "support/broker_session.h"
#include "support/harness.h"

namespace tovi::testing {
namespace {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;

bool sameName(std::string_view a, std::string_view b) {
  // The unsigned char parameters matter: std::tolower is undefined for negative values other than
  // EOF.
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool hasHeader(const headerPairs& h, std::string_view name) {
  return std::ranges::any_of(h, [&](const auto& kv) { return sameName(kv.first, name); });
}

std::string jsonQuoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

reply reply::json(std::string body, int status) {
  reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

reply reply::error(int status, std::string_view code, std::string_view message) {
  return json("{\"error\":{\"code\":" + jsonQuoted(code) + ",\"message\":" + jsonQuoted(message) + "}}", status);
}

reply reply::hungUp() {
  reply r;
  r.hangUp = true;
  return r;
}

reply reply::held() {
  reply r;
  r.never = true;
  return r;
}

// repeated must not be empty, or the loop below never ends. It is grown to at least 64 KiB so that
// each write carries a lot: 1000 bytes become 66 copies, 66000 bytes. A non-empty head takes the
// place of the generated status line and headers.
reply reply::endless(std::string head, std::string repeated) {
  reply r;
  r.raw = std::move(head);
  while (r.endlessly.size() < 64 * 1024) r.endlessly += repeated;
  return r;
}

reply reply::withHeader(std::string name, std::string value) const {
  reply r = *this;
  r.headers.emplace_back(std::move(name), std::move(value));
  return r;
}

reply reply::after(std::chrono::milliseconds d) const {
  reply r = *this;
  r.delay = d;
  return r;
}

reply reply::inPieces(std::size_t n, std::chrono::milliseconds pause) const {
  reply r = *this;
  r.pieces = std::max<std::size_t>(n, 1);
  r.gap = pause;
  return r;
}

reply reply::closeAfter(std::size_t n) const {
  reply r = *this;
  r.cutMode = cut::close;
  r.cutAt = n;
  return r;
}

reply reply::stallAfter(std::size_t n) const {
  reply r = *this;
  r.cutMode = cut::hold;
  r.cutAt = n;
  return r;
}

std::string recordedRequest::path() const { return target.substr(0, target.find('?')); }

std::string recordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) return v;
  return {};
}

bool recordedRequest::hasHeader(std::string_view name) const { return testing::hasHeader(headers, name); }

std::vector<std::string> replyWrites(const reply& r, bool closing) {
  if (!r.raw.empty()) return {r.raw};
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(r.status));
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason) + "\r\n";
  for (const auto& [n, v] : r.headers) head += n + ": " + v + "\r\n";
  // The length is that of the full body even when the reply is cut: closeAfter(10) on 100 bytes
  // announces 100 and sends 10, so the client can tell that the body is incomplete.
  if (!hasHeader(r.headers, "Content-Length")) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  if (!r.body.empty() && !hasHeader(r.headers, "Content-Type")) head += "Content-Type: application/json\r\n";
  if (closing && !hasHeader(r.headers, "Connection")) head += "Connection: close\r\n";
  head += "\r\n";

  const std::string_view body =
      std::string_view(r.body).substr(0, r.cutMode == reply::cut::none ? r.body.size() : r.cutAt);
  std::vector<std::string> writes{head};
  // Rounded up, so there are never more writes than pieces: 10 bytes in 4 pieces go as 3, 3, 3 and
  // 1. Short bodies may need fewer: 4 bytes in 3 pieces go as 2 and 2. With an empty body the step
  // is 0, but the loop is not entered.
  const std::size_t step = r.pieces <= 1 ? body.size() : (body.size() + r.pieces - 1) / r.pieces;
  for (std::size_t at = 0; at < body.size(); at += step) {
    const auto piece = body.substr(at, step);
    // The first piece travels with the head, so the gap falls only between body pieces.
    if (at == 0)
      writes[0] += piece;
    else
      writes.emplace_back(piece);
  }
  return writes;
}

script::script() = default;

void script::add(route r) {
  std::lock_guard lock(mu_);
  // Keeps at most one route per method and path. Appending the new one also makes it the newest,
  // which find() relies on.
  std::erase_if(routes_, [&](const route& old) { return old.method == r.method && old.path == r.path; });
  routes_.push_back(std::move(r));
}

void script::on(std::string method, std::string path, reply r) {
  add(route{std::move(method), std::move(path), {std::move(r)}, 0, {}});
}

void script::on(std::string method, std::string path, responder fn) {
  add(route{std::move(method), std::move(path), {}, 0, std::move(fn)});
}

void script::sequence(std::string method, std::string path, std::vector<reply> replies) {
  // answer() takes size() - 1 as the last index, which would wrap around for an empty list.
  if (replies.empty()) throw std::invalid_argument("a sequence needs at least one reply");
  add(route{std::move(method), std::move(path), std::move(replies), 0, {}});
}

void script::otherwise(reply r) {
  std::lock_guard lock(mu_);
  otherwise_ = std::move(r);
}

// The caller must hold mu_, and the pointer is good only while it does: add() may erase or move
// routes. The search runs from the newest route back.
script::route* script::find(const recordedRequest& req) {
  const std::string path = req.path();
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    if (it->method != "*" && it->method != req.method) continue;
    const bool withQuery = it->path.find('?') != std::string::npos;
    if (it->path == "*" || it->path == (withQuery ? req.target : path)) return &*it;
  }
  return nullptr;
}

// The reply or responder is copied out under the lock, since the route may be replaced once it is
// released. The responder runs after that, so it may itself call requests() or on() without
// deadlock.
reply script::answer(recordedRequest req) {
  responder fn;
  reply chosen;
  {
    std::lock_guard lock(mu_);
    route* r = find(req);
    if (!r) {
      chosen = otherwise_
                   ? *otherwise_
                   : reply::error(404, "not_found", "test broker: no route for " + req.method + " " + req.target);
    } else if (r->fn) {
      fn = r->fn;
    } else {
      // Stays on the last reply once the list is used up: with two replies, successive requests
      // get index 0, 1, 1 and so on.
      chosen = r->replies[std::min(r->next, r->replies.size() - 1)];
      ++r->next;
    }
    // Recorded before any answer goes out, so a test that has seen a reply also finds its request
    // here, and held requests count as well.
    requests_.push_back(req);
  }
  arrived_.notify_all();
  return fn ? fn(req) : chosen;
}

std::vector<recordedRequest> script::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool script::waitForRequests(std::size_t n, std::chrono::milliseconds upTo) const {
  std::unique_lock lock(mu_);
  return arrived_.wait_for(lock, upTo, [&] { return requests_.size() >= n; });
}

// Destruction order matters: the acceptor goes before the loop whose io_context it uses, and the
// script goes last of all.
struct broker::impl {
  testing::script script;  // outlives the sessions, which the io_context owns
  std::string dir;
  std::string socketPath;
  serverLoop loop;
  local::acceptor acceptor{loop.io};

  impl() {
    std::string tmpl = "/tmp/tb-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("test broker: mkdtemp failed");
    dir = tmpl;
    socketPath = dir + "/s";
    const local::endpoint ep(socketPath);
    listenOn(acceptor, ep);
    // The socket is listening and the first accept is queued before the thread starts, so a client
    // can connect as soon as the constructor returns.
    accept();
    loop.start();
  }

  ~impl() {
    // Joins the thread first, so no handler is running while the directory and the members go
    // away.
    loop.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Takes one connection and then queues itself again; an error ends the chain. The session is not
  // stored here: its pending handlers hold the shared pointer that keeps it alive.
  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, local::socket sock) {
      if (ec) return;
      closeOnExec(sock.native_handle());
      std::make_shared<brokerSession<local::socket>>(std::move(sock), script)->start();
      accept();
    });
  }
};

broker::broker() : impl_(std::make_unique<impl>()) {}
broker::~broker() = default;

const std::string& broker::socketPath() const { return impl_->socketPath; }
script& broker::routes() { return impl_->script; }
std::vector<recordedRequest> broker::requests() const { return impl_->script.requests(); }
bool broker::waitForRequests(std::size_t n, std::chrono::milliseconds upTo) const {
  return impl_->script.waitForRequests(n, upTo);
}

void broker::pointAt(harness& h) const { h.env["TOVI_SOCKET"] = impl_->socketPath; }

cli::client broker::client() const {
  cli::client c;
  c.base = "http://tovi";
  c.where = impl_->socketPath;
  c.clientVersion = std::string(tovi::kClientVersion);
  c.http = tovi::broker::newSocketTransport(impl_->socketPath);
  return c;
}

}  // namespace tovi::testing
