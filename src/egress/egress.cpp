/*
 * Finds the caller's public IPv4 address by fetching a trace page and reading its one "ip=" line.
 * Detect picks a client when it is given none, splits the URL, has fetch do the exchange, judges
 * the status and hands the body to parseTrace. The two clients are function-local statics, built
 * on first use and shared by later calls as const references.
 */
#include "egress/egress.h"

#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "egress/fetch.h"

namespace tovi::egress {
namespace {

constexpr std::size_t kShownChars = 64;
constexpr std::chrono::milliseconds kPlainConnectLimit{10000};

// The first n characters of s (an invalid byte counts as one).
std::string_view firstChars(std::string_view s, std::size_t n) {
  std::size_t at = 0;
  // Advancing by whole characters keeps the cut from splitting a multi-byte one in the error text.
  for (std::size_t count = 0; at < s.size() && count < n; ++count) at += decodeRune(s.substr(at)).width;
  return s.substr(0, at);
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

const traceClient& guardedClient() {
  static const traceClient c;
  return c;
}

const traceClient& plainClient() {
  // An ordinary dialer: resolves and connects without refusing any address.
  static const traceClient c = [] {
    traceClient plain;
    plain.dialer.base = netguard::dialerTemplate{kPlainConnectLimit, {}, {}};
    plain.dialer.exempt = [](const netguard::ipAddr&) { return true; };
    return plain;
  }();
  return c;
}

std::expected<std::string, std::string> parseTrace(std::string_view body) {
  std::vector<std::string_view> found;
  std::size_t start = 0;
  // With <=, a body ending in a newline gets one last empty line, which is harmless; start then
  // becomes size + 1 and the loop ends.
  while (start <= body.size()) {
    auto end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = trimSpace(body.substr(start, end - start));
    if (line.starts_with("ip=")) found.push_back(line.substr(3));
    start = end + 1;
  }
  // Two such lines are refused even when they agree, since there is no rule for choosing one.
  if (found.size() != 1) return std::unexpected(std::string("探测出口 IP 失败：回答里没有唯一的一行 ip="));
  auto ip = netguard::ipAddr::parse(found[0]);
  if (!ip || !ip->is4)
    return std::unexpected(format("探测到的出口 IP %q 不是一个 IPv4 地址", firstChars(found[0], kShownChars)));
  return ip->text();
}

std::expected<std::string, std::string> Detect(const netguard::context& ctx, const traceClient* c,
                                               std::string_view url) {
  if (!c) c = url == kDefaultTraceURL ? &guardedClient() : &plainClient();
  auto target = parseURL(url);
  if (!target) return std::unexpected(format("探测出口 IP 的地址不对：%w", target.error()));
  auto got = fetch(ctx, *c, url, *target);
  if (!got) return std::unexpected(format("探测出口 IP 失败：%w", got.error()));
  // A redirect status without a Location header falls through to the plain HTTP status error
  // below.
  if (isRedirect(got->status) && got->hasLocation)
    return std::unexpected(format("探测出口 IP 失败：%w", netguard::kErrRedirectsDisabled));
  if (got->status != 200) return std::unexpected(format("探测出口 IP 失败：HTTP %d", got->status));
  // Tested after the status, so a 503 whose body broke off is reported as HTTP 503.
  if (!got->readError.empty()) return std::unexpected(format("探测出口 IP 失败：%w", got->readError));
  return parseTrace(got->body);
}

}  // namespace tovi::egress
