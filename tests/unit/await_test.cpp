// The long poll of a request on the harness's fake clock: the hold each poll
// asks for, the end of the wait, and the retry window of an unreachable
// broker, with a scripted broker (support/scripted_polls).
#include "broker/await.h"

#include <gtest/gtest.h>

#include <deque>

#include "cli/frame/app.h"
#include "cli/frame/connect.h"
#include "support/harness.h"
#include "support/scripted_polls.h"

namespace tovi::broker {
namespace {

using namespace std::chrono_literals;

using step = testing::pollStep;

step answer(std::string_view state) {
  return {200, R"({"id":"r1","op":"dns.add","status":")" + std::string(state) + "\"}"};
}
// Status 0 stands for a poll that got no answer from the broker.
step unreachable() { return {0, {}}; }

// Runs one whole wait in its constructor, so a test only has to look at the result, the polls
// recorded by the broker and the time slept. The broker shares the harness's fake clock, so
// minutes of waiting take no real time.
struct waitRun {
  testing::harness h;
  stringReader in;
  stringWriter out, err;
  std::shared_ptr<testing::scriptedPolls> broker;
  result<polledRequest> got = notRun();

  // A placeholder result until the wait has run; its code 99 is not one the tests expect.
  static result<polledRequest> notRun() { return tovi::err(fail(99, "not run")); }

  waitRun(std::deque<step> steps, std::chrono::nanoseconds wait, std::string id = "r1", bool ignoresHold = false) {
    // The steps are answered in order, and the last one goes on answering: a single "pending"
    // serves three polls in a test below.
    broker = std::make_shared<testing::scriptedPolls>(h.clock, std::move(steps), "dial unix /x: connect: no such file");
    broker->ignoresHold = ignoresHold;
    client c;
    c.base = "http://tovi";
    c.where = "/x";
    c.http = broker;
    const cli::app a = h.makeApp(in, out, err);
    got = await(cli::brokerEnv(a), c, id, wait);
  }
  std::vector<std::string> holds() const { return broker->holds(); }
};

// Rounding up keeps a short remainder from becoming a poll without a hold: 3.2 s gives 4 and even
// 1 ns gives 1. Long waits stop at 25, and time already past gives 0.
TEST(AwaitHold, SecondsRoundedUpAndCapped) {
  EXPECT_EQ(holdFor(9min + 59200ms), 25);
  EXPECT_EQ(holdFor(3200ms), 4);
  EXPECT_EQ(holdFor(1ns), 1);
  EXPECT_EQ(holdFor(25s), 25);
  EXPECT_EQ(holdFor(0s), 0);
  EXPECT_EQ(holdFor(-3s), 0);
}

TEST(Await, AZeroWaitPollsOnceForZeroSeconds) {
  waitRun r({answer("pending")}, 0s, "a/b c");
  ASSERT_TRUE(r.got) << r.got.error().msg;
  EXPECT_EQ(r.got->req.Status, "pending");
  ASSERT_EQ(r.broker->urls.size(), 1u);
  // The slash and the space in the id are escaped, so the id stays one path segment.
  EXPECT_EQ(r.broker->urls[0], "http://tovi/v1/requests/a%2Fb%20c?wait=0");
  // The client's own timeout is ten seconds above the longest hold of 25, so it does not cut off a
  // poll the broker is still holding.
  EXPECT_EQ(r.broker->timeouts[0], 35s);
}

TEST(Await, OpenStatesPollUntilFinal) {
  waitRun r({answer("pending"), answer("running"), answer("succeeded")}, 10min);
  ASSERT_TRUE(r.got);
  EXPECT_EQ(r.got->req.Status, "succeeded");
  EXPECT_EQ(r.holds(), (std::vector<std::string>{"25", "25", "25"}));
  EXPECT_NE(r.got->body.find("succeeded"), std::string::npos);
}

TEST(Await, AnOpenStateAfterTheDeadlineEndsTheWaitWithoutError) {
  waitRun r({answer("pending")}, 60s);
  ASSERT_TRUE(r.got);
  EXPECT_EQ(r.got->req.Status, "pending");
  // The holds use up the wait exactly: 25 + 25 + 10 = 60 seconds.
  EXPECT_EQ(r.holds(), (std::vector<std::string>{"25", "25", "10"}));
  // All the time went by inside held polls, with no pause between them.
  EXPECT_EQ(r.h.slept, 0ms);
}

// A broker that answers a long poll at once is polled about once a second,
// not as fast as it answers; the wait still ends at its deadline.
TEST(Await, ABrokerThatIgnoresTheHoldIsPolledOnceASecond) {
  waitRun r({answer("pending")}, 10s, "r1", true);
  ASSERT_TRUE(r.got);
  EXPECT_EQ(r.got->req.Status, "pending");
  // One poll a second from 0 to 9 makes ten; one more at the deadline itself is allowed.
  EXPECT_GE(r.broker->urls.size(), 10u);
  EXPECT_LE(r.broker->urls.size(), 11u);
  EXPECT_GE(r.h.slept, 9s);

  waitRun holding({answer("pending")}, 60s);
  EXPECT_EQ(holding.h.slept, 0ms) << "a broker that holds the poll sees no pause";
}

// An answer ends a run of failures, so the next failure starts a new window. The first run's 20
// seconds must not shorten the second.
TEST(Await, EveryRunOfUnreachablePollsHasItsOwnWindow) {
  std::deque<step> steps;
  for (int i = 0; i < 10; ++i) steps.push_back(unreachable());  // 20 seconds of failures
  steps.push_back(answer("pending"));
  // More failures than the window can use, so the wait ends because of the window and not because
  // the script ran out.
  for (int i = 0; i < 40; ++i) steps.push_back(unreachable());
  waitRun r(steps, 10min);
  ASSERT_FALSE(r.got);
  EXPECT_EQ(r.got.error().code, 3);
  EXPECT_EQ(r.got.error().msg,
            "连不上 broker（/x）：dial unix /x: connect: no such file；之后用 tovi status r1 查看这个请求");
  // 10 failures, the good poll, then failures at 0, 2, ... 30 seconds of the second run.
  EXPECT_EQ(r.broker->urls.size(), 10u + 1u + 16u);
  // A pause of 2 seconds follows each of the 10 first failures; the second run has 16 polls with
  // 15 pauses between them, so 25 pauses make 50 seconds.
  EXPECT_EQ(r.h.slept, (10 + 15) * 2s);
}

TEST(Await, RetriesNeverSleepPastTheDeadline) {
  std::deque<step> steps(10, unreachable());
  waitRun r(steps, 5s);
  ASSERT_FALSE(r.got);
  EXPECT_EQ(r.got.error().code, 3);
  // Polls come at 0, 2, 4 and 5 seconds, each asking for the time left. The last pause is cut from
  // 2 seconds to 1, so the pauses add up to exactly 5.
  EXPECT_EQ(r.holds(), (std::vector<std::string>{"5", "3", "1", "0"}));
  EXPECT_EQ(r.h.slept, 5s);
}

TEST(Await, AZeroWaitDoesNotRetry) {
  // The second step would succeed, so a retry would show up as a result instead of an error.
  waitRun r({unreachable(), answer("pending")}, 0s);
  ASSERT_FALSE(r.got);
  EXPECT_EQ(r.got.error().code, 3);
  EXPECT_TRUE(r.got.error().msg.ends_with("；之后用 tovi status r1 查看这个请求"));
  EXPECT_EQ(r.broker->urls.size(), 1u);
}

TEST(Await, RefusalsEndTheWait) {
  struct tc {
    int status;
    std::string body;
    int code;
    std::string msg;
  };
  // Only the 404 leaves out the hint to look the request up later, as there is no such request.
  // The 423 has an empty message and so gets a text of the program's own.
  const tc cases[] = {
      {404, R"({"error":{"code":"not_found","message":"没有这个请求"}})", 5, "没有这个请求"},
      {403, R"({"error":{"code":"forbidden","message":"不是你的请求"}})", 1,
       "不是你的请求；之后用 tovi status r1 查看这个请求"},
      {423, R"({"error":{"code":"frozen","message":""}})", 4,
       "broker 已冻结，暂不下发凭证；之后用 tovi status r1 查看这个请求"},
      {200, "garbage", 1, ""},
  };
  for (const auto& c : cases) {
    waitRun r({step{c.status, c.body}}, 10min);
    ASSERT_FALSE(r.got) << c.status;
    EXPECT_EQ(r.got.error().code, c.code) << c.status;
    // An empty msg marks the row whose full text is not fixed here; its beginning and end are
    // checked below.
    if (!c.msg.empty()) {
      EXPECT_EQ(r.got.error().msg, c.msg);
    }
    if (c.status == 200) {
      EXPECT_TRUE(r.got.error().msg.starts_with("broker 返回的内容无法解析：")) << r.got.error().msg;
      EXPECT_TRUE(r.got.error().msg.ends_with("；之后用 tovi status r1 查看这个请求"));
    }
    // A refusal is final: unlike an unreachable broker, it is not asked again, although ten
    // minutes remain.
    EXPECT_EQ(r.broker->urls.size(), 1u);
  }
}

}  // namespace
}  // namespace tovi::broker
