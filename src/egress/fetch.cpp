// The trace request on libcurl over a connection our own dialer made: curl
// is pinned to that connection's address, is handed the connected socket,
// and never resolves or dials on its own.
#include "egress/fetch.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "platform/curl_handle.h"
#include "platform/ipaddr.h"

namespace tovi::egress {
namespace {

using std::chrono::milliseconds;

constexpr long kConnectLimitMs = 10000;  // covers the TLS handshake
constexpr std::string_view kLocation = "location:";

// Refuses control bytes, the space and DEL; bytes from 0x80 up pass. Refusing NUL matters because
// fetch hands the URL to curl as a C string, which would end there and differ from what parseURL
// had read.
bool validURLByte(unsigned char c) { return c > 0x20 && c != 0x7F; }

// What the callbacks of one transfer share.
struct transfer {
  // Both pointers are borrowed from fetch, whose frame outlives the transfer.
  const netguard::context* ctx = nullptr;
  netguard::connection* conn = nullptr;
  traceAnswer answer;
  // Tells a stop made on purpose at the limit from a real write error, since curl reports both
  // with the same code.
  bool capped = false;
  bool cancelled = false;
};

size_t onWrite(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<transfer*>(p);
  // The body never grows past kBodyLimit, so this cannot wrap. With 16000 bytes kept and 1000
  // arriving, room is 384: those 384 are appended and the transfer stops. A chunk that fills the
  // room exactly is accepted as normal.
  const std::size_t room = kBodyLimit - t->answer.body.size();
  const std::size_t got = size * n;
  t->answer.body.append(data, std::min(room, got));
  if (got > room) {
    t->capped = true;
    return 0;  // stops the transfer; what was kept is the answer
  }
  return got;
}

size_t onHeader(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<transfer*>(p);
  const std::string_view line(data, size * n);
  // The data has no terminating NUL, hence the view with its length; the size test keeps short
  // lines such as the closing blank one out of the comparison.
  if (line.size() >= kLocation.size() && equalFoldASCII(line.substr(0, kLocation.size()), kLocation))
    t->answer.hasLocation = true;
  return size * n;
}

int onProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<transfer*>(p);
  // The function may be unset, so it is tested before the call. A non-zero return makes curl
  // abort, and the flag lets fetch name cancellation as the reason.
  if (t->ctx->cancelled && t->ctx->cancelled()) {
    t->cancelled = true;
    return 1;
  }
  return 0;
}

// Hands curl the connection the dialer made, once; curl closes it.
curl_socket_t onOpenSocket(void* p, curlsocktype, curl_sockaddr*) {
  auto* t = static_cast<transfer*>(p);
  if (!t->conn || t->conn->fd() < 0) return CURL_SOCKET_BAD;
  return t->conn->release();
}

// Without this answer curl would try to connect a socket that is already connected.
int onSockopt(void*, curl_socket_t, curlsocktype) { return CURL_SOCKOPT_ALREADY_CONNECTED; }

// The address pin curl resolves the URL's host with.
struct resolveList {
  const platform::curlApi* api;
  curl_slist* list = nullptr;
  // curl keeps the pointer and does not copy the list, so it may be freed only after the transfer;
  // as a local of fetch it lives until then.
  ~resolveList() {
    if (list) api->slistFreeAll(list);
  }
};

long remainingMs(const netguard::context& ctx) {
  // Zero means no time limit to curl, which is right for a context without a deadline.
  if (ctx.deadline == netguard::steadyClock::time_point::max()) return 0;
  const auto left = std::chrono::duration_cast<milliseconds>(ctx.deadline - netguard::steadyClock::now()).count();
  // A deadline already passed gives zero or less, and zero would lift the limit; one millisecond
  // makes the transfer time out instead.
  return std::max<long>(1, static_cast<long>(left));
}

}  // namespace

std::expected<traceURL, std::string> parseURL(std::string_view raw) {
  auto bad = [&](std::string_view why) { return std::unexpected(format("parse %q: %s", raw, why)); };
  for (unsigned char c : raw)
    if (!validURLByte(c)) return bad("invalid character in URL");
  const auto sep = raw.find("://");
  if (sep == std::string_view::npos || sep == 0) return bad("missing protocol scheme");
  traceURL u;
  u.scheme = asciiLower(raw.substr(0, sep));
  std::string_view authority = raw.substr(sep + 3);
  // The path, query and fragment go first, so that an '@' or ':' in them is not taken for part of
  // the authority.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view port;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return bad("missing ']' in host");
    // In "[::1]" the closing bracket is at index 4, so three characters are taken from index 1.
    u.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return bad("invalid port after host");
    if (!after.empty()) port = after.substr(1);
  } else {
    const auto colon = authority.rfind(':');
    // Without a colon the length is npos, which takes the whole authority.
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (u.host.empty()) return bad("missing host");
  // "host:" is treated like "host": the port follows from the scheme.
  if (port.empty()) {
    u.port = u.scheme == "https" ? 443 : 80;
    return u;
  }
  const auto number = platform::parsePort(port);
  if (!number) return bad(format("invalid port %q after host", port));
  u.port = *number;
  return u;
}

std::expected<traceAnswer, std::string> fetch(const netguard::context& ctx, const traceClient& c, std::string_view url,
                                              const traceURL& parts) {
  if (parts.scheme != "http" && parts.scheme != "https")
    return std::unexpected(format("unsupported protocol scheme %q", parts.scheme));
  platform::curlHardening hardening;
  hardening.protocols = "http,https";
  hardening.rootsPEM = c.rootsPEM;
  auto easy = platform::curlHandle::make(hardening);
  if (!easy) return std::unexpected(easy.error());
  // A host containing a colon needs brackets to keep it apart from the port: "::1" and 443 give
  // "[::1]:443".
  const std::string address = parts.host.find(':') != std::string::npos ? format("[%s]:%d", parts.host, parts.port)
                                                                        : format("%s:%d", parts.host, parts.port);
  // Dialing comes before the curl options because the pin below needs the address the dialer
  // actually reached.
  auto conn = c.dialer.DialContext(ctx, "tcp4", address);
  if (!conn) return std::unexpected(conn.error().text);

  // The form is host, port and address joined by colons. The URL keeps its host name, so the Host
  // header and the TLS name check still use the name and not the address.
  const std::string pin = format("%s:%d:%s", parts.host, parts.port, conn->peer().text());
  resolveList resolve{&easy->api(), easy->api().slistAppend(nullptr, pin.c_str())};
  // A string_view need not end in NUL, and curl wants a C string.
  const std::string target(url);
  transfer t;
  t.ctx = &ctx;
  t.conn = &*conn;
  auto set = [&](CURLoption opt, auto value) { easy->set(opt, value); };
  set(CURLOPT_URL, target.c_str());
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
  set(CURLOPT_RESOLVE, resolve.list);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs);
  set(CURLOPT_TIMEOUT_MS, remainingMs(ctx));
  set(CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
  set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(&t));
  set(CURLOPT_SOCKOPTFUNCTION, &onSockopt);
  set(CURLOPT_WRITEFUNCTION, &onWrite);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &onProgress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));

  // Blocks until the exchange ends; the callbacks fill t during this call.
  const CURLcode rc = easy->perform();
  long status = 0;
  // Read even after a failure: zero then means that no status line arrived, which separates a
  // failed exchange from a broken body.
  easy->api().easyGetinfo(easy->get(), CURLINFO_RESPONSE_CODE, &status);
  t.answer.status = static_cast<int>(status);
  // Reaching the size limit counts as success, so readError stays empty and the truncated body is
  // used.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.capped)) return std::move(t.answer);
  const std::string why = t.cancelled ? std::string("context canceled") : easy->errorText(rc);
  // A failure after the status line is a failure to read the body.
  if (status != 0) {
    // Returned as an answer rather than an error, so that the caller can judge the status before
    // the broken body.
    t.answer.readError = why;
    return std::move(t.answer);
  }
  return std::unexpected(why);
}

}  // namespace tovi::egress
