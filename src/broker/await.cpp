#include "broker/await.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/format.h"
#include "base/urlpath.h"
#include "platform/interrupt.h"

namespace tovi::broker {
namespace {

using clock = std::chrono::system_clock;

void cancelRequests(void* ctx) { static_cast<cancelContext*>(ctx)->cancel(); }

failure interruptedWait(std::string_view id) {
  return fail(exitCode::waitEnded, format("中断等待不会取消请求，之后用 tovi status %s 查看", id));
}

// A poll failure that ends the wait: not-found as the broker said it,
// anything else with the way back to this request.
failure endOfWait(const failure& f, std::string_view id) {
  if (f.is(exitCode::notFound)) return f;
  return fail(f.code, format("%s；之后用 tovi status %s 查看这个请求", f.msg, id));
}

// now + wait, or the end of time for a wait that reaches past it.
clock::time_point deadlineAfter(clock::time_point now, std::chrono::nanoseconds wait) {
  const auto step = std::chrono::duration_cast<clock::duration>(wait);
  if (step > clock::time_point::max() - now) return clock::time_point::max();
  return now + step;
}

}  // namespace

result<ops::Request> decodeRequest(std::string_view body) {
  auto r = ops::parseRequest(body);
  if (!r) return err(undecodable(r.error()));
  return std::move(*r);
}

long long holdFor(std::chrono::nanoseconds left) {
  if (left <= std::chrono::nanoseconds::zero()) return 0;
  const auto whole = std::chrono::ceil<std::chrono::seconds>(left).count();
  return std::min<long long>(whole, kMaxPollHold);
}

millis pauseAfterOpenPoll(std::chrono::nanoseconds took, long long hold, std::chrono::nanoseconds left) {
  if (took >= std::chrono::seconds(hold) || took >= kMinPollGap) return millis{0};
  return std::max(millis{0}, std::min(std::chrono::ceil<millis>(kMinPollGap - took), std::chrono::ceil<millis>(left)));
}

result<polledRequest> poll(const client& c, std::string_view id, long long holdSeconds) {
  const std::string path = format("/v1/requests/%s?wait=%d", pathEscape(id), holdSeconds);
  auto body = c.doCapped("GET", path, nullptr, kPollTimeout, kReplyCap);
  if (!body) return err(body.error());
  auto req = decodeRequest(*body);
  if (!req) return err(req.error());
  return polledRequest{std::move(*body), std::move(*req)};
}

result<polledRequest> await(const clientEnv& env, const client& c, std::string_view id, std::chrono::nanoseconds wait) {
  // Polls of this wait share a cancellation that Ctrl-C sets.
  client polling = c;
  polling.ctx = std::make_shared<cancelContext>();
  platform::interruptScope listening(cancelRequests, polling.ctx.get());

  const clock::time_point deadline = deadlineAfter(env.clock(), wait);
  std::optional<clock::time_point> firstFailure;
  while (true) {
    const clock::time_point started = env.clock();
    const long long hold = holdFor(deadline - started);
    auto got = poll(polling, id, hold);
    if (listening.interrupted()) return err(interruptedWait(id));
    const clock::time_point now = env.clock();
    if (got) {
      if (ops::Final(got->req.Status) || now >= deadline) return got;
      firstFailure.reset();  // a good poll starts a new run of failures
      // A broker that ignores the hold answers at once: pace the polls.
      if (const millis pause = pauseAfterOpenPoll(now - started, hold, deadline - now); pause > millis{0}) {
        env.pause(pause);
        if (listening.interrupted()) return err(interruptedWait(id));
      }
      continue;
    }
    const failure& f = got.error();
    if (f.kind == failureKind::plain) return err(f);
    if (!f.is(exitCode::unreachable)) return err(endOfWait(f, id));
    if (!firstFailure) firstFailure = now;
    if (now - *firstFailure >= unreachableRetry.window || now >= deadline) return err(endOfWait(f, id));
    env.pause(std::min<millis>(unreachableRetry.delay, std::chrono::ceil<millis>(deadline - now)));
    if (listening.interrupted()) return err(interruptedWait(id));
  }
}

}  // namespace tovi::broker
