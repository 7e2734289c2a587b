// Replies shaped to hurt the client: nesting deep enough to exhaust a
// recursive reader, bytes after the value, numbers no type holds, text that
// is not UTF-8, and names given twice. Every command reads them by the same
// rules, in its text form and with --json alike.
#include <gtest/gtest.h>

#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;

// nested(3) gives "[[[]]]". The brackets always balance, so a refusal can only be about the depth.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The result is inserted as raw JSON, not as a quoted string, so its nesting counts towards the
// depth of the whole reply.
std::string request(std::string_view result) {
  return R"({"id":"r1","op":"server.list","status":"succeeded","result":)" + std::string(result) + "}";
}

// Like request(), this splices the response in unescaped, which lets a test give it duplicate
// names or any depth.
std::string handoff(std::string_view response) {
  return R"({"id":"h1","project":"shop","kind":"general","title":"t","status":"completed","version":1,)"
         R"("schema":[],"response":)" +
         std::string(response) + "}";
}

struct hostile {
  std::string name;
  std::vector<std::string> args;
  std::string path;
  std::string body;
  int code;
  std::string err;  // the whole standard error
};

// Everything after this prefix names the offending byte. It is turned into a std::string where it
// is used, because a string_view does not support + here.
constexpr std::string_view kUndecodable = "tovi: broker 返回的内容无法解析：";

TEST(HostileReplies, RefusedAlikeWithOneByteNamed) {
  const std::string tooDeep = std::string(kUndecodable) + "invalid character '[' exceeded max depth\n";
  // For a request lookup the same error also tells the user how to look at r1 again.
  const std::string tooDeepRequest =
      std::string(kUndecodable) + "invalid character '[' exceeded max depth；之后用 tovi status r1 查看这个请求\n";
  // The NUL is appended as a single char, because a string literal converted to std::string would
  // end at it and lose the bytes behind. The depth of 50000 is tried at three places in a reply,
  // since each could be read by a different path.
  const hostile cases[] = {
      {"NUL after the value",
       {"whoami"},
       "/v1/whoami",
       std::string(R"({"identity":"a"})") + '\0' + R"({"identity":"evil"})",
       1,
       std::string(kUndecodable) + "invalid character '\\x00' after top-level value\n"},
      {"NUL after the value, JSON form",
       {"whoami", "--json"},
       "/v1/whoami",
       std::string(R"({"identity":"a"})") + '\0' + "x",
       1,
       std::string(kUndecodable) + "invalid character '\\x00' after top-level value\n"},
      {"object closed by a bracket",
       {"whoami"},
       "/v1/whoami",
       "{]",
       1,
       std::string(kUndecodable) + "invalid character ']' looking for beginning of object key string\n"},
      {"deep operation result", {"status", "r1"}, "/v1/requests/r1", request(nested(50000)), 1, tooDeepRequest},
      {"deep operation result, JSON form",
       {"status", "r1", "--json"},
       "/v1/requests/r1",
       request(nested(50000)),
       1,
       tooDeepRequest},
      {"deep handoff answers", {"handoff", "get", "h1"}, "/v1/handoffs/h1", handoff(nested(50000)), 1, tooDeep},
      {"deep handoff answers under a work item",
       {"work", "get", "w1"},
       "/v1/works/w1",
       R"({"id":"w1","handoffs":[)" + handoff(nested(50000)) + "]}",
       1,
       tooDeep},
  };
  for (const auto& c : cases) {
    broker b;
    harness h;
    b.pointAt(h);
    b.on("GET", c.path, reply::json(c.body));
    auto r = h.run(c.args);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // Nothing may be printed before the whole reply has been accepted, so a bad tail cannot leave
    // half an answer on the screen.
    EXPECT_EQ(r.out, "") << c.name;
  }
}

struct accepted {
  std::string name;
  std::vector<std::string> args;
  std::string path;
  std::string body;
  // Left empty where only the success of the run is checked.
  std::string out;
};

TEST(HostileReplies, ReadAsTheBrokersDecoderReadsThem) {
  // Member names match without regard to case, and the later one wins whether or not it is the
  // exact one. U+212A, the Kelvin sign, folds to "k", so that member is read as kind. 1e400 is
  // beyond a double, but does no harm in a member nobody reads. The lone surrogate and the byte
  // 0xff each become U+FFFD, while the proper pair gives one emoji. In the last row two objects
  // and 9998 arrays make 10000 levels.
  const accepted cases[] = {
      {"a later member that matches without case wins",
       {"whoami"},
       "/v1/whoami",
       R"({"identity":"exact","IDENTITY":"later","kind":"k"})",
       "身份: later\n类型: k\n状态: 正常\n"},
      {"an exact member after a folded one wins",
       {"whoami"},
       "/v1/whoami",
       R"({"Identity":"folded","identity":"exact"})",
       "身份: exact\n类型: \n状态: 正常\n"},
      {"Kelvin sign folds to k",
       {"whoami"},
       "/v1/whoami",
       R"({"\u212aind":"agent"})",
       "身份: \n类型: agent\n状态: 正常\n"},
      {"a number no type holds in a member nobody reads",
       {"whoami"},
       "/v1/whoami",
       R"({"identity":"a","load":1e400,"big":123456789012345678901234567890})",
       "身份: a\n类型: \n状态: 正常\n"},
      {"a lone surrogate and a bad byte read as U+FFFD",
       {"whoami"},
       "/v1/whoami",
       "{\"identity\":\"a\\ud800b\xff\",\"kind\":\"\\ud83d\\ude00\"}",
       "身份: a\xef\xbf\xbd"
       "b\xef\xbf\xbd\n类型: \xf0\x9f\x98\x80\n状态: 正常\n"},
      {"nesting up to the limit is read",
       {"handoff", "get", "h1"},
       "/v1/handoffs/h1",
       handoff(R"({"x":)" + nested(9998) + "}"),
       ""},
  };
  for (const auto& c : cases) {
    broker b;
    harness h;
    b.pointAt(h);
    b.on("GET", c.path, reply::json(c.body));
    auto r = h.run(c.args);
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    // The deepest reply has no expected text, so for it the exit code is the whole test.
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << c.name;
    }
  }
}

// An answer given twice is shown once, with its later value, as a map of
// the answers would hold it.
TEST(HostileReplies, AnAnswerGivenTwiceShowsItsLastValue) {
  broker b;
  harness h;
  b.pointAt(h);
  // The name x comes twice with y between, so the two values are not neighbours.
  b.on("GET", "/v1/handoffs/h1", reply::json(handoff(R"({"x":"first","y":true,"x":"later"})")));
  auto r = h.run({"handoff", "get", "h1"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Finding both lines directly under the heading shows that x takes one line only. The boolean is
  // shown as 是.
  EXPECT_NE(r.out.find("回传结果：\n  - x: later\n  - y: 是\n"), std::string::npos) << r.out;
  // The replaced value must not turn up anywhere else in the output either.
  EXPECT_EQ(r.out.find("first"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tovi::cli
