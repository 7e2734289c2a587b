// work and pay on an employee machine (remote broker over mutual TLS): work
// create takes the project from the repository and says so, work list uses
// it only in the header, pay create never asks the repository.
#include <gtest/gtest.h>

#include "support/enrolment.h"
#include "support/harness.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::cli {
namespace {

using testing::reply;

// Members are built in declaration order, so ca comes first: it issues both the client certificate
// and the broker's own. The constructor then enrols the harness and lays out a repository for the
// commands to start in.
struct employee {
  testing::testCA ca{"tovi test CA"};
  testing::harness h;
  testing::tempDir work;
  testing::issued clientCert = ca.client("host-1", testing::inDays(200));
  testing::tlsBroker b{{.server = ca.server({"broker.test"}, {"127.0.0.1"}), .clientCA = ca.certPEM()}};

  employee() {
    h.clock = std::chrono::system_clock::now();
    testing::writeEnrolment(h.env["TOVI_CONFIG_DIR"], b.url(), ca, clientCert);
    h.env["TOVI_SOCKET"] = "";
    // Three hand-written files stand for the repository, with no git run: HEAD names the branch,
    // the ref file gives its commit, and config gives the remote. The expected body of work create
    // below repeats the first two as branch "main" and forty times "a".
    work.write("repo/.git/HEAD", "ref: refs/heads/main\n");
    work.write("repo/.git/refs/heads/main", std::string(40, 'a') + "\n");
    work.write("repo/.git/config", "[remote \"origin\"]\n\turl = git@h.io:acme/shop.git\n");
    h.cwd = work.file("repo");
  }
};

TEST(WorkPayRemote, ProjectFromTheRepositoryForWorkOnly) {
  employee e;
  e.b.on("POST", "/v1/project/resolve", reply::json(R"({"matches":[{"project":"shop","remote":"h.io/acme/shop"}]})"));
  e.b.on("POST", "/v1/works", reply::json(R"({"id":"w1"})", 201));
  e.b.on("GET", "/v1/works", reply::json(R"({"items":[]})"));
  auto create = e.h.run({"work", "create", "--title", "T"});
  EXPECT_EQ(create.code, 0) << create.err;
  EXPECT_EQ(create.err, "按仓库 h.io/acme/shop 认出项目 shop\n");
  auto list = e.h.run({"work", "list"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "没有交付记录\n");
  // An empty stderr shows that work list resolves the project silently, unlike work create above.
  EXPECT_EQ(list.err, "");
  auto pay =
      e.h.run({"pay", "create", "--to", "T9", "--amount", "1", "--currency", "USDT", "--chain", "tron", "--note", "n"});
  EXPECT_EQ(pay.code, 2);
  EXPECT_TRUE(pay.err.starts_with("tovi: 请通过 --project 或 $TOVI_PROJECT 指定项目\n")) << pay.err;

  std::vector<testing::recordedRequest> works;
  std::size_t resolves = 0;
  for (const auto& r : e.b.requests()) {
    if (r.target == "/v1/project/resolve") ++resolves;
    if (r.path() == "/v1/works") works.push_back(r);
  }
  // Two commands account for the count, work create and work list; a third lookup would have come
  // from pay create.
  EXPECT_EQ(resolves, 2u) << "pay create never asks";
  // ASSERT, because the lines below index works[0] and works[1].
  ASSERT_EQ(works.size(), 2u);
  // Compared as text, so key order counts too. Only the title was given on the command line; kind
  // and status are filled in by the command.
  EXPECT_EQ(works[0].body, R"({"project":"shop","kind":"feat","title":"T","status":"in_progress","branch":"main",)"
                           R"("commit_sha":")" +
                               std::string(40, 'a') + R"("})");
  EXPECT_EQ(works[0].header("x-tovi-project-source"), "repo");
  // The whole target is compared, so a project passed in the query would fail here.
  EXPECT_EQ(works[1].target, "/v1/works");
  EXPECT_EQ(works[1].header("x-tovi-project"), "shop");
}

TEST(WorkPayRemote, CreateWithoutAnyProjectIsRefused) {
  employee e;
  e.b.on("POST", "/v1/project/resolve", reply::json(R"({"matches":[]})"));
  auto r = e.h.run({"work", "create", "--title", "T"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("tovi: 远程主机要用 --project 指定项目\n")) << r.err;
  for (const auto& q : e.b.requests()) EXPECT_NE(q.path(), "/v1/works");
}

}  // namespace
}  // namespace tovi::cli
