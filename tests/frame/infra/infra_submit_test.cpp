// Filing infrastructure commands through the whole frame against the test
// broker: the approval wait, the verdicts and their exit codes, --no-wait,
// --json, status, and the text of the result.
#include <gtest/gtest.h>

#include "apiwire/json.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;

// The extra text is put straight after the status, so it has to start with a comma. The op stays
// dns.add, which decides how a result is turned into text.
std::string request(std::string_view id, std::string_view state, std::string_view extra = "") {
  return R"({"id":")" + std::string(id) + R"(","op":"dns.add","status":")" + std::string(state) + "\"" +
         std::string(extra) + "}";
}

// Starts with a comma to fit the extra argument of request(). The line below is the text for
// exactly this record; proxied true gives the words about going through the proxy.
const std::string kRecord = R"(,"result":{"id":4,"host":"www","type":"A","content":"1.2.3.4","proxied":true})";
const std::string kRecordLine = "DNS 记录 www：A → 1.2.3.4（经过 Cloudflare 代理）\n";
const std::vector<std::string> kDNSAdd = {"dns", "add", "www", "--to", "1.2.3.4"};

// Takes the line by value, so the shared kDNSAdd stays as it is.
std::vector<std::string> with(std::vector<std::string> line, const std::vector<std::string>& more) {
  line.insert(line.end(), more.begin(), more.end());
  return line;
}

struct setup {
  broker b;
  harness h;
  setup() { b.pointAt(h); }
  // The submissions are POSTs, so the GETs alone show how often a request was asked about and with
  // which hold.
  std::vector<testing::recordedRequest> polls() const {
    std::vector<testing::recordedRequest> out;
    for (auto& r : b.requests())
      if (r.method == "GET") out.push_back(r);
    return out;
  }
};

TEST(InfraSubmit, PendingIsWaitedThroughToTheResult) {
  setup s;
  // The answer carries two reasons, a link and a plan. The reasons are joined in one line and the
  // link gets its own, while a dns_record in the plan prints nothing.
  s.b.on("POST", "/v1/ops/dns.add",
         reply::json(request("r1", "pending",
                             R"(,"reasons":["新域名","要花钱"],"approval_url":"https://b.example/a/r1",)"
                             R"("plan":[{"action":"create","kind":"dns_record","name":"www"}])")));
  // Pending and running both mean polling again; the third answer ends the wait. With the
  // submission that makes the four requests counted below.
  s.b.sequence("GET", "/v1/requests/r1",
               {reply::json(request("r1", "pending")), reply::json(request("r1", "running")),
                reply::json(request("r1", "succeeded", kRecord))});
  auto r = s.h.run(kDNSAdd);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kRecordLine);
  EXPECT_EQ(r.err,
            "tovi: 需要审批：新域名；要花钱\n"
            "tovi: 请在后台批准：https://b.example/a/r1\n"
            "tovi: 最多等 10m；中断等待不会取消请求，之后用 tovi status r1 查看\n");
  const auto reqs = s.b.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/ops/dns.add");
  // Each poll asks the broker to hold the answer for up to 25 seconds, a small part of the 10
  // minutes allowed in all.
  for (std::size_t i = 1; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].target, "/v1/requests/r1?wait=25");
}

// The extra arguments also choose the check: without them the output is compared with out, and
// with them it is read as JSON and compared with the answer.
struct verdictCase {
  std::string name;
  std::string answer;  // the submission answer, already final
  std::vector<std::string> extra;
  int code;
  std::string out;
  std::string err;
};

TEST(InfraSubmit, FinalStatesAndTheirExitCodes) {
  // A failure can still carry a result. The record is printed as text even though the command ends
  // with 1, so what was already created isn't lost from view.
  const std::string partial = request("r1", "failed", kRecord + R"(,"error":"配额不够")");
  const verdictCase cases[] = {
      {"succeeded", request("r1", "succeeded", kRecord), {}, 0, kRecordLine, ""},
      {"failed with partial result", partial, {}, 1, kRecordLine, "tovi: 请求 r1 失败：配额不够\n"},
      {"failed, json", partial, {"--json"}, 1, "", "tovi: 请求 r1 失败：配额不够\n"},
      {"failed without reason", request("r1", "failed"), {}, 1, "", "tovi: 请求 r1 失败了，broker 没有说明原因\n"},
      {"denied", request("r1", "denied", R"(,"error":"不批")"), {}, 7, "", "tovi: 请求 r1 被拒绝了：不批\n"},
      {"denied silently", request("r1", "denied"), {}, 7, "", "tovi: 请求 r1 被拒绝了\n"},
      {"expired", request("r1", "expired"), {}, 7, "", "tovi: 请求 r1 没有在期限内批准，已经过期\n"},
      {"succeeded, empty result", request("r1", "succeeded"), {}, 0, "", ""},
      {"succeeded, result unreadable",
       request("r1", "succeeded", R"(,"result":{"id":"four"})"),
       {},
       1,
       "",
       "tovi: broker 返回的结果无法解析：json: cannot unmarshal string into field DNSRecord.id of type int64\n"},
      {"a final answer without id", R"({"op":"dns.add","status":"succeeded"})", {}, 0, "", ""},
  };
  for (const auto& c : cases) {
    setup s;
    s.b.on("POST", "/v1/ops/dns.add", reply::json(c.answer));
    auto r = s.h.run(with(kDNSAdd, c.extra));
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (c.extra.empty()) {
      EXPECT_EQ(r.out, c.out) << c.name;
    } else {
      // The output is laid out anew, so the two are compared as parsed values and not as text.
      EXPECT_EQ(apiwire::json::parse(r.out), apiwire::json::parse(c.answer)) << c.name;
    }
    EXPECT_TRUE(s.polls().empty()) << c.name << ": a final answer is not polled";
  }
}

TEST(InfraSubmit, AZeroWaitPollsOnceAndSaysHowToResume) {
  setup s;
  s.b.on("POST", "/v1/ops/dns.add", reply::json(request("r1", "pending")));
  s.b.on("GET", "/v1/requests/r1", reply::json(request("r1", "pending")));
  // A wait of zero still asks once, with a hold of 0, so a request approved in the meantime would
  // be noticed.
  auto r = s.h.run(with(kDNSAdd, {"--wait", "0"}));
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "tovi: 需要审批\n"
            "tovi: 最多等 0；中断等待不会取消请求，之后用 tovi status r1 查看\n"
            "tovi: 请求 r1 还没有结束（等待审批）；之后用 tovi status r1 查看\n");
  ASSERT_EQ(s.polls().size(), 1u);
  EXPECT_EQ(s.polls()[0].target, "/v1/requests/r1?wait=0");
}

// The submission comes back running, so no approval is needed and neither the notice nor the
// longest wait is printed. The unknown state in the poll counts as not finished and is shown as
// the broker spelled it.
TEST(InfraSubmit, RunningIsAwaitedWithoutTheApprovalLines) {
  setup s;
  s.b.on("POST", "/v1/ops/dns.add", reply::json(request("r1", "running")));
  s.b.on("GET", "/v1/requests/r1", reply::json(request("r1", "weird")));
  auto r = s.h.run(with(kDNSAdd, {"--wait=0s"}));
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.err, "tovi: 请求 r1 还没有结束（weird）；之后用 tovi status r1 查看\n");
}

TEST(InfraSubmit, NoWait) {
  {
    setup s;
    s.b.on("POST", "/v1/ops/dns.add", reply::json(request("r1", "pending", R"(,"approval_url":"u")")));
    // Filing was all that was asked, so a pending request is a success here: code 0 where a wait
    // that ran out gives 6.
    auto r = s.h.run(with(kDNSAdd, {"--no-wait"}));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "请求 r1：pending（等待审批）；之后用 tovi status r1 查看\n");
    EXPECT_EQ(r.err, "tovi: 需要审批\ntovi: 请在后台批准：u\n");
    EXPECT_TRUE(s.polls().empty());
  }
  {
    setup s;
    // The blank and the newline around the answer must not reach the output, which is indented by
    // two spaces and ends in one newline.
    s.b.on("POST", "/v1/ops/dns.add", reply::json(" " + request("r1", "pending") + "\n"));
    auto r = s.h.run(with(kDNSAdd, {"--no-wait", "--json"}));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "{\n  \"id\": \"r1\",\n  \"op\": \"dns.add\",\n  \"status\": \"pending\"\n}\n");
  }
  {
    setup s;  // finished at once: shown as without --no-wait
    s.b.on("POST", "/v1/ops/dns.add", reply::json(request("r1", "succeeded", kRecord)));
    auto r = s.h.run(with(kDNSAdd, {"--no-wait"}));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, kRecordLine);
  }
}

// An empty err stands for an answer that can't be parsed, where only the start of the message is
// compared. The other case parses well but has no id, so there would be nothing to poll.
TEST(InfraSubmit, BadSubmissionAnswers) {
  struct tc {
    std::string answer;
    std::string err;
  };
  const tc cases[] = {
      {R"({"op":"dns.add","status":"pending"})", "tovi: broker 返回的请求没有 ID\n"},
      {"<html>", ""},
      {R"({"id":"r1","status":7})", ""},
  };
  for (const auto& c : cases) {
    setup s;
    s.b.on("POST", "/v1/ops/dns.add", reply::json(c.answer));
    auto r = s.h.run(kDNSAdd);
    EXPECT_EQ(r.code, 1) << c.answer;
    if (c.err.empty())
      EXPECT_TRUE(r.err.starts_with("tovi: broker 返回的内容无法解析：")) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(s.polls().empty());
  }
}

TEST(InfraSubmit, BrokerRefusalsOfThePost) {
  setup s;
  s.b.on("POST", "/v1/ops/dns.add", reply::error(403, "forbidden", "不行"));
  auto r = s.h.run(kDNSAdd);
  // A refused post is an ordinary failure with code 1. Code 7 is for a request that was filed and
  // then denied or expired.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tovi: 不行\n");
}

TEST(InfraSubmit, ACutAnswerMayHaveBeenSubmitted) {
  // The same cut answer is given to a read and to a change. Both end with 3, but the warning about
  // submitting twice belongs to the change alone; a list can be repeated without harm.
  for (bool read : {false, true}) {
    setup s;
    s.b.otherwise(reply::json(request("r1", "pending")).closeAfter(3));
    auto r = s.h.run(read ? std::vector<std::string>{"dns", "list"} : kDNSAdd);
    EXPECT_EQ(r.code, 3);
    const std::string suffix = "。请求可能已经提交；先用 tovi project status 或后台审批页确认，不要重复提交\n";
    // Compares two booleans, so it fails both when the change lacks the warning and when the read
    // has it.
    EXPECT_EQ(r.err.ends_with(suffix), !read) << r.err;
  }
}

TEST(Status, OnePollWithoutWait) {
  setup s;
  // The slash in the id r/1 must be sent as %2F, or it would split the path. Messages show the id
  // as the user typed it.
  s.b.on("GET", "/v1/requests/r%2F1",
         reply::json(R"({"id":"r/1","op":"future.op","status":"pending","reasons":["x"]})"));
  auto r = s.h.run({"status", "r/1"});
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.err, "tovi: 需要审批：x\ntovi: 请求 r/1 还没有结束（等待审批）；之后用 tovi status r/1 查看\n");
  ASSERT_EQ(s.polls().size(), 1u);
  EXPECT_EQ(s.polls()[0].target, "/v1/requests/r%2F1?wait=0");
}

TEST(Status, ShowsAnyOperationsResult) {
  setup s;
  s.b.on("GET", "/v1/requests/r1",
         reply::json(R"({"id":"r1","op":"future.op","status":"succeeded","result":{"a":[1,{}],"b":"\u00e9"}})"));
  auto r = s.h.run({"status", "r1"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": \"\\u00e9\"\n}\n");
  auto j = s.h.run({"status", "r1", "--json"});
  EXPECT_EQ(j.code, 0);
  EXPECT_TRUE(j.out.starts_with("{\n  \"id\": \"r1\",\n")) << j.out;
}

TEST(Status, TheLongestWaitStillEnds) {
  setup s;
  s.b.sequence("GET", "/v1/requests/r1",
               {reply::json(request("r1", "pending")), reply::json(request("r1", "succeeded", kRecord))});
  // 2562047 is the largest whole number of hours that fits a signed 64-bit count of nanoseconds
  // (about 9223372036 seconds). A deadline made by adding it to the current time must not wrap
  // round into the past and end the wait at once.
  auto r = s.h.run({"status", "r1", "--wait", "2562047h"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kRecordLine);
  ASSERT_EQ(s.polls().size(), 2u);
  // Even with that much time left, a single poll asks for no more than the usual 25 seconds.
  EXPECT_EQ(s.polls()[0].target, "/v1/requests/r1?wait=25");
}

// A refusal ends the wait at the first poll, although --wait 1m leaves time for more. The hint to
// look again is added for 403 and 423, but not for 404, where there is no such request to look at.
TEST(Status, RefusedPolls) {
  struct tc {
    reply answer;
    int code;
    std::string err;
  };
  const tc cases[] = {
      {reply::error(404, "not_found", "没有这个请求"), 5, "tovi: 没有这个请求\n"},
      {reply::error(403, "forbidden", "不是你的"), 1, "tovi: 不是你的；之后用 tovi status r1 查看这个请求\n"},
      {reply::error(423, "frozen", ""), 4, "tovi: broker 已冻结，暂不下发凭证；之后用 tovi status r1 查看这个请求\n"},
  };
  for (const auto& c : cases) {
    setup s;
    s.b.on("GET", "/v1/requests/r1", c.answer);
    auto r = s.h.run({"status", "r1", "--wait", "1m"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(s.polls().size(), 1u);
  }
}

TEST(Status, AnUnreachableBrokerFailsAtOnce) {
  harness h;
  testing::tempDir t;
  // Nothing creates a socket at this path in the fresh directory, so connecting fails.
  h.env["TOVI_SOCKET"] = t.file("none.sock");
  auto r = h.run({"status", "r1"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.err.ends_with("；之后用 tovi status r1 查看这个请求\n")) << r.err;
  // The harness records the time the client sleeps. Zero means it gave up without the pause that a
  // retry would take.
  EXPECT_EQ(h.slept.count(), 0);
}

// The registration succeeded, but an up_note without an up_request means no bring-up was started.
// Looking at the request later must report that with code 1, in JSON mode too.
TEST(Status, NotUpAfterAnInitWithoutBringUp) {
  setup s;
  s.b.on("GET", "/v1/requests/r1",
         reply::json(R"({"id":"r1","op":"project.init","status":"succeeded",)"
                     R"("result":{"name":"shop\u0007","up_note":"缺钱"}})"));
  auto r = s.h.run({"status", "r1", "--json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tovi: 项目 shop 没有上线；要上线请运行 tovi project up shop\n");
}

TEST(Approval, PlanItemsThatAreShown) {
  setup s;
  // Creating a port is worded as opening and deleting one as closing. The zone item gets no line,
  // and the escape character is taken out of the detail.
  s.b.on("POST", "/v1/ops/port.open",
         reply::json(R"({"id":"r1","op":"port.open","status":"pending","plan":[)"
                     R"({"action":"create","kind":"port","detail":"tcp 8080\u001b"},)"
                     R"({"action":"delete","kind":"port","detail":"udp 53"},)"
                     R"({"action":"create","kind":"zone","detail":"x.com"}]})"));
  // With --no-wait nothing is polled, so standard error holds the approval lines alone.
  auto r = s.h.run({"port", "open", "srv", "8080", "--from", "0.0.0.0/0", "--note", "n", "--no-wait"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "tovi: 需要审批\ntovi: 申请内容：开放 tcp 8080\ntovi: 申请内容：关闭 udp 53\n");
}

}  // namespace
}  // namespace tovi::cli
