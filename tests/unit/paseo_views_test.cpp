// The Paseo server and provider results as formatResult prints them, and
// the result views of the provider list, check and login rows.
#include "cli/infra/paseo_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/infra/infra_render.h"

namespace tovi::cli {
namespace {

struct viewCase {
  std::string name;
  std::string op;
  std::string result;
  bool remote;
  std::string text;
};

void runCases(const std::vector<viewCase>& cases) {
  for (const auto& c : cases) {
    auto got = formatResult(c.op, c.result, c.remote);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.text) << c.name;
  }
}

const std::string kServer = R"("project":"shop","name":"p1","host":"p1.example.com","url":"https://p1.example.com")";

TEST(PaseoServerView, DoneListAndAccess) {
  runCases({
      {"created, remote caller, joined as a host", "paseo.create",
       "{" + kServer +
           R"(,"state":"ready","version":"0.12.0","tovi":{"host":"p1","project":"shop","note":"not shown"},"note":"n"})",
       true,
       "Paseo 服务器 p1：https://p1.example.com，版本 0.12.0，状态 正常\n"
       "tovi：已接入为远程主机 p1（项目 shop）\n"
       "连接：Paseo app → Settings → Add host → Direct connection，地址 p1.example.com，端口 443，打开 SSL\n"
       "密码：运行 tovi paseo password p1 --project shop 查看\n"
       "n\n"},
      {"failed without an error, local caller", "paseo.update", "{" + kServer + R"(,"state":"failed"})", false,
       "Paseo 服务器 p1：https://p1.example.com，状态 失败\n"
       "连接：Paseo app → Settings → Add host → Direct connection，地址 p1.example.com，端口 443，打开 SSL\n"
       "密码：运行 tovi paseo password p1 查看\n"},
      {"empty list", "paseo.list", "[]", false, "没有 Paseo 服务器\n"},
      {"null list", "paseo.list", "null", false, "没有 Paseo 服务器\n"},
      {"list", "paseo.list",
       "[{" + kServer + R"(,"state":"failed","error":"disk full","assigned_to":["ann","bob"],"password_stale":true,)" +
           R"("note":"n"},{"name":"p2","url":"https://p2","state":"upgrading"}])",
       false,
       "Paseo 服务器 p1：https://p1.example.com，状态 失败：disk full，分给 ann、bob，密码待更换\nn\n"
       "Paseo 服务器 p2：https://p2，状态 upgrading\n"},
      {"password with SSL", "paseo.password", R"({"host":"h","port":443,"ssl":true,"password":"s3cret","note":"n"})",
       false, "地址：h\n端口：443（打开 SSL）\n密码：s3cret\nn\n"},
      {"password without SSL", "paseo.password", R"({"host":"h","port":8080,"ssl":false,"password":"p w"})", false,
       "地址：h\n端口：8080\n密码：p w\n"},
  });
}

const std::string kProvider = R"("project":"shop","server":"s1","id":"p1","agent":"claude")";

TEST(PaseoProviderView, WritersThroughFormatResult) {
  runCases({
      {"added with a login, remote caller", "paseo.provider.add",
       "{" + kProvider +
           R"(,"runtime":"container","label":"主力","version":"1.2","state":"installing","auth":"missing","login":"claude login"})",
       true,
       "provider p1（主力）：claude 1.2，容器，未登录，状态 进行中\n"
       "登录：tovi paseo-provider login s1 p1 --project shop\n"},
      {"unknown values shown as received", "paseo.provider.update",
       "{" + kProvider + R"(,"runtime":"vm","state":"failed","error":"oom","auth":"expired"})", false,
       "provider p1：claude 版本未知，vm，expired，状态 失败：oom\n"},
      {"removed: no login hint", "paseo.provider.remove",
       "{" + kProvider + R"(,"runtime":"host","state":"removed","auth":"ok","login":"claude login","note":"已清理"})",
       true, "已删除 provider p1\n已清理\n"},
      {"listed by status: no server name", "paseo.provider.list", "[]", true, "没有 provider\n"},
      {"checked by status", "paseo.provider.check",
       "[{" + kProvider + R"(,"runtime":"host","state":"ready","auth":"ok","country":"US"}])", false,
       "provider p1：claude 版本未知，本机，已登录，状态 正常\n"},
  });
}

TEST(PaseoProviderView, ListViewNamesTheServer) {
  const std::vector<std::string> pos = {"s1"};
  const resultView v = providerListView(pos);
  ASSERT_TRUE(v.text);
  EXPECT_FALSE(v.asJSON);
  EXPECT_EQ(v.text("[]", false).value_or("?"), "服务器 s1 上没有 provider\n");
  EXPECT_EQ(v.text("null", false).value_or("?"), "服务器 s1 上没有 provider\n");
  EXPECT_EQ(
      v.text("[{" + kProvider + R"(,"runtime":"host","state":"ready","auth":"unknown","login":"x"}])", true)
          .value_or("?"),
      "provider p1：claude 版本未知，本机，未检查，状态 正常\n登录：tovi paseo-provider login s1 p1 --project shop\n");
  auto bad = v.text(R"({"id":"p1"})", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, failureKind::plain);  // reported as an unreadable result
}

struct loginCase {
  std::string name;
  std::string id;
  std::string result;
  bool remote;
  std::string text;
};

TEST(PaseoProviderView, LoginViewPicksTheFirstMatch) {
  const std::string two = "[{" + kProvider + R"(,"auth":"missing","login":"claude /login"},)" + "{" + kProvider +
                          R"(,"auth":"ok","login":"second"}])";
  const loginCase cases[] = {
      {"login command, remote", "p1", two, true,
       "在终端里运行下面的命令登录（要人来操作，会打开授权页面）：\nclaude /login\n"
       "登录完成后运行 tovi paseo-provider check s1 --project shop\n"},
      {"login command, local", "p1", two, false,
       "在终端里运行下面的命令登录（要人来操作，会打开授权页面）：\nclaude /login\n"
       "登录完成后运行 tovi paseo-provider check s1\n"},
      {"already logged in", "p2", R"([{"id":"p2","agent":"codex","runtime":"host","state":"ready","auth":"ok"}])", true,
       "provider p2 已经登录了\n"},
      {"no login command", "p3",
       R"([{"id":"p3","agent":"agy","runtime":"container","version":"3","state":"ready","auth":"missing"}])", false,
       "provider p3 现在没有登录命令（provider p3：agy 3，容器，未登录，状态 正常）\n"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> pos = {"s1", c.id};
    auto got = providerLoginView(pos).text(c.result, c.remote);
    ASSERT_TRUE(got) << c.name << ": " << got.error().msg;
    EXPECT_EQ(*got, c.text) << c.name;
  }
}

TEST(PaseoProviderView, LoginViewRefusesAnUnknownId) {
  const std::vector<std::string> pos = {"s1", "P1"};
  const resultView v = providerLoginView(pos);
  const std::string list = "[{" + kProvider + R"(,"auth":"ok"}])";
  for (auto got : {v.text(list, false), v.asJSON(list), v.text("[]", false)}) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, 5);
    EXPECT_EQ(got.error().kind, failureKind::record);
    EXPECT_EQ(got.error().msg, "服务器 s1 上没有 provider P1");
  }
  auto bad = v.asJSON("{}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, failureKind::plain);
}

TEST(PaseoProviderView, LoginViewJSONIsThePickedProvider) {
  const std::vector<std::string> pos = {"s1", "p1"};
  auto got = providerLoginView(pos).asJSON(
      R"([{"id":"p0"},{"ID":"p1","project":"shop","server":"s1","agent":"claude","runtime":"host",)"
      R"("state":"ready","auth":"ok","label":"","version":"1.0","login":"l","extra":1},{"id":"p1","agent":"late"}])");
  ASSERT_TRUE(got) << got.error().msg;
  EXPECT_EQ(*got, R"({"project":"shop","server":"s1","id":"p1","agent":"claude","runtime":"host","version":"1.0",)"
                  R"("state":"ready","auth":"ok","login":"l"})");
}

}  // namespace
}  // namespace tovi::cli
