// The handoff long poll on the harness's fake clock: the hold each poll asks
// for and the retry window while the broker cannot be reached, with a
// scripted broker (support/scripted_polls).
#include <gtest/gtest.h>

#include <deque>

#include "cli/handoff/handoff.h"
#include "support/harness.h"
#include "support/scripted_polls.h"

namespace tovi::cli {
namespace {

using namespace tovi::broker;

using namespace std::chrono_literals;

using testing::pollStep;

pollStep handoffIs(std::string_view status) { return {200, R"({"id":"h1","status":")" + std::string(status) + "\"}"}; }
const pollStep kUnreachable{0, {}};

struct waitRun {
  testing::harness h;
  stringReader in;
  stringWriter out, err;
  std::shared_ptr<testing::scriptedPolls> broker;
  result<polledHandoff> got = tovi::err(fail(99, "not run"));

  waitRun(std::deque<pollStep> steps, std::chrono::nanoseconds timeout, bool ignoresHold = false) {
    broker = std::make_shared<testing::scriptedPolls>(h.clock, std::move(steps), "dial unix /x: connect: refused");
    broker->ignoresHold = ignoresHold;
    client c;
    c.base = "http://tovi";
    c.where = "/x";
    c.http = broker;
    app a = h.makeApp(in, out, err);
    got = awaitHandoff(a, c, "h1", timeout);
  }
};

std::deque<pollStep> unreachableFor(int polls, std::string_view then) {
  std::deque<pollStep> s(polls, kUnreachable);
  s.push_back(handoffIs(then));
  return s;
}

TEST(HandoffAwait, HoldsShrinkToTheDeadline) {
  waitRun r({handoffIs("pending")}, 2min);
  ASSERT_TRUE(r.got) << r.got.error().msg;
  EXPECT_EQ(r.got->h.status, "pending");
  EXPECT_EQ(r.broker->holds(), (std::vector<std::string>{"25", "25", "25", "25", "20"}));
  EXPECT_EQ(r.broker->timeouts.front(), 35s);
  EXPECT_EQ(r.h.slept, 0ms);
}

// A broker that answers each poll at once is polled about once a second,
// not as fast as it answers; the wait still ends at its deadline.
TEST(HandoffAwait, ABrokerThatIgnoresTheHoldIsPolledOnceASecond) {
  waitRun r({handoffIs("pending")}, 10s, true);
  ASSERT_TRUE(r.got) << r.got.error().msg;
  EXPECT_EQ(r.got->h.status, "pending");
  EXPECT_GE(r.broker->holds().size(), 10u);
  EXPECT_LE(r.broker->holds().size(), 11u);
  EXPECT_GE(r.h.slept, 9s);
  EXPECT_LT(r.h.slept, 10s);
}

TEST(HandoffAwait, AShortOutageIsRetriedEveryTwoSeconds) {
  waitRun r(unreachableFor(5, "completed"), 5min);  // 10 seconds without the broker
  ASSERT_TRUE(r.got) << r.got.error().msg;
  EXPECT_EQ(r.got->h.status, "completed");
  EXPECT_EQ(r.h.slept, 10s);
  EXPECT_EQ(r.broker->holds().size(), 6u);
}

TEST(HandoffAwait, ALongOutageEndsWithTheLookupHint) {
  waitRun r(unreachableFor(20, "completed"), 5min);  // 40 seconds without the broker
  ASSERT_FALSE(r.got);
  EXPECT_EQ(r.got.error().code, 3);
  EXPECT_EQ(r.got.error().msg, "连不上 broker（/x）：dial unix /x: connect: refused；之后用 tovi handoff get h1 查看");
  EXPECT_EQ(r.h.slept, 30s);  // the failure at 30 s ends it
  EXPECT_EQ(r.broker->holds().size(), 16u);
}

TEST(HandoffAwait, ATimeoutShorterThanTheWindowEndsTheRetries) {
  waitRun r(unreachableFor(20, "completed"), 5s);
  ASSERT_FALSE(r.got);
  EXPECT_EQ(r.got.error().code, 3);
  EXPECT_EQ(r.h.slept, 5s);
  EXPECT_EQ(r.broker->holds(), (std::vector<std::string>{"5", "3", "1", "0"}));
}

TEST(HandoffAwait, AGoodReplyStartsANewWindow) {
  std::deque<pollStep> s(10, kUnreachable);  // 20 seconds
  s.push_back(handoffIs("pending"));
  for (int i = 0; i < 12; ++i) s.push_back(kUnreachable);  // 24 more
  s.push_back(handoffIs("rejected"));
  waitRun r(std::move(s), 10min);
  ASSERT_TRUE(r.got) << r.got.error().msg;
  EXPECT_EQ(r.got->h.status, "rejected");
}

}  // namespace
}  // namespace tovi::cli
