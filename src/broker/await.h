// Waiting on a request at the broker: one long poll, and the wait through
// approval to a final state with the retries of an unreachable broker. All
// time goes through the clock and sleep of the clientEnv.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "broker/client.h"
#include "ops/request.h"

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

// A request body and the record read from it.
struct polledRequest {
  std::string body;
  ops::Request req;
};

// Reads a request body, or fails with "broker 返回的内容无法解析：%v".
result<ops::Request> decodeRequest(std::string_view body);

// One poll that asks the broker to hold the answer up to holdSeconds.
result<polledRequest> poll(const client& c, std::string_view id, long long holdSeconds);

// Polls until the request is final or the wait is over; the last poll's
// body and record. Ctrl-C ends the wait at once with code 6 (the request
// goes on at the broker).
result<polledRequest> await(const clientEnv& env, const client& c, std::string_view id, std::chrono::nanoseconds wait);

// The hold a poll asks for with this much time left: whole seconds rounded
// up, between 0 and 25.
long long holdFor(std::chrono::nanoseconds left);

// The pause before the next poll after one that took `took` and found the
// wait still open, `left` before the deadline: none when the broker held the
// poll as it was asked to (or for at least the least gap), else what keeps
// two polls kMinPollGap apart, never past the deadline. Every long-poll loop
// paces itself with this rule.
millis pauseAfterOpenPoll(std::chrono::nanoseconds took, long long hold, std::chrono::nanoseconds left);

}  // namespace tovi::broker
