#include <gtest/gtest.h>

#include "base/stream.h"
#include "cli/app.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

struct printCase {
  std::string body;
  std::string want;  // empty: the body must be refused
};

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
  };
  for (const auto& c : cases) {
    testing::harness h;
    stringReader in;
    stringWriter out, err;
    app a = h.makeApp(in, out, err);
    auto got = printJSON(a, c.body);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().code, 1);
      EXPECT_TRUE(got.error().msg.starts_with("broker 返回的内容无法解析：")) << got.error().msg;
      EXPECT_EQ(out.str(), "");
    } else {
      ASSERT_TRUE(got) << c.body;
      EXPECT_EQ(out.str(), c.want);
    }
  }
}

TEST(PrintJSON, WriteErrorIsPlainError) {
  testing::harness h;
  stringReader in;
  stringWriter out, err;
  out.fail("write /dev/stdout: broken pipe");
  app a = h.makeApp(in, out, err);
  auto got = printJSON(a, "{}");
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().record);
  EXPECT_EQ(got.error().msg, "write /dev/stdout: broken pipe");
}

}  // namespace
}  // namespace tovi::cli
