// The request record as the broker sends it, the state rules and the record
// decoding rules every result view relies on.
#include "ops/request.h"

#include <gtest/gtest.h>

#include "broker/await.h"

namespace tovi::ops {
namespace {

TEST(RequestRecord, ResultKeepsTheBrokersBytes) {
  const std::string body =
      R"({"ID":"r1","op":"dns.add","status":"succeeded","Result" : {"b":1.50,"a":"\u00e9<"} ,"extra":[1],)"
      R"("created_at":"2025-03-07T14:05:00+08:00","plan":[{"action":"create","kind":"zone","name":"x.com",)"
      R"("resource":7}],"progress":{"steps":[{"key":"k","started_at":"2025-03-07T00:00:00Z"}],"auto_renew":false}})";
  auto r = parseRequest(body);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->ID, "r1");  // keys match without regard to case
  EXPECT_EQ(r->Result.text, R"({"b":1.50,"a":"\u00e9<"})");
  ASSERT_EQ(r->Plan.size(), 1u);
  EXPECT_EQ(r->Plan[0].Resource, 7);
  ASSERT_TRUE(r->Progress);
  EXPECT_EQ(r->Progress->AutoRenew, false);
  ASSERT_EQ(r->Progress->Steps.size(), 1u);
  EXPECT_TRUE(r->Progress->Steps[0].StartedAt);
  // The sender's offset is kept beside the instant: +08:00 is 8 * 60 = 480 minutes.
  EXPECT_EQ(r->CreatedAt.offsetMinutes, 480);
}

// An absent result leaves the text empty, while an explicit null is kept as the four characters
// "null", so callers can tell the two apart. A body that is null as a whole gives a default
// record, not an error.
TEST(RequestRecord, NullAndAbsentResults) {
  auto absent = parseRequest(R"({"id":"r","status":"succeeded"})");
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->Result.empty());
  auto null = parseRequest(R"({"id":"r","status":"succeeded","result":null})");
  ASSERT_TRUE(null);
  EXPECT_EQ(null->Result.text, "null");
  auto all = parseRequest("null");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->ID, "");
}

// Goes through broker::decodeRequest, which adds the exit code and the message prefix to the
// parser's failure. Text after a complete object and an empty body fail as well.
TEST(RequestRecord, UnreadableBodiesFailWithCodeOne) {
  for (std::string body : {"garbage", "[]", R"({"id":5})", R"({"plan":{}})", R"({"plan":[{"resource":"x"}]})",
                           R"({"created_at":"yesterday"})", R"({"id":"r"} x)", ""}) {
    auto r = broker::decodeRequest(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().code, 1);
    EXPECT_TRUE(r.error().msg.starts_with("broker 返回的内容无法解析：")) << r.error().msg;
  }
}

// The message joins the enclosing record type with the JSON key, and quotes the number as it was
// sent.
TEST(RequestRecord, TypeErrorsNameTheField) {
  auto r = parseRequest(R"({"plan":[{"resource":1.5}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "json: cannot unmarshal number 1.5 into field PlanItem.resource of type int64");
}

// The rows need a real calendar date (29 February exists in 2024 but not in 2025), the letter T,
// an offset, an hour below 24 and at least one digit after a decimal point.
TEST(RequestRecord, RFC3339) {
  struct tc {
    const char* text;
    bool ok;
  };
  for (auto [text, ok] :
       {tc{"2025-03-07T14:05:00Z", true}, tc{"2025-03-07T14:05:00.123456789-07:30", true},
        tc{"2024-02-29T00:00:00Z", true}, tc{"2025-02-29T00:00:00Z", false}, tc{"2025-03-07 14:05:00Z", false},
        tc{"2025-03-07T14:05:00", false}, tc{"2025-03-07T24:00:00Z", false}, tc{"2025-03-07T14:05:00.Z", false}}) {
    EXPECT_EQ(parseRFC3339(text).has_value(), ok) << text;
  }
  // The encoder's zero time is the zero value; other far years are refused,
  // never wrapped around.
  EXPECT_EQ(parseRFC3339("0001-01-01T00:00:00Z"), timestamp{});
  EXPECT_FALSE(parseRFC3339("0001-01-02T00:00:00Z"));
  EXPECT_FALSE(parseRFC3339("9999-12-31T23:59:59Z"));
  ASSERT_TRUE(parseRFC3339("2200-01-01T00:00:00Z"));
  auto a = parseRFC3339("2025-03-08T01:00:00+08:00");
  auto b = parseRFC3339("2025-03-07T17:00:00Z");
  ASSERT_TRUE(a && b);
  // 01:00 on the 8th at +08:00 is 17:00 UTC on the 7th. Just utc is compared, since the two
  // offsets differ.
  EXPECT_EQ(a->utc, b->utc);
}

// State names match by exact case, so "Succeeded" is not final. An unknown state is also not
// final, and its label is the raw name.
TEST(RequestStates, FinalAndLabels) {
  for (auto s : {"succeeded", "denied", "failed", "expired"}) EXPECT_TRUE(Final(s)) << s;
  for (auto s : {"pending", "running", "", "Succeeded", "done"}) EXPECT_FALSE(Final(s)) << s;
  EXPECT_EQ(statusText("pending"), "等待审批");
  EXPECT_EQ(statusText("running"), "执行中");
  EXPECT_EQ(statusText("expired"), "已过期");
  EXPECT_EQ(statusText("paused"), "paused");
}

// The result reaches its writer exactly as sent, from the last member that
// reaches the field.
TEST(RequestResult, KeptAsSent) {
  struct {
    std::string_view body, result;
  } cases[] = {
      {R"( {"result":1, "x":{"result":2}, "RESULT" : [ 3 ] })", "[ 3 ]"},
      {R"({"a":"}\"","result":"x,y"})", R"("x,y")"},
      {R"({"result":{"b" : "\u00e9",  "a":1e400}})", R"({"b" : "\u00e9",  "a":1e400})"},
      {R"({"result":null})", "null"},
      {R"({"a":1})", ""},
  };
  // In the first case the nested x.result is passed over and the later "RESULT" replaces the 1.
  // The second has a brace and an escaped quote inside a string, which must not end the scan
  // early. 1e400 is beyond a double and survives because it is kept as text.
  for (const auto& c : cases) {
    auto r = parseRequest(c.body);
    ASSERT_TRUE(r) << c.body << ": " << r.error();
    EXPECT_EQ(r->Result.text, c.result) << c.body;
  }
}

}  // namespace
}  // namespace tovi::ops
