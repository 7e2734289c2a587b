// The broker client: locating the broker, one request with the standard
// headers, a time limit and a reply cap, error replies and transport
// failures mapped to the fixed exit codes, and the streaming download. It
// knows nothing of the frame: what it needs of the process comes in a
// clientEnv.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apiwire/undecodable.h"
#include "base/failure.h"
#include "base/stream.h"
#include "platform/wakeup.h"

namespace tovi::broker {

using headerList = std::vector<std::pair<std::string, std::string>>;
using millis = std::chrono::milliseconds;

inline constexpr std::size_t kReplyCap = 8 * 1024 * 1024;
inline constexpr millis kReadTimeout{5000};

// A request as the transport sends it.
struct httpRequest {
  std::string method;
  std::string url;  // base + path, sent as built (no normalisation of "..")
  headerList headers;
  std::optional<std::string> body;
};

// Time limits of one request: the whole exchange, and (downloads) the
// longest pause between two pieces of the body; zero means no idle timer.
struct requestLimits {
  millis total{kReadTimeout};
  millis idle{0};
  // The most bytes of the body the caller keeps. Every byte read from the
  // connection counts against it, framing included, with kFramingLimit
  // more for the header and trailer sections.
  std::size_t cap = kReplyCap;
};

// The most bytes of a reply's header section, of one chunk-size line with
// its extensions, and of its trailer section.
inline constexpr std::size_t kFramingLimit = 64 * 1024;

// Why a reply was given up whose framing went past its limits.
std::string framingTooLong();

// Cancels the requests in flight from another thread or a signal handler
// (a wait on an interrupt). A transport blocks on waitHandle() beside its
// connection rather than looking at the flag now and then.
class cancelContext {
 public:
  void cancel() noexcept {
    cancelled_.store(true);
    wake_.signal();
  }
  bool cancelled() const { return cancelled_.load(); }
  // An interrupt hook (platform::interruptScope) that cancels the context
  // given as its argument.
  static void onInterrupt(void* ctx) noexcept { static_cast<cancelContext*>(ctx)->cancel(); }
  // Readable once cancelled; -1 when the context has none.
  int waitHandle() const { return wake_.fd(); }

 private:
  std::atomic<bool> cancelled_{false};
  platform::wakeup wake_;
};

// Set by the transport as the request goes: a new connection began to be
// dialled, a connection was handed to the request, the headers went out.
struct requestTrace {
  std::atomic<bool> started{false};
  std::atomic<bool> obtained{false};
  std::atomic<bool> headersWritten{false};
};

// Receives the reply. onBody returns false once it wants no more bytes: the
// transport then stops reading and the request still succeeds.
struct responseSink {
  std::function<void(int)> onStatus;  // optional: the status, before any body
  std::function<bool(std::string_view)> onBody;
};

struct transportError {
  std::string text;                // the cause, without method and address
  bool timedOut = false;           // the total limit expired (an idle expiry is a cancellation)
  bool dialFailed = false;         // the connection (or the proxy's) was never made
  std::optional<failure> wrapped;  // a failure raised below the transport
};

// Why a request cannot carry these headers, or nothing: a name must be an
// HTTP token, a value must hold no control character but the tab (so that
// no value can end the header early). Both transports refuse a request with
// this text, as "无法构造请求：%v".
std::optional<std::string> headerProblem(const headerList& headers);

// Why a download ended when its idle timer expired.
std::string idleExpired(millis idle);

class transport {
 public:
  virtual ~transport() = default;
  // One exchange; returns the status. Never follows redirects.
  virtual std::expected<int, transportError> roundTrip(const httpRequest& req, const requestLimits& limits,
                                                       const cancelContext* ctx, requestTrace& trace,
                                                       responseSink& sink) = 0;
};

// An HTTP transport over a local stream socket: a fresh connection for
// every request, no proxy.
std::shared_ptr<transport> newSocketTransport(std::string socketPath);

struct client {
  std::string base;
  std::string where;
  std::string cwd;
  std::string project;
  bool projectFromRepo = false;
  std::string clientVersion;
  std::shared_ptr<transport> http;
  std::shared_ptr<cancelContext> ctx;

  result<std::string> get(std::string_view path, const headerList& headers = {}) const;
  result<std::string> post(std::string_view path, std::string_view body, millis timeout) const;
  result<std::string> put(std::string_view path, std::string_view body, millis timeout) const;
  result<std::string> doCapped(std::string_view method, std::string_view path, const std::string* body, millis timeout,
                               std::size_t cap, const headerList& headers = {}) const;
  // GET, then the body parsed as JSON; the parsed value is the caller's.
  result<std::string> getJSON(std::string_view path) const;
  outcome downloadWithIdle(std::string_view path, writer& w, std::int64_t limit, millis total, millis idle) const;
  failure transportFailure(const transportError& e, millis timeout) const;
  std::string versionHeader() const;
};

// What the client takes from the process, and nothing else of it.
struct clientEnv {
  // An unset variable reads as empty.
  std::function<std::string(std::string_view)> getenv;
  std::function<bool(const std::string&)> exists;
  std::function<std::chrono::system_clock::time_point()> now;
  // Sleeps for the duration; a fake clock advances instead.
  std::function<void(millis)> sleep;
  std::string cwd;      // sent as X-Tovi-Cwd; empty for none
  std::string version;  // sent as X-Tovi-Client-Version
  // Writes one line to standard error (a renewal that failed).
  std::function<void(std::string_view)> warn;

  std::chrono::system_clock::time_point clock() const { return now ? now() : std::chrono::system_clock::now(); }
  // sleep, or the interruptible platform sleep when none is given.
  void pause(millis d) const;
};

struct located {
  std::string socketPath;  // over the local socket
  std::string configDir;   // otherwise: the remote configuration
};

result<std::string> discoverSocket(const std::function<std::string(std::string_view)>& getenv,
                                   const std::function<bool(const std::string&)>& exists);
result<located> locate(const clientEnv& env);
// Whether opening a remote broker renews a certificate near its end first.
enum class renewal { ifDue, never };
result<client> open(const clientEnv& env, const located& where, renewal renew = renewal::ifDue);
// locate, then open, with no project.
result<client> connect(const clientEnv& env);

failure errorFor(int status, std::string_view body);
failure failureFor(int status, std::string_view code, std::string_view message);

using apiwire::undecodable;

}  // namespace tovi::broker
