// The longer roads of an infrastructure command: project init with --up,
// the resends for older brokers, the public address, the questions of the
// SES production-access request, the client-installation note and a wait
// cut short by Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "apiwire/json.h"
#include "support/broker.h"
#include "support/harness.h"
#include "support/trace_server.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;
using json = apiwire::json;

struct setup {
  broker b;
  harness h;
  setup() { b.pointAt(h); }
  // Copies the submissions in the order they arrived and leaves out the polls, so a count of posts
  // shows whether a command was sent again.
  std::vector<testing::recordedRequest> posts() const {
    std::vector<testing::recordedRequest> out;
    for (auto& r : b.requests())
      if (r.method == "POST") out.push_back(r);
    return out;
  }
};

// An empty result leaves the key out altogether. Otherwise the text is spliced in as raw JSON, so
// it must be a valid value.
std::string initAnswer(std::string_view state, std::string_view result) {
  std::string s = R"({"id":"r1","op":"project.init","status":")" + std::string(state) + "\"";
  if (!result.empty()) s += R"(,"result":)" + std::string(result);
  return s + "}";
}

// The extra text goes straight after the status, so it has to bring its own leading comma, as in
// ,"error":"x". The id r2 keeps this request apart from the registration r1.
std::string upAnswer(std::string_view state, std::string_view extra = "") {
  return R"({"id":"r2","op":"project.up","status":")" + std::string(state) + "\"" + std::string(extra) + "}";
}

// The registration's result names a second request in up_request, and the client goes on to wait
// for that one.
TEST(InitUp, TheBringUpIsAwaitedAfterTheRegistration) {
  setup s;
  s.b.on("POST", "/v1/ops/project.init", reply::json(initAnswer("succeeded", R"({"name":"shop","up_request":"r2"})")));
  // The first poll finds the bring-up still running, so the result is reached only if the client
  // polls again.
  s.b.sequence(
      "GET", "/v1/requests/r2",
      {reply::json(upAnswer("running")),
       reply::json(upAnswer("succeeded", R"(,"result":{"server":{"tovi":{"host":"h","note":"装好了\u001b"}}})"))});
  auto r = s.h.run({"project", "init", "shop", "--up"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The note ends in an escape character inside the JSON. It must be gone from the printed line,
  // so that broker text can't steer the terminal.
  EXPECT_EQ(r.err, "tovi: 项目已登记，正在上线（请求 r2）\ntovi: 装好了\n");
  EXPECT_EQ(r.out, "网址：\nSSH：\nHTTPS：还没有就绪\n") << "the bring-up result as text";
  ASSERT_EQ(s.posts().size(), 1u);
  // The flag travels in the submission itself; the client makes no separate project.up post.
  EXPECT_EQ(json::parse(s.posts()[0].body).at("up"), true);
}

TEST(InitUp, JSONPutsBothBodiesInOneObject) {
  setup s;
  s.b.on("POST", "/v1/ops/project.init", reply::json(initAnswer("succeeded", R"({"name":"shop","up_request":"r2"})")));
  // The registration succeeds and the bring-up fails. The command ends with 1, yet both answers
  // must still appear in the output.
  s.b.on("GET", "/v1/requests/r2", reply::json(upAnswer("failed", R"(,"error":"没有配额")")));
  auto r = s.h.run({"project", "init", "shop", "--up", "--json"});
  EXPECT_EQ(r.code, 1);
  // The progress line and the failure go to standard error even with --json, which leaves standard
  // output as one parsable object.
  EXPECT_EQ(r.err,
            "tovi: 项目已登记，正在上线（请求 r2）\n"
            "tovi: 项目 shop 已登记，但没有上线：请求 r2 失败：没有配额；tovi project status shop 看现状，修好后运行 "
            "tovi project up shop（受保护的项目要管理员批准）\n");
  auto out = json::parse(r.out);
  ASSERT_TRUE(out.is_object());
  // The registration comes first and is the whole answer, with its id and status, not only its
  // result.
  EXPECT_EQ(out.begin().key(), "init");
  EXPECT_EQ(out.at("init").at("id"), "r1");
  EXPECT_EQ(out.at("up").at("status"), "failed");
}

TEST(InitUp, ABringUpStillOpenKeepsCodeSix) {
  setup s;
  s.b.on("POST", "/v1/ops/project.init", reply::json(initAnswer("succeeded", R"({"name":"shop","up_request":"r2"})")));
  s.b.on("GET", "/v1/requests/r2", reply::json(upAnswer("pending")));
  // The registration is already final, so the zero wait applies to r2: it is the request named in
  // the message and the one to ask about later.
  auto r = s.h.run({"project", "init", "shop", "--up", "--wait", "0"});
  EXPECT_EQ(r.code, 6);
  EXPECT_TRUE(r.err.ends_with("tovi: 请求 r2 还没有结束（等待审批）；之后用 tovi status r2 查看\n")) << r.err;
}

// Here the registration succeeds but its result has no up_request, so there is nothing to wait for
// and the command ends with 1.
TEST(InitUp, RegisteredButNotBroughtUp) {
  struct tc {
    std::string result;
    std::string note;
  };
  // Without an up_note the client says in its own words that the project already exists. With one,
  // the broker's note takes that place, minus its control character.
  for (const auto& c : {tc{R"({"name":"shop"})", "项目 shop 已经存在，这次没有上线"},
                        tc{R"({"name":"shop","up_note":"余额不足\u0007"})", "余额不足"}}) {
    setup s;
    s.b.on("POST", "/v1/ops/project.init", reply::json(initAnswer("succeeded", c.result)));
    auto r = s.h.run({"project", "init", "shop", "--up"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tovi: " + c.note + "\ntovi: 项目 shop 没有上线；要上线请运行 tovi project up shop\n");
    EXPECT_FALSE(r.out.empty()) << "the registration's result is printed";
  }
}

TEST(InitUp, UnreadableRegistrationResult) {
  setup s;
  // up_request is a number where the client needs a string. It must report that and not go on as
  // if no bring-up had been started.
  s.b.on("POST", "/v1/ops/project.init", reply::json(initAnswer("succeeded", R"({"up_request":5})")));
  auto r = s.h.run({"project", "init", "shop", "--up"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("tovi: broker 返回的结果无法解析：")) << r.err;
}

TEST(InitUp, ABrokerWithoutUp) {
  setup s;
  // The refusal names the field up, which is how it differs from the plain "bad" of the resend
  // test below: this one gets the client's own advice.
  s.b.on("POST", "/v1/ops/project.init", reply::error(400, "bad_request", "不认识的字段 up"));
  auto r = s.h.run({"project", "init", "shop", "--up"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tovi: 这个 broker 还不支持 --up，请联系管理员升级；没有登记项目\n");
  // Nothing is sent again without the flag, since that would register the project without the
  // bring-up that was asked for.
  EXPECT_EQ(s.posts().size(), 1u);
}

// A checkout with one remote, as the working directory of the run.
std::string checkout(const testing::tempDir& t) {
  // HEAD and a config with one remote are all that is written. The returned path lies inside t, so
  // t must live as long as the runs that use it.
  t.write("repo/.git/HEAD", "ref: refs/heads/main\n");
  t.write("repo/.git/config", "[remote \"origin\"]\n\turl = git@h.io:acme/shop.git\n");
  return t.file("repo");
}

TEST(Resend, AnOldBrokerGetsTheInitAgainWithoutRemotes) {
  testing::tempDir t;
  setup s;
  s.h.cwd = checkout(t);
  // The message does not name a field. A 400 bad_request on a submission that carried remotes is
  // enough for one more try without them.
  s.b.sequence("POST", "/v1/ops/project.init",
               {reply::error(400, "bad_request", "bad"), reply::json(initAnswer("succeeded", ""))});
  auto r = s.h.run({"project", "init", "shop"});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto posts = s.posts();
  ASSERT_EQ(posts.size(), 2u);
  // The two bodies show what changed between the tries: the remotes are in the first and gone from
  // the second.
  EXPECT_TRUE(json::parse(posts[0].body).contains("remotes")) << posts[0].body;
  EXPECT_FALSE(json::parse(posts[1].body).contains("remotes")) << posts[1].body;

  // Without remotes nothing is sent again.
  setup bare;
  // This harness was not moved into the checkout, so the submission has no remotes to drop and the
  // refusal is final.
  bare.b.on("POST", "/v1/ops/project.init", reply::error(400, "bad_request", "bad"));
  EXPECT_EQ(bare.h.run({"project", "init", "shop"}).code, 1);
  EXPECT_EQ(bare.posts().size(), 1u);

  // With --up the refusal stands as the broker gave it, remotes or not.
  setup up;
  up.h.cwd = checkout(t);
  up.b.on("POST", "/v1/ops/project.init", reply::error(400, "bad_request", "bad"));
  auto refused = up.h.run({"project", "init", "shop", "--up"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "tovi: bad\n");
  // One post, still with its remotes: the second try is kept for an init without --up.
  ASSERT_EQ(up.posts().size(), 1u);
  EXPECT_TRUE(json::parse(up.posts()[0].body).contains("remotes")) << up.posts()[0].body;
}

TEST(Resend, NoToviIsDroppedForAnOldBroker) {
  setup s;
  testing::traceServer trace(testing::traceServer::ok("ip=203.0.113.7\n"));
  s.h.env["TOVI_EGRESS_TRACE_URL"] = trace.url();
  // This refusal names no_tovi, and the field is dropped in the second try. The result then
  // carries a note, which is printed after the client's own notice.
  s.b.sequence("POST", "/v1/ops/server.create",
               {reply::error(400, "bad_request", "不认识的字段：no_tovi"),
                reply::json(R"({"id":"r1","op":"server.create","status":"succeeded",)"
                            R"("result":{"tovi":{"host":"web","note":"tovi 已装好"}}})")});
  auto r = s.h.run({"server", "create", "--no-tovi", "--project", "shop"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "tovi: 这个 broker 还不会给新服务器装 tovi，--no-tovi 没有作用，已按原样提交\n"
            "tovi: tovi 已装好\n");
  const auto posts = s.posts();
  ASSERT_EQ(posts.size(), 2u);
  // Only no_tovi may differ. The address must be in both bodies although it was looked up once, so
  // the second try reuses it.
  const auto first = json::parse(posts[0].body), second = json::parse(posts[1].body);
  EXPECT_EQ(first.at("no_tovi"), true);
  EXPECT_FALSE(second.contains("no_tovi"));
  EXPECT_EQ(first.at("egress_ip"), "203.0.113.7");
  EXPECT_EQ(second.at("egress_ip"), "203.0.113.7");
  EXPECT_EQ(trace.requests().size(), 1u) << "the address is detected once";
}

TEST(Egress, AFailedDetectionLeavesTheAddressOut) {
  setup s;
  // A complete HTTP answer with status 500 and an empty body, so the lookup gets a reply but no
  // address.
  testing::traceServer trace("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
  s.h.env["TOVI_EGRESS_TRACE_URL"] = trace.url();
  s.b.on("POST", "/v1/ops/project.up", reply::json(upAnswer("succeeded")));
  auto r = s.h.run({"project", "up", "shop"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The address is optional: a failed lookup neither stops the command nor prints a warning, and
  // the submission goes out without the field.
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(s.posts().size(), 1u);
  EXPECT_FALSE(json::parse(s.posts()[0].body).contains("egress_ip")) << s.posts()[0].body;
}

// One run on a terminal. The last two fields are compared only when the code is 0; for a failing
// case they stay empty.
struct promptCase {
  std::string name;
  std::vector<std::string> extra;
  std::string stdinData;
  int code;
  std::string err;  // the first line of standard error after the prompts
  std::string websiteURL;
  std::string useCase;
};

TEST(SESProductionAccess, AsksOnATerminal) {
  // Prompts are matched to the letter. The brackets hold the default taken for an empty answer,
  // built here from the zone.
  const std::string websiteQ = "WebsiteURL [https://mail.example.com]: ";
  const std::string useQ = "UseCaseDescription（发信用途说明）: ";
  const promptCase cases[] = {
      {"zone default",
       {"--zone", " mail.example.com "},
       "\n  发回执  \n",
       0,
       websiteQ + useQ,
       "https://mail.example.com",
       "发回执"},
      {"own answers",
       {"--zone", "mail.example.com"},
       "https://shop.example\r\nreceipts",
       0,
       websiteQ + useQ,
       "https://shop.example",
       "receipts"},
      {"no zone", {}, "\nreceipts\n", 0, "WebsiteURL（留空则默认 https://<SES域名>）: " + useQ, "", "receipts"},
      {"url given", {"--website-url", "https://x"}, "receipts\n", 0, useQ, "https://x", "receipts"},
      {"nothing to read",
       {},
       "",
       2,
       "WebsiteURL（留空则默认 https://<SES域名>）: tovi: 读取 WebsiteURL 失败：EOF\n",
       "",
       ""},
      {"use case missing", {"--website-url", "https://x"}, "", 2, useQ + "tovi: 读取发信用途说明失败：EOF\n", "", ""},
      {"use case blank", {"--website-url", "https://x"}, " \t\n", 2, useQ + "tovi: 发信用途说明不能为空\n", "", ""},
  };
  for (const auto& c : cases) {
    setup s;
    // Makes the harness count as interactive; without it the command refuses to ask, as the next
    // test shows.
    s.h.terminal = true;
    s.h.stdinData = c.stdinData;
    s.b.on("POST", "/v1/ops/ses.production_access",
           reply::json(R"({"id":"r1","op":"ses.production_access","status":"succeeded"})"));
    std::vector<std::string> line = {"ses", "production-access"};
    line.insert(line.end(), c.extra.begin(), c.extra.end());
    auto r = s.h.run(line);
    EXPECT_EQ(r.code, c.code) << c.name;
    // Prompts have no newline of their own and the answers are not echoed here, so the questions
    // and any error run together in one line.
    EXPECT_TRUE(r.err.starts_with(c.err)) << c.name << ": " << r.err;
    // Missing or blank input ends the command before anything is filed, so there is no body to
    // look at.
    if (c.code != 0) {
      EXPECT_TRUE(s.posts().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(s.posts().size(), 1u) << c.name;
    const auto body = json::parse(s.posts()[0].body);
    EXPECT_EQ(body.at("website_url"), c.websiteURL) << c.name;
    EXPECT_EQ(body.at("use_case_description"), c.useCase) << c.name;
  }
}

TEST(SESProductionAccess, NeedsAUseCaseWhenNotInteractive) {
  setup s;
  // The terminal is not switched on here, so a missing use case is a usage error, found before the
  // broker is contacted at all.
  auto r = s.h.run({"ses", "production-access"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("tovi: ses production-access 需要 --use-case 提供发信用途说明（或在交互终端中运行）\n"))
      << r.err;
  EXPECT_TRUE(s.b.requests().empty());
  // Given on the command line, nothing is asked.
  s.b.on("POST", "/v1/ops/ses.production_access",
         reply::json(R"({"id":"r1","op":"ses.production_access","status":"succeeded"})"));
  auto given = s.h.run({"ses", "production-access", "--use-case", "receipts"});
  EXPECT_EQ(given.code, 0) << given.err;
  // No website question either: a use case on the command line is enough to go on without a
  // terminal.
  EXPECT_EQ(given.err, "");
}

TEST(Interrupt, CtrlCEndsTheWaitAndLeavesTheRequest) {
  setup s;
  s.b.on("POST", "/v1/ops/dns.add", reply::json(R"({"id":"r1","op":"dns.add","status":"pending"})"));
  s.b.on("GET", "/v1/requests/r1", reply::held());
  // run() blocks this thread, so a second one sends the signal. It waits for the submission and
  // the held poll first, because SIGINT goes to the whole test process and would end it if it came
  // outside the client's wait. If two requests don't arrive, no signal is sent.
  std::thread interrupter([&] {
    if (s.b.waitForRequests(2)) ::kill(::getpid(), SIGINT);
  });
  auto r = s.h.run({"dns", "add", "www", "--to", "1.2.3.4"});
  // The thread uses s by reference, and destroying an unjoined thread ends the program, so it is
  // joined before the checks.
  interrupter.join();
  EXPECT_EQ(r.code, 6);
  EXPECT_TRUE(r.err.ends_with("tovi: 中断等待不会取消请求，之后用 tovi status r1 查看\n")) << r.err;
  // Outside a wait SIGINT is back to what it was.
  struct sigaction now{};
  ::sigaction(SIGINT, nullptr, &now);
  // The null action passed above makes sigaction only report the current setting. A handler left
  // behind by the wait would show up here.
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace tovi::cli
