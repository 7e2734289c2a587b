// The long poll: one thing at the broker asked about again and again, each
// poll asking the broker to hold its answer while nothing changes, until an
// answer ends the wait or the deadline passes. The loop paces itself against
// a broker that answers at once and retries a broker that cannot be reached;
// each wait gives only its path, what ends it and how it reports its end.
// All time goes through the clock and sleep of the clientEnv.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "broker/client.h"

namespace tovi::broker {

// Polls while the broker cannot be reached: again after delay, as long as
// less than window has passed since the first failure of the current run.
struct retryPair {
  millis delay;
  millis window;
};
inline constexpr retryPair unreachableRetry{millis{2000}, millis{30000}};

// The least time between the starts of two polls when the broker answered
// sooner than it was asked to hold (one that ignores the hold).
inline constexpr millis kMinPollGap{1000};

// The longest hold one poll asks of the broker, and its time limit.
inline constexpr long long kMaxPollHold = 25;
inline constexpr millis kPollTimeout{35000};

// What one kind of wait is made of.
struct longPollWait {
  // The path of one poll that asks the broker to hold its answer up to
  // hold seconds.
  std::function<std::string(long long hold)> path;
  // Reads an answer and keeps what the caller needs of it: true when it ends
  // the wait. Its failure ends the wait as it is.
  std::function<result<bool>(std::string_view body)> settled;
  // The failure a failed poll ends the wait with: any failure but an
  // unreachable broker, and that too once its retry window or the deadline
  // has passed.
  std::function<failure(const failure&)> ended;
  // What Ctrl-C ends the wait with, at once (the polls are cancelled); a
  // wait without it leaves Ctrl-C to stop the program as usual.
  std::function<failure()> interrupted;
};

// Polls until an answer settles the wait, or one comes at or after the
// deadline; that answer's body.
result<std::string> longPoll(const clientEnv& env, const client& c, std::chrono::nanoseconds wait,
                             const longPollWait& w);

// The hold a poll asks for with this much time left: whole seconds rounded
// up, between 0 and 25.
long long holdFor(std::chrono::nanoseconds left);

// The pause before the next poll after one that took `took` and found the
// wait still open, `left` before the deadline: none when the broker held the
// poll as it was asked to (or for at least the least gap), else what keeps
// two polls kMinPollGap apart, never past the deadline.
millis pauseAfterOpenPoll(std::chrono::nanoseconds took, long long hold, std::chrono::nanoseconds left);

}  // namespace tovi::broker
