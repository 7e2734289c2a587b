// Domain, account and Paseo provider results printed through the whole
// frame against the test broker, including the provider rows' own views.
#include <gtest/gtest.h>

#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;

// The op is quoted here, but the result is spliced in as it stands, so callers pass a complete
// JSON value such as [] or an object. The id is fixed at r1, which is the request that the status
// test further down asks for.
std::string succeeded(std::string_view op, std::string_view result) {
  return R"({"id":"r1","op":")" + std::string(op) + R"(","status":"succeeded","result":)" + std::string(result) + "}";
}

// Members are destroyed in reverse order, so the broker outlives the harness that was pointed at
// it.
struct setup {
  broker b;
  harness h;
  setup() { b.pointAt(h); }
};

TEST(DomainViewsFrame, AccountsAndDomainStatusPrintAsText) {
  setup s;
  s.b.on("POST", "/v1/ops/account.list",
         reply::json(succeeded("account.list", R"({"aws":[{"name":"prod","default_region":"us-east-1"}],"cf":[]})")));
  auto r = s.h.run({"accounts"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "新建项目可用（基础环境）：\nAWS 账号：\n  prod：默认区域 us-east-1\nCloudflare 账号：无\n");

  s.b.on("POST", "/v1/ops/domain.status",
         reply::json(succeeded("domain.status", R"({"domain":"a.com","zone_status":"active","dns_active":true})")));
  auto st = s.h.run({"domain", "status", "a.com"});
  EXPECT_EQ(st.code, 0) << st.err;
  EXPECT_EQ(st.out, "域名：a.com\nZone 状态：active（DNS 已生效）\n");
}

// One row that is ready but not logged in. Its id p1 is what the login tests match against, and
// its login text is what they expect back.
const std::string kProviders =
    R"([{"project":"shop","server":"s1","id":"p1","agent":"claude","runtime":"host","state":"ready",)"
    R"("auth":"missing","login":"claude /login"}])";

TEST(PaseoViewsFrame, LoginPicksTheProviderAsTextAndJSON) {
  setup s;
  s.b.on("POST", "/v1/ops/paseo.provider.list", reply::json(succeeded("paseo.provider.list", kProviders)));
  auto r = s.h.run({"paseo-provider", "login", "s1", "p1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "在终端里运行下面的命令登录（要人来操作，会打开授权页面）：\nclaude /login\n"
            "登录完成后运行 tovi paseo-provider check s1\n");
  // Stops the test here when nothing was sent, because back() on an empty list is undefined.
  ASSERT_FALSE(s.b.requests().empty());
  EXPECT_EQ(s.b.requests().back().body.find("p1"), std::string::npos);  // the id only serves the view

  auto j = s.h.run({"paseo-provider", "login", "s1", "p1", "--json"});
  EXPECT_EQ(j.code, 0) << j.err;
  // The broker sent an array, but the output is the one matching object, with its fields in the
  // order of kProviders.
  EXPECT_EQ(j.out,
            "{\n  \"project\": \"shop\",\n  \"server\": \"s1\",\n  \"id\": \"p1\",\n  \"agent\": \"claude\",\n"
            "  \"runtime\": \"host\",\n  \"state\": \"ready\",\n  \"auth\": \"missing\",\n"
            "  \"login\": \"claude /login\"\n}\n");
}

TEST(PaseoViewsFrame, AnUnknownProviderIsCodeFive) {
  setup s;
  s.b.on("POST", "/v1/ops/paseo.provider.list", reply::json(succeeded("paseo.provider.list", kProviders)));
  // P1 differs from the listed p1 only in case, so the match is case-sensitive. Both output forms
  // must leave standard output empty, although the broker's own answer was a success.
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"paseo-provider", "login", "s1", "P1"},
        std::vector<std::string>{"paseo-provider", "login", "s1", "P1", "--json"}}) {
    auto r = s.h.run(line);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tovi: 服务器 s1 上没有 provider P1\n");
  }
}

TEST(PaseoViewsFrame, ListNamesTheServerButStatusDoesNot) {
  setup s;
  s.b.on("POST", "/v1/ops/paseo.provider.list", reply::json(succeeded("paseo.provider.list", "[]")));
  // The stored request gives back the same op and the same empty list. The status line carries
  // only r1, so there is no server argument from which the text could name s1.
  s.b.on("GET", "/v1/requests/r1", reply::json(succeeded("paseo.provider.list", "[]")));
  auto r = s.h.run({"paseo-provider", "list", "s1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "服务器 s1 上没有 provider\n");
  auto st = s.h.run({"status", "r1"});
  EXPECT_EQ(st.code, 0) << st.err;
  EXPECT_EQ(st.out, "没有 provider\n");
}

TEST(PaseoViewsFrame, AnUnreadableListIsCodeOne) {
  setup s;
  // The result is a single object where the view expects a list. The request itself succeeded, so
  // code 1 comes from reading the result.
  s.b.on("POST", "/v1/ops/paseo.provider.check", reply::json(succeeded("paseo.provider.check", R"({"id":"p1"})")));
  auto r = s.h.run({"paseo-provider", "check", "s1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("tovi: broker 返回的结果无法解析：")) << r.err;
}

}  // namespace
}  // namespace tovi::cli
