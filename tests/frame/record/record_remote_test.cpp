// record set and list on an employee machine: the remote broker names the
// project from the work tree's remotes, over real mutual TLS.
#include <gtest/gtest.h>

#include "support/broker.h"
#include "support/enrolment.h"
#include "support/harness.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::cli {
namespace {

using testing::reply;

// Members are initialised in the order they are declared, so the CA must stay first: the client
// certificate and the broker's options are both made from it. Each test adds its own answer for
// the project lookup.
struct remoteRecords {
  testing::testCA ca{"tovi test CA"};
  testing::issued clientCert = ca.client("host-1", testing::inDays(200));
  testing::tlsBroker b{
      testing::tlsBrokerOptions{.server = ca.server({"broker.test"}, {"127.0.0.1"}), .clientCA = ca.certPEM()}};
  testing::harness h;
  testing::tempDir repo;

  remoteRecords() {
    h.clock = std::chrono::system_clock::now();
    testing::writeEnrolment(h.env["TOVI_CONFIG_DIR"], b.url(), ca, clientCert);
    repo.write(".git/HEAD", "ref: refs/heads/main\n");
    // Two handwritten files are all the repository there is. The remote URL corresponds to
    // git.example/acme/shop in the broker's answer, without scheme or .git ending.
    repo.write(".git/config", "[remote \"origin\"]\n\turl = https://git.example/acme/shop.git\n");
    // The project is found from the working directory, so the commands must run inside the
    // repository.
    h.cwd = repo.path();
    b.on("PUT", "/v1/records", reply::json(R"({"id":"r1","env":"dev","slug":"x","version":1})"));
    b.on("GET", "/v1/records", reply::json(R"({"items":[]})"));
  }
};

TEST(RecordRemote, TheProjectComesFromTheRepository) {
  remoteRecords t;
  t.b.on("POST", "/v1/project/resolve",
         reply::json(R"({"matches":[{"project":"shop","remote":"git.example/acme/shop"}]})"));
  auto r = t.h.run({"record", "set", "dev/x", "--title", "t"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "按仓库 git.example/acme/shop 认出项目 shop\n");
  const auto reqs = t.b.requests();
  // The lookup comes first and the write second, which is why the write is read from index 1.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].body, R"({"project":"shop","env":"dev","slug":"x","title":"t"})");
  // The header tells the broker that the project came from the repository.
  EXPECT_EQ(reqs[1].header("X-Tovi-Project-Source"), "repo");

  auto list = t.h.run({"record", "list"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.err, "");  // list does not announce the project
  // Requests pile up over both commands, so the newest one belongs to list.
  EXPECT_EQ(t.b.requests().back().target, "/v1/records?project=shop");
}

TEST(RecordRemote, WithoutAProjectSetIsRefusedAndListGoesOn) {
  remoteRecords t;
  t.b.on("POST", "/v1/project/resolve", reply::json(R"({"matches":[]})"));
  auto r = t.h.run({"record", "set", "dev/x", "--title", "t"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("tovi: 远程主机要用 --project 指定项目\n")) << r.err;
  // The lookup itself may be sent, but no write may follow it.
  for (const auto& req : t.b.requests()) EXPECT_NE(req.method, "PUT");
  auto list = t.h.run({"record", "list"});
  ASSERT_EQ(list.code, 0) << list.err;
  // With no match, list sends its query without a project filter.
  EXPECT_EQ(t.b.requests().back().target, "/v1/records");
}

}  // namespace
}  // namespace tovi::cli
