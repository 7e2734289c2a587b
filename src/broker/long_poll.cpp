/*
 * Repeats one GET until the caller's settled accepts an answer or time runs out. Each round
 * derives its hold from the time left, then either judges the answer and paces the next poll or
 * counts the failure against a retry window. Ctrl-C is asked about after every poll and pause,
 * before their result is used.
 */
#include "broker/long_poll.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/duration.h"
#include "platform/interrupt.h"

namespace tovi::broker {
namespace {

using clock = std::chrono::system_clock;

// Ctrl-C during a wait that takes it: the polls share a cancellation that
// Ctrl-C sets, and the wait asks after it whenever a poll or a pause ends.
class listening {
 public:
  // Works on a copy of the client, so the caller's own gets no cancellation. Without
  // takesInterrupt there is no scope and interrupted() stays false, which is why an empty
  // w.interrupted is not called.
  listening(const client& c, bool takesInterrupt) : polling_(c) {
    if (!takesInterrupt) return;
    polling_.ctx = std::make_shared<cancelContext>();
    scope_.emplace(cancelContext::onInterrupt, polling_.ctx.get());
  }
  const client& polling() const { return polling_; }
  bool interrupted() const { return scope_ && scope_->interrupted(); }

 private:
  client polling_;
  // Declared after polling_ and so destroyed first: the scope was given a raw pointer to the
  // context polling_ holds.
  std::optional<platform::interruptScope> scope_;
};

}  // namespace

long long holdFor(std::chrono::nanoseconds left) {
  if (left <= std::chrono::nanoseconds::zero()) return 0;
  // 0.3 s left asks for 1, 24.2 s for 25, 90 s for 25.
  const auto whole = std::chrono::ceil<std::chrono::seconds>(left).count();
  return std::min<long long>(whole, kMaxPollHold);
}

millis pauseAfterOpenPoll(std::chrono::nanoseconds took, long long hold, std::chrono::nanoseconds left) {
  if (took >= std::chrono::seconds(hold) || took >= kMinPollGap) return millis{0};
  // A poll of 200 ms with a hold of 25 pauses 800 ms, or 300 ms if that is all that is left.
  return std::max(millis{0}, std::min(std::chrono::ceil<millis>(kMinPollGap - took), std::chrono::ceil<millis>(left)));
}

result<std::string> longPoll(const clientEnv& env, const client& c, std::chrono::nanoseconds wait,
                             const longPollWait& w) {
  const listening ctrlC(c, static_cast<bool>(w.interrupted));
  const clock::time_point deadline = deadlineAfter(env.clock(), wait);
  std::optional<clock::time_point> firstFailure;
  while (true) {
    const clock::time_point started = env.clock();
    const long long hold = holdFor(deadline - started);
    auto got = ctrlC.polling().doCapped("GET", w.path(hold), nullptr, kPollTimeout, kReplyCap);
    if (ctrlC.interrupted()) return err(w.interrupted());
    const clock::time_point now = env.clock();
    if (got) {
      auto settled = w.settled(*got);
      if (!settled) return err(settled.error());
      // An open answer at the deadline is returned as a success too; the caller tells the two
      // apart by what settled kept.
      if (*settled || now >= deadline) return got;
      firstFailure.reset();  // a good poll starts a new run of failures
      // A broker that ignores the hold answers at once: pace the polls.
      if (const millis pause = pauseAfterOpenPoll(now - started, hold, deadline - now); pause > millis{0}) {
        env.pause(pause);
        if (ctrlC.interrupted()) return err(w.interrupted());
      }
      continue;
    }
    const failure& f = got.error();
    if (!f.is(exitCode::unreachable)) return err(w.ended(f));
    if (!firstFailure) firstFailure = now;
    if (now - *firstFailure >= unreachableRetry.window || now >= deadline) return err(w.ended(f));
    // Cut to the time left, so one last poll with a hold of 0 can still follow.
    env.pause(std::min<millis>(unreachableRetry.delay, std::chrono::ceil<millis>(deadline - now)));
    if (ctrlC.interrupted()) return err(w.interrupted());
  }
}

}  // namespace tovi::broker
