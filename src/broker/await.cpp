/*
 * Waits for a request by handing longPoll four callbacks: the path to poll, the test for a final
 * state, and the failures for an ended and an interrupted wait. The record decoded by the test is
 * kept beside the body, so the caller gets both without a second parse.
 */
#include "broker/await.h"

#include <optional>

#include "base/format.h"
#include "base/urlpath.h"

namespace tovi::broker {
namespace {

failure interruptedWait(std::string_view id) {
  return fail(exitCode::waitEnded, format("中断等待不会取消请求，之后用 tovi status %s 查看", id));
}

// A failure that ends the wait: a plain error and not-found as they are,
// anything else with the way back to this request.
failure endOfWait(const failure& f, std::string_view id) {
  if (f.kind == failureKind::plain || f.is(exitCode::notFound)) return f;
  return fail(f.code, format("%s；之后用 tovi status %s 查看这个请求", f.msg, id));
}

}  // namespace

result<ops::Request> decodeRequest(std::string_view body) {
  auto r = ops::parseRequest(body);
  if (!r) return err(undecodable(r.error()));
  return std::move(*r);
}

result<polledRequest> await(const clientEnv& env, const client& c, std::string_view id, std::chrono::nanoseconds wait) {
  std::optional<ops::Request> last;
  const longPollWait request{
      .path = [id](long long hold) { return format("/v1/requests/%s?wait=%d", pathEscape(id), hold); },
      .settled = [&last, id](std::string_view body) -> result<bool> {
        auto req = decodeRequest(body);
        if (!req) return err(endOfWait(req.error(), id));
        last = std::move(*req);
        return ops::Final(last->Status);
      },
      .ended = [id](const failure& f) { return endOfWait(f, id); },
      .interrupted = [id] { return interruptedWait(id); },
  };
  auto body = longPoll(env, c, wait, request);
  if (!body) return err(body.error());
  // last is filled only by the settled callback, so the dereference relies on longPoll giving a
  // body only after that callback has decoded one.
  return polledRequest{std::move(*body), std::move(*last)};
}

}  // namespace tovi::broker
