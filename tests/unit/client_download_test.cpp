// The streaming download over the local socket: the byte limit, the idle
// timer, error replies and a failing writer.
#include <gtest/gtest.h>

#include "base/format.h"
#include "cli/frame/connect.h"
#include "support/broker.h"

namespace tovi::cli {
namespace {

using namespace tovi::broker;

using testing::broker;
using testing::reply;
using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1048576;

// The first reply comes in three pieces, so the limit has to apply to their sum. A file of exactly
// 1048576 bytes passes and one of 1048577 fails.
TEST(ClientDownload, ExactlyTheLimitSucceedsOneByteMoreFails) {
  broker b;
  b.on("GET", "/exact", reply::json(std::string(kMiB, 'a')).inPieces(3, 0ms));
  b.on("GET", "/over", reply::json(std::string(kMiB + 1, 'a')));
  client c = b.client();

  stringWriter exact;
  ASSERT_TRUE(c.downloadWithIdle("/exact", exact, kMiB, 10s, 0ms));
  EXPECT_EQ(exact.str(), std::string(kMiB, 'a'));

  stringWriter over;
  auto got = c.downloadWithIdle("/over", over, kMiB, 10s, 0ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, 1);
  EXPECT_EQ(got.error().msg, "下载的文件超过 1 MiB");
  // The writer is fed while the reply comes in, so it may hold data although the call failed, at
  // most one byte beyond the limit. A caller must not take what was written for a complete file.
  EXPECT_LE(over.str().size(), static_cast<std::size_t>(kMiB + 1));
}

// The client has a project from the repository set, and a download still sends neither project
// header. It also asks for no particular content type, unlike the JSON requests.
TEST(ClientDownload, SendsOnlyVersionAndWorkingDirectory) {
  broker b;
  b.on("GET", "/f", reply::json("data"));
  client c = b.client();
  c.cwd = "/srv/x";
  c.project = "shop";
  c.projectFromRepo = true;
  stringWriter w;
  ASSERT_TRUE(c.downloadWithIdle("/f", w, kMiB, 10s, 1s));
  const auto r = b.requests().back();
  EXPECT_EQ(r.header("X-Tovi-Client-Version"), "2.13.0");
  EXPECT_EQ(r.header("X-Tovi-Cwd"), "/srv/x");
  EXPECT_FALSE(r.hasHeader("Accept"));
  EXPECT_FALSE(r.hasHeader("X-Tovi-Project"));
  EXPECT_FALSE(r.hasHeader("X-Tovi-Project-Source"));
}

TEST(ClientDownload, IdleTimerResetsOnEveryPieceAndEndsAStall) {
  broker b;
  // Six pieces 200 ms apart take longer than the idle limit in all.
  b.on("GET", "/steady", reply::json(std::string(600, 'a')).inPieces(6, 200ms));
  b.on("GET", "/stall", reply::json(std::string(600, 'a')).stallAfter(100));
  client c = b.client();

  stringWriter steady;
  // Five gaps of 200 ms make at least a second, above the 700 ms idle limit, while each single gap
  // is far below it. The download succeeds only if every piece restarts the timer.
  auto ok = c.downloadWithIdle("/steady", steady, kMiB, 30s, 700ms);
  ASSERT_TRUE(ok) << ok.error().msg;
  EXPECT_EQ(steady.str().size(), 600u);

  stringWriter stalled;
  // The idle limit of 300 ms must end this long before the total of 30 s. The failure counts as an
  // unreachable broker, code 3, and the 100 bytes received before the stall stay in the writer.
  auto got = c.downloadWithIdle("/stall", stalled, kMiB, 30s, 300ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, 3);
  EXPECT_TRUE(got.error().msg.starts_with(format("连不上 broker（%s）：", b.socketPath()))) << got.error().msg;
  EXPECT_EQ(got.error().msg.find("秒内没有回应"), std::string::npos) << "an idle stall is not the total limit";
  EXPECT_EQ(stalled.str(), std::string(100, 'a'));
}

TEST(ClientDownload, TotalLimitStillApplies) {
  broker b;
  b.on("GET", "/stall", reply::json(std::string(600, 'a')).stallAfter(100));
  stringWriter w;
  // An idle limit of zero switches the idle timer off, so the stall runs into the total limit of
  // one second, and the message names that limit.
  auto got = b.client().downloadWithIdle("/stall", w, kMiB, 1s, 0ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().msg, format("连不上 broker（%s）：%s", b.socketPath(), "1 秒内没有回应"));
}

TEST(ClientDownload, AnyStatusButTwoHundredIsAnErrorReply) {
  broker b;
  b.on("GET", "/gone", reply::error(404, "not_found", "附件不存在"));
  b.on("GET", "/created", reply::json("{}", 201));
  client c = b.client();
  stringWriter w;
  auto gone = c.downloadWithIdle("/gone", w, kMiB, 10s, 0ms);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, 5);
  EXPECT_EQ(gone.error().msg, "附件不存在");
  EXPECT_EQ(gone.error().status, 404);
  // A 201 is a success for the JSON requests but an error here. The writer is shared by both calls
  // and must stay empty: the body of an error reply is not file content.
  auto created = c.downloadWithIdle("/created", w, kMiB, 10s, 0ms);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().msg, "broker 返回了错误（HTTP 201）");
  EXPECT_EQ(w.str(), "");
}

// Only 10 bytes of the error body arrive before the idle timer ends it, too few to parse. The 404
// is already known by then, so the result is code 5 with the default text instead of a connection
// failure with code 3.
TEST(ClientDownload, AnErrorReplyCutShortStillDecidesByItsStatus) {
  broker b;
  b.on("GET", "/gone", reply::json(R"({"error":{"code":"not_found","message":"附件不存在"}})", 404).stallAfter(10));
  stringWriter w;
  auto got = b.client().downloadWithIdle("/gone", w, kMiB, 30s, 300ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, 5);
  EXPECT_EQ(got.error().msg, "找不到");
  EXPECT_EQ(got.error().status, 404);
  EXPECT_EQ(w.str(), "");
}

// A local write error must not look like a broker that cannot be reached: it gets code 1 and the
// plain kind, with the writer's own reason in the message.
TEST(ClientDownload, WriterFailureIsAPlainError) {
  broker b;
  b.on("GET", "/f", reply::json("data"));
  stringWriter w;
  w.fail("no space left on device");
  auto got = b.client().downloadWithIdle("/f", w, kMiB, 10s, 0ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().msg, "写入失败：no space left on device");
  EXPECT_EQ(got.error().kind, failureKind::plain);
  EXPECT_EQ(got.error().code, 1);
}

}  // namespace
}  // namespace tovi::cli
