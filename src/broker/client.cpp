/*
 * Turns calls on the broker into HTTP exchanges through a pluggable transport and folds whatever
 * goes wrong into a failure with an exit code. Locating comes first: a local socket wins over a
 * remote configuration, and opening the result builds the client that the request methods run on.
 * Those methods read the client's fields without changing them, collect the body in a sink while
 * the transport runs, and judge the outcome once it has returned. Replies with an error status go
 * through one mapping, exchanges that broke off through another.
 */
#include "broker/client.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "apiwire/broker_error.h"
#include "apiwire/json.h"
#include "base/format.h"
#include "base/text.h"
#include "base/version.h"
#include "broker/remote.h"
#include "platform/interrupt.h"

namespace tovi::broker {
namespace {

// Probed in this order. The error text of discoverSocket names both entries by index, so a change
// in their number must be made there too.
constexpr std::string_view kSocketPaths[] = {"/run/tovi/tovi.sock", "/var/lib/tovi-sock/host/tovi.sock"};

// A header value may hold no character below U+0020 and no U+007F.
bool headerSafe(std::string_view v) {
  // The unsigned type matters: as signed chars, the bytes of a UTF-8 path would be negative, fall
  // below 0x20 and be refused.
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Header names compare without regard to case, as HTTP has it.
void setHeader(headerList& h, std::string name, std::string value) {
  // A match keeps its place and its spelling and takes only the new value: setting "accept" over
  // "Accept" still sends "Accept".
  for (auto& [n, v] : h) {
    if (equalFoldASCII(n, name)) {
      v = std::move(value);
      return;
    }
  }
  h.emplace_back(std::move(name), std::move(value));
}

void addCallerHeaders(headerList& h, const headerList& extra) {
  for (const auto& [n, v] : extra) setHeader(h, n, v);
}

// The headers of one request, in the order the broker expects them.
headerList standardHeaders(const client& c, bool withBody) {
  headerList h;
  setHeader(h, "Accept", "application/json");
  if (auto v = c.versionHeader(); !v.empty()) setHeader(h, "X-Tovi-Client-Version", v);
  if (withBody) setHeader(h, "Content-Type", "application/json");
  // An unsuitable directory is left out and the request goes on without it. The project below has
  // no such filter, so a control character in it meets headerProblem instead.
  if (!c.cwd.empty() && headerSafe(c.cwd)) setHeader(h, "X-Tovi-Cwd", c.cwd);
  if (!c.project.empty()) {
    setHeader(h, "X-Tovi-Project", c.project);
    if (c.projectFromRepo) setHeader(h, "X-Tovi-Project-Source", "repo");
  }
  return h;
}

// Truncates toward zero: 1500 ms gives 1.
long long wholeSeconds(millis m) { return std::chrono::duration_cast<std::chrono::seconds>(m).count(); }

bool tokenChar(unsigned char c) {
  return std::isalnum(c) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool validHeaderName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return tokenChar(c); });
}

bool validHeaderValue(std::string_view value) {
  // Unlike headerSafe, this lets a tab through.
  return std::none_of(value.begin(), value.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

}  // namespace

std::optional<std::string> headerProblem(const headerList& headers) {
  for (const auto& [name, value] : headers) {
    if (!validHeaderName(name)) return format("invalid header field name %q", name);
    if (!validHeaderValue(value)) return format("invalid header field value for %q", name);
  }
  return std::nullopt;
}

std::string framingTooLong() {
  return format("the reply's header, chunk framing or trailers exceed %d bytes", kFramingLimit);
}

std::string idleExpired(millis idle) {
  const auto n = idle.count();
  // 30000 ms reads "30s", while 1500 ms reads "1500ms", so no fraction is lost.
  return n % 1000 == 0 ? format("request canceled: no data for %ds", n / 1000)
                       : format("request canceled: no data for %dms", n);
}

std::string client::versionHeader() const {
  // The conditional yields a new string in both cases, and binding it to the reference keeps it
  // alive to the end of the function. An empty result tells the callers to leave the header out.
  const std::string& v = clientVersion.empty() ? std::string(kClientVersion) : clientVersion;
  return headerSafe(v) ? v : std::string();
}

failure client::transportFailure(const transportError& e, millis timeout) const {
  // A failure from below the transport passes unchanged, with its own exit code and
  // mayHaveArrived.
  if (e.wrapped) return *e.wrapped;
  const std::string cause = e.timedOut ? format("%d 秒内没有回应", wholeSeconds(timeout)) : e.text;
  failure f = fail(exitCode::unreachable, format("连不上 broker（%s）：%s", where, cause));
  // Only a connection that was never made rules out here that the broker got the request.
  f.mayHaveArrived = !e.dialFailed;
  return f;
}

result<std::string> client::doCapped(std::string_view method, std::string_view path, const std::string* body,
                                     millis timeout, std::size_t cap, const headerList& headers) const {
  if (!http) return err(fail(exitCode::failed, format("无法构造请求：%v", "no transport")));
  // A null body means none at all; an empty one is still sent, with its Content-Type.
  httpRequest req{std::string(method), base + std::string(path), standardHeaders(*this, body != nullptr),
                  body ? std::optional<std::string>(*body) : std::nullopt};
  // Added last, so a caller's header replaces a standard one of the same name.
  addCallerHeaders(req.headers, headers);

  std::string reply;
  responseSink sink;
  sink.onBody = [&](std::string_view chunk) {
    // The reply never grows past cap, so the subtraction cannot wrap. A longer body is cut to its
    // first cap bytes and still counts as success.
    reply.append(chunk.substr(0, cap - reply.size()));
    return reply.size() < cap;
  };
  requestTrace trace;
  auto status = http->roundTrip(req, requestLimits{timeout, millis{0}, cap}, ctx.get(), trace, sink);
  if (!status) {
    failure f = transportFailure(status.error(), timeout);
    // Covers an exchange that ended while still dialling, such as by a timeout, where dialFailed
    // may be unset: without a connection nothing can have been sent.
    if (trace.started && !trace.obtained && !trace.headersWritten) f.mayHaveArrived = false;
    return err(std::move(f));
  }
  // Any other status is an error, even another 2xx such as 204.
  if (*status == 200 || *status == 201) return reply;
  return err(errorFor(*status, reply));
}

result<std::string> client::get(std::string_view path, const headerList& headers) const {
  return doCapped("GET", path, nullptr, kReadTimeout, kReplyCap, headers);
}

result<std::string> client::post(std::string_view path, std::string_view body, millis timeout) const {
  const std::string b(body);
  return doCapped("POST", path, &b, timeout, kReplyCap);
}

result<std::string> client::put(std::string_view path, std::string_view body, millis timeout) const {
  const std::string b(body);
  return doCapped("PUT", path, &b, timeout, kReplyCap);
}

result<std::string> client::getJSON(std::string_view path) const {
  auto body = get(path);
  if (!body) return body;
  // The text is only checked here and returned as received.
  if (auto bad = apiwire::checkJSON(*body)) return err(apiwire::undecodable(*bad));
  return body;
}

outcome client::downloadWithIdle(std::string_view path, writer& w, std::int64_t limit, millis total,
                                 millis idle) const {
  if (!http) return err(fail(exitCode::failed, format("无法构造请求：%v", "no transport")));
  httpRequest req{"GET", base + std::string(path), {}, std::nullopt};
  if (auto v = versionHeader(); !v.empty()) setHeader(req.headers, "X-Tovi-Client-Version", v);
  if (!cwd.empty() && headerSafe(cwd)) setHeader(req.headers, "X-Tovi-Cwd", cwd);

  // The transport reports the status before the body; an error reply is
  // collected (up to 8 MiB) instead of being written out.
  int status = 0;
  std::string errorBody;
  std::optional<failure> writeError;
  std::int64_t copied = 0;
  // The one extra byte tells a file of exactly the limit from a longer one. With a limit of 10, a
  // 10-byte file ends with copied at 10 and passes; a longer one stops at 11 and fails below.
  const auto budget = static_cast<std::size_t>(limit) + 1;
  responseSink sink;
  sink.onStatus = [&](int s) { status = s; };
  sink.onBody = [&](std::string_view chunk) {
    // Relies on onStatus having run before the first piece of the body.
    if (status != 200) {
      errorBody.append(chunk.substr(0, kReplyCap - errorBody.size()));
      return errorBody.size() < kReplyCap;
    }
    const auto room = budget - static_cast<std::size_t>(copied);
    chunk = chunk.substr(0, room);
    if (auto ok = w.write(chunk); !ok) {
      writeError = ok.error();
      return false;
    }
    copied += static_cast<std::int64_t>(chunk.size());
    return static_cast<std::size_t>(copied) < budget;
  };
  requestTrace trace;
  // The larger of the two caps leaves room for a full error reply even when the download limit is
  // small.
  auto got = http->roundTrip(req, requestLimits{total, idle, std::max(budget, kReplyCap)}, ctx.get(), trace, sink);
  // Must come first: a sink that stops reading leaves the exchange successful, so the status alone
  // would hide the failed write.
  if (writeError) return err(plainError(format("写入失败：%w", *writeError)));
  // An error reply cut short still carries its status: what was read of it decides.
  if (!got && status != 0 && status != 200) return err(errorFor(status, errorBody));
  if (!got) return err(transportFailure(got.error(), total));
  if (*got != 200) return err(errorFor(*got, errorBody));
  // Found only after the copy, so the writer already holds limit + 1 bytes by then.
  if (copied > limit) return err(fail(exitCode::failed, format("下载的文件超过 %d MiB", limit / 1048576)));
  return {};
}

failure failureFor(int status, std::string_view code, std::string_view message) {
  // The broker's words reach a terminal: no escape sequence or carriage
  // return of theirs may rewrite what the user sees.
  const std::string msg = printable(message);
  if (code == "client_unsupported" || status == 426) {
    if (msg.empty())
      return fail(exitCode::failed, "当前 tovi 客户端版本过旧，服务端已不再支持，请运行 tovi update 升级");
    // The upgrade hint is added only when the broker's message has neither the command nor the
    // word for upgrading.
    if (msg.find("tovi update") == std::string::npos && msg.find("升级") == std::string::npos)
      return fail(exitCode::failed, msg + "（请运行 tovi update 升级）");
    return fail(exitCode::failed, msg);
  }
  // Must stay ahead of the status tests: a record_locked reply with status 423 would otherwise be
  // reported as a frozen broker.
  if (code == "record_locked")
    return fail(exitCode::notFound, msg.empty() ? "该资料已锁定，请前往 Web 端修改或解锁" : msg);
  if (code == "frozen" || status == 423)
    return fail(exitCode::frozen, msg.empty() ? "broker 已冻结，暂不下发凭证" : msg);
  if (code == "not_found" || status == 404) return fail(exitCode::notFound, msg.empty() ? "找不到" : msg);
  if (!msg.empty()) return fail(exitCode::failed, msg);
  return fail(exitCode::failed, format("broker 返回了错误（HTTP %d）", status));
}

failure errorFor(int status, std::string_view body) {
  const auto e = apiwire::decodeBrokerError(body);
  failure f = failureFor(status, e.code, e.message);
  // Different replies share an exit code, as record_locked and a 404 do; these two fields keep
  // them apart.
  f.status = status;
  f.apiCode = e.code;
  return f;
}

result<std::string> discoverSocket(const std::function<std::string(std::string_view)>& getenv,
                                   const std::function<bool(const std::string&)>& exists) {
  // Taken without an existence check, so a wrong path shows up only when a request is made, and
  // locate never turns to the remote configuration.
  if (auto s = getenv("TOVI_SOCKET"); !s.empty()) return s;
  for (auto p : kSocketPaths)
    if (exists(std::string(p))) return std::string(p);
  return err(plainError(
      format("%w（试过 $%s、%s、%s）", "找不到 broker 的 socket", "TOVI_SOCKET", kSocketPaths[0], kSocketPaths[1])));
}

void clientEnv::pause(millis d) const {
  if (sleep) {
    sleep(d);
  } else {
    platform::sleepFor(d);
  }
}

result<located> locate(const clientEnv& env) {
  auto sock = discoverSocket(env.getenv, env.exists);
  // Exactly one of the two fields is filled; open chooses the transport by whether socketPath is
  // empty.
  if (sock) return located{*sock, {}};
  auto dir = configDir(env.getenv);
  if (!dir)
    return err(
        fail(exitCode::unreachable, format("连不上 broker：%v；也找不到远程接入的配置目录（%v，可以用 $%s 指定）",
                                           sock.error(), dir.error(), "TOVI_CONFIG_DIR")));
  // Normalised as text only, without touching the disk; the error below shows this same path.
  const std::string remoteJSON = (std::filesystem::path(*dir) / kRemoteJSON).lexically_normal().string();
  if (env.exists(remoteJSON)) return located{{}, *dir};
  return err(fail(
      exitCode::unreachable,
      format("连不上 broker：%v；也没有接入远程 broker（没有 %s，用 tovi enroll 接入）", sock.error(), remoteJSON)));
}

result<client> open(const clientEnv& env, const located& where, renewal renew) {
  // The renewal choice matters only for a remote broker; a local socket ignores it.
  if (where.socketPath.empty())
    return renew == renewal::never ? newRemoteClient(env, where.configDir) : openRemote(env, where.configDir);
  client c;
  c.base = "http://tovi";
  c.where = where.socketPath;
  c.cwd = env.cwd;
  c.clientVersion = env.version;
  c.http = newSocketTransport(where.socketPath);
  // The project and ctx are still unset; until a caller assigns a ctx, requests pass a null one to
  // the transport.
  return c;
}

result<client> connect(const clientEnv& env) {
  auto where = locate(env);
  if (!where) return err(where.error());
  return open(env, *where);
}

}  // namespace tovi::broker
