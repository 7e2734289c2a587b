/*
 * Checks how a JSON body is laid out for printing and how a malformed one is refused. printJSON is
 * run against a harness app whose streams are kept in memory, so each test can look at both the
 * returned failure and the bytes written. Wordings of syntax errors are checked on
 * apiwire::indentJSON directly, and one last body shows printJSON putting its own prefix in front
 * of the same wording. A writer set to fail covers errors that come from the output and not from
 * the JSON.
 */
#include <gtest/gtest.h>

#include "apiwire/json_indent.h"
#include "base/stream.h"
#include "cli/frame/app.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

struct printCase {
  std::string body;
  std::string want;  // empty: the body must be refused
};

// Tokens are copied as spelled: 1.50 keeps its zero, 2e10 its exponent, and 1e999 passes although
// no double can hold it. Members keep their order too, z before a, so a layout that went through
// parsed values would fail here.
TEST(PrintJSON, KeepsEveryTokenAndOrder) {
  const printCase cases[] = {
      {"  {\"a\":1}\n", "{\n  \"a\": 1\n}\n"},
      {R"({"z":1.50,"a":[1,2e10,-0.0],"m":{}})",
       "{\n  \"z\": 1.50,\n  \"a\": [\n    1,\n    2e10,\n    -0.0\n  ],\n  \"m\": {}\n}\n"},
      {R"([ ])", "[]\n"},
      {R"("x\u00e9\"]{,:")", "\"x\\u00e9\\\"]{,:\"\n"},
      {R"({"n":null,"t":true,"big":123456789012345678901234567890})",
       "{\n  \"n\": null,\n  \"t\": true,\n  \"big\": 123456789012345678901234567890\n}\n"},
      {"", ""},
      {"  ", ""},
      {"{\"a\":", ""},
      {"{} {}", ""},
      {"{}}", ""},
      {"[1,]", ""},
      // Bytes inside strings are copied, not interpreted: text that is not
      // UTF-8 and escapes of lone surrogates pass, numbers are not converted.
      {"{\"a\":\"\xff\xfe ok\"}", "{\n  \"a\": \"\xff\xfe ok\"\n}\n"},
      {R"(["\ud800","\udc00x"])", "[\n  \"\\ud800\",\n  \"\\udc00x\"\n]\n"},
      {R"({"n":1e999,"m":-1E-999})", "{\n  \"n\": 1e999,\n  \"m\": -1E-999\n}\n"},
      // White space as Unicode defines it is removed at both ends.
      {"\v\xc2\xa0[1]\f\r\n", "[\n  1\n]\n"},
      {"\xc2\xa0", ""},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so out starts empty and the comparison sees the output of one body
    // only.
    testing::harness h;
    stringReader in;
    stringWriter out, err;
    app a = h.makeApp(in, out, err);
    auto got = printJSON(a, c.body);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().code, 1);
      EXPECT_TRUE(got.error().msg.starts_with("broker 返回的内容无法解析：")) << got.error().msg;
      // A refused body must leave no partial output: {"a": could be printed up to the gap, yet
      // nothing reaches out.
      EXPECT_EQ(out.str(), "");
    } else {
      ASSERT_TRUE(got) << c.body;
      EXPECT_EQ(out.str(), c.want);
    }
  }
}

TEST(PrintJSON, RefusalNamesTheFirstByteThatDoesNotFit) {
  // A body that ends too early always gets the same end-of-input message, whatever was open.
  // Otherwise the first unfitting byte is named: in [01] the 0 is already a complete number, so
  // the 1 is reported as following an array element. A byte above 0x7f is shown as the code point
  // of the same number, 0xff as ÿ.
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\":[1,2", "unexpected end of JSON input"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\"}", "invalid character '\"' after object key:value pair"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[01]", "invalid character '1' after array element"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e+", "unexpected end of JSON input"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"tx", "invalid character 'x' in literal true (expecting 'r')"},
      {"nul", "unexpected end of JSON input"},
      {"fals3", "invalid character '3' in literal false (expecting 'e')"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\xff", "invalid character 'ÿ' looking for beginning of value"},
      {"\x85", "invalid character '\\u0085' looking for beginning of value"},
      {std::string(10001, '[') + std::string(10001, ']'), "invalid character '[' exceeded max depth"},
  };
  for (const auto& [body, why] : cases) {
    auto got = apiwire::indentJSON(body);
    // Only the first 40 bytes go into the message, because the nesting case is 20002 bytes long.
    ASSERT_FALSE(got) << body.substr(0, 40);
    EXPECT_EQ(got.error(), why) << body.substr(0, 40);
  }
  // Exactly 10000 levels are still accepted; the case with 10001 above is the first one refused,
  // so the pair pins the limit from both sides.
  const std::string deepest = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_TRUE(apiwire::indentJSON(deepest));

  testing::harness h;
  stringReader in;
  stringWriter out, err;
  app a = h.makeApp(in, out, err);
  auto got = printJSON(a, "{} x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, 1);
  EXPECT_EQ(got.error().msg, "broker 返回的内容无法解析：invalid character 'x' after top-level value");
  EXPECT_EQ(out.str(), "");
}

TEST(PrintJSON, WriteErrorIsPlainError) {
  testing::harness h;
  stringReader in;
  stringWriter out, err;
  // The body {} is valid, so the failure can come only from the writer. It is reported as a plain
  // failure with the writer's text unchanged, without the prefix used for unreadable bodies.
  out.fail("write /dev/stdout: broken pipe");
  app a = h.makeApp(in, out, err);
  auto got = printJSON(a, "{}");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, failureKind::plain);
  EXPECT_EQ(got.error().msg, "write /dev/stdout: broken pipe");
}

}  // namespace
}  // namespace tovi::cli
