// Infrastructure commands on an employee machine (remote broker over mutual
// TLS): the project from the repository, its notice and headers, and the
// refusals when no single project is found.
#include <gtest/gtest.h>

#include "apiwire/json.h"
#include "base/format.h"
#include "cli/frame/help.h"
#include "support/enrolment.h"
#include "support/harness.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"
#include "support/trace_server.h"

namespace tovi::cli {
namespace {

using testing::reply;
using json = apiwire::json;

struct employee : testing::enrolledMachine {
  testing::tempDir work;

  employee() {
    h.env["TOVI_SOCKET"] = "";
    // An empty directory, so a run finds no repository until inCheckout() is called.
    h.cwd = work.path();
  }
  // Moves the harness into a directory with one git remote. Call it before run(), since it changes
  // the working directory for the runs that follow.
  void inCheckout() {
    work.write("repo/.git/HEAD", "ref: refs/heads/main\n");
    work.write("repo/.git/config", "[remote \"origin\"]\n\turl = git@h.io:acme/shop.git\n");
    h.cwd = work.file("repo");
  }
  // Keeps the submissions only. The project lookup is a POST as well, so the choice is made by
  // path and not by method.
  std::vector<testing::recordedRequest> opsPosts() const {
    std::vector<testing::recordedRequest> out;
    for (auto& r : b.requests())
      if (r.target.starts_with("/v1/ops/")) out.push_back(r);
    return out;
  }
};

TEST(InfraRemote, TheProjectComesFromTheRepository) {
  employee e;
  e.inCheckout();
  // The lookup answers with one match, which settles the project. The remote in the notice below
  // has the form used in this answer, without the user and the .git ending.
  e.b.on("POST", "/v1/project/resolve", reply::json(R"({"matches":[{"project":"shop","remote":"h.io/acme/shop"}]})"));
  e.b.on("POST", "/v1/ops/dns.add", reply::json(R"({"id":"r1","op":"dns.add","status":"succeeded"})"));
  e.b.on("POST", "/v1/ops/dns.list", reply::json(R"({"id":"r2","op":"dns.list","status":"succeeded"})"));
  auto add = e.h.run({"dns", "add", "www", "--to", "1.2.3.4"});
  EXPECT_EQ(add.code, 0) << add.err;
  // A command that changes something says which project it worked out, so the user can see where
  // the change went.
  EXPECT_EQ(add.err, "按仓库 h.io/acme/shop 认出项目 shop\n");
  auto list = e.h.run({"dns", "list"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.err, "") << "a read prints no notice";
  const auto posts = e.opsPosts();
  ASSERT_EQ(posts.size(), 2u);
  // Holds for the read as well: the project is in the body and in a header, and the source header
  // marks it as found through the repository and not chosen by the user.
  for (const auto& p : posts) {
    EXPECT_EQ(json::parse(p.body).at("project"), "shop") << p.target;
    EXPECT_EQ(p.header("X-Tovi-Project"), "shop");
    EXPECT_EQ(p.header("X-Tovi-Project-Source"), "repo");
  }
}

// The broker reads the submission on the connection kept from the project
// lookup, then closes it without an answer: the submission is not sent a
// second time on a new connection, and the command ends unreachable.
TEST(InfraRemote, ASubmissionIsSentOnceWhenTheConnectionClosesUnanswered) {
  employee e;
  e.inCheckout();
  e.b.on("POST", "/v1/project/resolve", reply::json(R"({"matches":[{"project":"shop","remote":"h.io/acme/shop"}]})"));
  e.b.on("POST", "/v1/ops/dns.list", reply::hungUp());
  auto r = e.h.run({"dns", "list", "--no-wait"});
  // Code 3 is the unreachable broker. A second attempt could file the request twice, as the broker
  // had already read the first one.
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("tovi: 连不上 broker（")) << r.err;
  EXPECT_EQ(e.opsPosts().size(), 1u);
}

TEST(InfraRemote, AnExplicitProjectIsNotSentAsFromTheRepository) {
  employee e;
  e.inCheckout();
  e.b.on("POST", "/v1/ops/dns.add", reply::json(R"({"id":"r1","op":"dns.add","status":"succeeded"})"));
  // Set while the working directory is still a checkout that could be looked up, so the test shows
  // that the environment goes first.
  e.h.env["TOVI_PROJECT"] = "blog";
  auto r = e.h.run({"dns", "add", "www", "--to", "1.2.3.4"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto posts = e.opsPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(json::parse(posts[0].body).at("project"), "blog");
  // The header is absent, not sent with another value, when the project was named by the user.
  EXPECT_FALSE(posts[0].hasHeader("X-Tovi-Project-Source"));
  EXPECT_EQ(e.b.requests().size(), 1u) << "no repository lookup";
}

TEST(InfraRemote, NoSingleProject) {
  {
    employee e;  // no checkout at all
    auto r = e.h.run({"dns", "list"});
    EXPECT_EQ(r.code, 2);
    // The usage text follows the error line in full. With no remote to look up, the command stops
    // before it files anything.
    EXPECT_EQ(r.err, "tovi: 远程主机要用 --project 指定项目\n" + std::string(usageText()));
    EXPECT_TRUE(e.opsPosts().empty());
  }
  {
    employee e;
    e.inCheckout();
    // Two matches are as unusable as none: the client names both, in the order given, and does not
    // pick one.
    e.b.on("POST", "/v1/project/resolve",
           reply::json(R"({"matches":[{"project":"shop","remote":"a"},{"project":"blog","remote":"b"}]})"));
    auto r = e.h.run({"dns", "list"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.starts_with("tovi: 这个仓库的远程地址对应多个项目：shop、blog；用 --project 指定\n")) << r.err;
    EXPECT_TRUE(e.opsPosts().empty());
  }
}

TEST(InfraRemote, RowsWithoutInProjectGoOnWithoutOne) {
  employee e;
  testing::traceServer trace(testing::traceServer::ok("ip=203.0.113.7\n"));
  // The trace server would give an address if asked, so a missing egress_ip and an empty request
  // list show that it was not asked.
  e.h.env["TOVI_EGRESS_TRACE_URL"] = trace.url();
  // Only the two operations have answers prepared here. Neither command has a --project or a
  // repository, yet both must go through.
  e.b.on("POST", "/v1/ops/machine.list", reply::json(R"({"id":"r1","op":"machine.list","status":"succeeded"})"));
  e.b.on("POST", "/v1/ops/project.up", reply::json(R"({"id":"r2","op":"project.up","status":"succeeded"})"));
  auto machines = e.h.run({"machines"});
  EXPECT_EQ(machines.code, 0) << machines.err;
  auto up = e.h.run({"project", "up", "shop"});
  EXPECT_EQ(up.code, 0) << up.err;
  const auto posts = e.opsPosts();
  ASSERT_EQ(posts.size(), 2u);
  // Posts are in the order of the runs: the first is machine.list, the second project.up, which
  // names its project as an argument.
  EXPECT_FALSE(json::parse(posts[0].body).contains("project"));
  EXPECT_FALSE(json::parse(posts[1].body).contains("egress_ip")) << "no detection on a remote connection";
  EXPECT_TRUE(trace.requests().empty());
}

}  // namespace
}  // namespace tovi::cli
