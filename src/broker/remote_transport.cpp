#include "broker/remote_transport.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/format.h"
#include "base/text.h"
#include "platform/curl_handle.h"
#include "platform/sockets.h"

namespace tovi::broker {
namespace {

using steady = std::chrono::steady_clock;

constexpr long kConnectTimeoutMs = 30000;
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleConnectionSeconds = 90;
constexpr long kMaxIdleConnections = 100;
constexpr long kContinueWaitMs = 1000;

// What the callbacks of one exchange share with roundTrip.
struct exchange {
  const platform::curlApi* api = nullptr;
  CURL* easy = nullptr;
  responseSink* sink = nullptr;
  requestTrace* trace = nullptr;
  const cancelContext* ctx = nullptr;
  millis idle{0};
  steady::time_point lastActivity = steady::now();
  curl_off_t received = 0;
  bool statusSent = false;
  bool sinkStopped = false;
  bool idleExpired = false;
  bool cancelled = false;
  // The library repeats a request on a new connection when a reused one
  // closes without answering. Only a request that cannot change anything
  // may go out twice; any other may already have been acted on.
  bool mayRepeat = false;
  bool handedOver = false;  // the connection in use was handed to the request
  bool requestOut = false;  // the request's headers went out on some connection
  bool repeatRefused = false;
  const peerCheck* checkPeer = nullptr;
  std::optional<failure> peerRefused;
  // Every byte of the reply as read, framing and trailers included, and
  // those of the current header (or trailer) section.
  std::size_t allowance = SIZE_MAX;
  std::size_t replyBytes = 0;
  std::size_t sectionBytes = 0;
  bool framingTooLong = false;

  bool overCap() const { return framingTooLong || replyBytes > allowance; }

  void sendStatus() {
    if (statusSent) return;
    statusSent = true;
    long code = 0;
    api->easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (sink->onStatus) sink->onStatus(static_cast<int>(code));
  }
};

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<exchange*>(user);
  const std::size_t n = size * count;
  x->sendStatus();
  x->lastActivity = steady::now();
  if (x->overCap()) return 0;
  if (!x->sink->onBody(std::string_view(data, n))) {
    x->sinkStopped = true;
    return 0;  // the transfer ends here; roundTrip treats it as success
  }
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto* x = static_cast<exchange*>(user);
  const auto now = steady::now();
  if (downloaded != x->received) {
    x->received = downloaded;
    x->lastActivity = now;
  }
  if (x->ctx && x->ctx->cancelled()) {
    x->cancelled = true;
    return 1;
  }
  if (x->overCap()) return 1;
  if (x->idle.count() > 0 && now - x->lastActivity > x->idle) {
    x->idleExpired = true;
    return 1;
  }
  return 0;
}

// A header or trailer line. The library keeps every one of them, so a
// section that never ends is cut off here.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* x = static_cast<exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) x->sectionBytes = 0;  // a new reply: a proxy's, an interim one, ours
  x->sectionBytes += line.size();
  if (x->sectionBytes > kFramingLimit) {
    x->framingTooLong = true;
    return 0;
  }
  if (line == "\r\n" || line == "\n") x->sectionBytes = 0;
  return line.size();
}

// Counts the bytes of the reply as they come off the connection, before
// the chunked coding is taken off.
int onDebug(CURL*, curl_infotype type, char*, std::size_t n, void* user) {
  auto* x = static_cast<exchange*>(user);
  if (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN) x->replyBytes += n;
  // Before the hand-over, headers that go out are a proxy's CONNECT.
  if (type == CURLINFO_HEADER_OUT && x->handedOver) x->requestOut = true;
  return 0;
}

// Every socket of the transport, the proxy's included, is opened here.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* addr) {
  auto* x = static_cast<exchange*>(user);
  x->trace->started = true;
  x->handedOver = false;
  const int fd = platform::newSocket(addr->family, addr->socktype, addr->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// A connection, new or reused, was handed to the request.
int onPrereq(void* user, char*, char*, int, int) {
  auto* x = static_cast<exchange*>(user);
  if (x->requestOut && !x->mayRepeat) {
    x->repeatRefused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  x->handedOver = true;
  x->trace->obtained = true;
  if (!x->checkPeer || !*x->checkPeer) return CURL_PREREQFUNC_OK;
  const stack_st_X509* chain = nullptr;
  curl_tlssessioninfo* info = nullptr;
  if (x->api->sslPeerChain && x->api->easyGetinfo(x->easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
      info->backend == CURLSSLBACKEND_OPENSSL && info->internals)
    chain = static_cast<const stack_st_X509*>(x->api->sslPeerChain(info->internals));
  if (auto ok = (*x->checkPeer)(chain); !ok) {
    x->peerRefused = ok.error();
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

transportError cannotBuild(std::string_view why) {
  transportError e;
  e.text = std::string(why);
  e.dialFailed = true;
  e.wrapped = fail(exitCode::failed, format("无法构造请求：%v", why));
  return e;
}

transportError notConnected(std::string text) {
  transportError e;
  e.text = std::move(text);
  e.dialFailed = true;
  return e;
}

class curlHeaders {
 public:
  explicit curlHeaders(const platform::curlApi* api) : api_(api) {}
  ~curlHeaders() {
    if (list_) api_->slistFreeAll(list_);
  }
  curlHeaders(const curlHeaders&) = delete;
  curlHeaders& operator=(const curlHeaders&) = delete;
  void add(const std::string& line) { list_ = api_->slistAppend(list_, line.c_str()); }
  curl_slist* get() const { return list_; }

 private:
  const platform::curlApi* api_;
  curl_slist* list_ = nullptr;
};

class curlTransport final : public transport {
 public:
  curlTransport(tlsSettings settings, proxyenv::proxyFunc proxy)
      : settings_(std::move(settings)), proxy_(std::move(proxy)) {}

  std::expected<int, transportError> roundTrip(const httpRequest& req, const requestLimits& limits,
                                               const cancelContext* ctx, requestTrace& trace,
                                               responseSink& sink) override {
    std::lock_guard lock(mu_);
    if (ctx && ctx->cancelled()) return std::unexpected(transportError{"context canceled", false, true, {}});
    proxyenv::proxyChoice proxy = proxy_ ? proxy_(req.url) : proxyenv::proxyChoice(std::nullopt);
    if (!proxy) return std::unexpected(notConnected(proxy.error()));
    if (auto ready = prepare(); !ready) return std::unexpected(notConnected(ready.error()));

    if (auto problem = headerProblem(req.headers)) return std::unexpected(cannotBuild(*problem));
    curlHeaders headers(api_);
    for (const auto& [name, value] : req.headers) headers.add(value.empty() ? name + ";" : name + ": " + value);
    if (!hasHeader(req.headers, "Accept")) headers.add("Accept:");  // no default of the library's own

    exchange x;
    x.api = api_;
    x.easy = easy_->get();
    x.sink = &sink;
    x.trace = &trace;
    x.ctx = ctx;
    x.idle = limits.idle;
    x.checkPeer = &settings_.checkPeer;
    x.allowance = limits.cap > SIZE_MAX - kFramingLimit ? SIZE_MAX : limits.cap + kFramingLimit;
    setRequest(req, limits, headers, proxy->value_or(""), x);

    const CURLcode rc = easy_->perform();
    // The size counts a proxy's CONNECT too; our request's headers can only
    // have gone out once the connection was handed over.
    long requestSize = 0;
    api_->easyGetinfo(easy_->get(), CURLINFO_REQUEST_SIZE, &requestSize);
    if ((requestSize > 0 && trace.obtained) || x.requestOut) trace.headersWritten = true;
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && x.sinkStopped)) {
      x.sendStatus();
      long code = 0;
      api_->easyGetinfo(easy_->get(), CURLINFO_RESPONSE_CODE, &code);
      return static_cast<int>(code);
    }
    if (x.overCap()) {
      // The connection is in the middle of a reply: it cannot be reused.
      transportError e{framingTooLong(), false, false, {}};
      easy_.reset();
      return std::unexpected(std::move(e));
    }
    if (x.peerRefused) {
      // The refused connection may stay in the handle's cache: drop both.
      easy_.reset();
      transportError refused = notConnected(x.peerRefused->msg);
      refused.wrapped = std::move(x.peerRefused);
      return std::unexpected(std::move(refused));
    }
    return std::unexpected(failureOf(rc, x));
  }

  // One new connection to url's host, through the proxy the rule names, up
  // to the end of the TLS handshake and the peer check; then it is closed.
  std::expected<void, transportError> handshake(const std::string& url, millis timeout) {
    std::lock_guard lock(mu_);
    proxyenv::proxyChoice proxy = proxy_ ? proxy_(url) : proxyenv::proxyChoice(std::nullopt);
    if (!proxy) return std::unexpected(notConnected(proxy.error()));
    if (auto ready = prepare(); !ready) return std::unexpected(notConnected(ready.error()));
    requestTrace trace;
    responseSink sink;
    sink.onBody = [](std::string_view) { return false; };
    exchange x;
    x.api = api_;
    x.easy = easy_->get();
    x.sink = &sink;
    x.trace = &trace;
    x.checkPeer = &settings_.checkPeer;
    setRequest(httpRequest{"GET", url, {}, std::nullopt}, requestLimits{timeout, millis{0}}, curlHeaders(api_),
               proxy->value_or(""), x);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_CONNECT_ONLY, 1L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    const CURLcode rc = easy_->perform();
    std::expected<void, transportError> done;
    if (x.peerRefused) {
      transportError refused = notConnected(x.peerRefused->msg);
      refused.wrapped = std::move(x.peerRefused);
      done = std::unexpected(std::move(refused));
    } else if (rc != CURLE_OK) {
      done = std::unexpected(failureOf(rc, x));
    }
    // Dropping the handle closes the connection.
    easy_.reset();
    return done;
  }

 private:
  static bool hasHeader(const headerList& h, std::string_view name) {
    for (const auto& [n, v] : h)
      if (equalFoldASCII(n, name)) return true;
    return false;
  }

  template <class T>
  void set(CURLoption opt, T value) {
    easy_->set(opt, value);
  }

  // Loads the library and makes the handle with the settings of every request.
  std::expected<void, std::string> prepare() {
    if (easy_) return {};
    const bool ownCheck = static_cast<bool>(settings_.checkPeer);
    platform::curlHardening hardening;
    hardening.protocols = "https";
    hardening.rootsPEM = settings_.rootsPEM;
    hardening.verifyPeer = !ownCheck;
    hardening.minTLS = settings_.tls13 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2;
    auto made = platform::curlHandle::make(hardening);
    if (!made) return std::unexpected(made.error());
    easy_.emplace(std::move(*made));
    api_ = &easy_->api();
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    set(CURLOPT_MAXCONNECTS, kMaxIdleConnections);
    set(CURLOPT_EXPECT_100_TIMEOUT_MS, kContinueWaitMs);
    // A resumed session need not carry the server's certificates.
    if (ownCheck) set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    if (!settings_.certPEM.empty()) {
      curl_blob cert{settings_.certPEM.data(), settings_.certPEM.size(), CURL_BLOB_COPY};
      curl_blob key{settings_.keyPEM.data(), settings_.keyPEM.size(), CURL_BLOB_COPY};
      set(CURLOPT_SSLCERT_BLOB, &cert);
      set(CURLOPT_SSLCERTTYPE, "PEM");
      set(CURLOPT_SSLKEY_BLOB, &key);
      set(CURLOPT_SSLKEYTYPE, "PEM");
    }
    set(CURLOPT_WRITEFUNCTION, &onWrite);
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    // The debug hook only counts bytes; nothing it sees is kept or shown.
    set(CURLOPT_DEBUGFUNCTION, &onDebug);
    set(CURLOPT_VERBOSE, 1L);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
    set(CURLOPT_PREREQFUNCTION, &onPrereq);
    return {};
  }

  void setRequest(const httpRequest& req, const requestLimits& limits, const curlHeaders& headers,
                  const std::string& proxy, exchange& x) {
    x.mayRepeat = !req.body && (req.method == "GET" || req.method == "HEAD");
    set(CURLOPT_URL, req.url.c_str());
    set(CURLOPT_NOBODY, req.method == "HEAD" ? 1L : 0L);
    if (req.body) {
      set(CURLOPT_POSTFIELDS, req.body->data());
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    } else if (req.method != "HEAD") {
      set(CURLOPT_HTTPGET, 1L);
    }
    const bool plain = (req.method == "GET" && !req.body) || (req.method == "POST" && req.body) || req.method == "HEAD";
    set(CURLOPT_CUSTOMREQUEST, plain ? static_cast<const char*>(nullptr) : req.method.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    // Our own rule decides; the library's reading of the environment never applies.
    set(CURLOPT_PROXY, proxy.c_str());
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    set(CURLOPT_WRITEDATA, static_cast<void*>(&x));
    set(CURLOPT_HEADERDATA, static_cast<void*>(&x));
    set(CURLOPT_DEBUGDATA, static_cast<void*>(&x));
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&x));
    set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(&x));
    set(CURLOPT_PREREQDATA, static_cast<void*>(&x));
  }

  transportError failureOf(CURLcode rc, const exchange& x) const {
    transportError e;
    if (rc == CURLE_URL_MALFORMAT) return cannotBuild(text(rc));
    if (rc == CURLE_ABORTED_BY_CALLBACK && x.idleExpired) {
      // The idle timer cancels the request: that is not the time limit.
      e.text = idleExpired(x.idle);
      return e;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && x.cancelled) {
      e.text = "context canceled";
      return e;
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && x.repeatRefused) {
      e.text = "connection closed after the request was sent; not sent again";
      return e;
    }
    e.text = text(rc);
    e.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    e.dialFailed = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
                   rc == CURLE_COULDNT_CONNECT || rc == CURLE_PROXY;
    return e;
  }

  std::string text(CURLcode rc) const { return easy_->errorText(rc); }

  tlsSettings settings_;
  proxyenv::proxyFunc proxy_;
  std::mutex mu_;
  const platform::curlApi* api_ = nullptr;
  std::optional<platform::curlHandle> easy_;
};

}  // namespace

std::shared_ptr<transport> newTLSTransport(tlsSettings settings, proxyenv::proxyFunc proxy) {
  return std::make_shared<curlTransport>(std::move(settings), std::move(proxy));
}

std::expected<void, transportError> tlsHandshake(tlsSettings settings, proxyenv::proxyFunc proxy,
                                                 const std::string& url, millis timeout) {
  curlTransport probe(std::move(settings), std::move(proxy));
  return probe.handshake(url, timeout);
}

}  // namespace tovi::broker
