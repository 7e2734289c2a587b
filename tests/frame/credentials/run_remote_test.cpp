// run and the managed-key commands on an employee machine: the remote
// broker names the project from the working tree's remotes, over real
// mutual TLS.
#include <gtest/gtest.h>

#include "base/format.h"
#include "support/broker.h"
#include "support/enrolment.h"
#include "support/harness.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::cli {
namespace {

using testing::reply;

constexpr std::string_view kResolve = "/v1/project/resolve";

// An enrolled machine whose working directory is in a work tree with one
// remote.
struct remoteMachine : testing::enrolledMachine {
  testing::tempDir repo;

  remoteMachine() {
    h.env["TOVI_EGRESS_TRACE_URL"] = "http://127.0.0.1:9/";
    repo.write(".git/HEAD", "ref: refs/heads/main\n");
    repo.write(".git/config", "[remote \"origin\"]\n\turl = https://git.example/acme/shop.git\n");
    h.cwd = repo.path();
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> t;
    for (const auto& r : b.requests()) t.push_back(r.method + " " + r.target);
    return t;
  }
};

TEST(RunRemote, TheRepositorysProjectTravelsWithTheRequests) {
  remoteMachine m;
  m.b.on("POST", std::string(kResolve),
         reply::json(R"({"matches":[{"project":"shop","remote":"git.example/acme/shop"}]})"));
  m.b.on("GET", "/v1/env", reply::json(R"({"env":{"K":"v"}})"));
  auto r = m.h.run({"run", "--", "sh", "-c", "echo $K"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "v\n");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(m.targets(), (std::vector<std::string>{"POST /v1/project/resolve", "GET /v1/env"}));
  EXPECT_EQ(m.b.requests()[1].header("X-Tovi-Project"), "shop");
  EXPECT_EQ(m.b.requests()[1].header("X-Tovi-Project-Source"), "repo");
}

TEST(RunRemote, SeveralMatchingProjectsMeanNone) {
  remoteMachine m;
  m.b.on("POST", std::string(kResolve),
         reply::json(R"({"matches":[{"project":"shop","remote":"r"},{"project":"blog","remote":"r"}]})"));
  m.b.on("GET", "/v1/env", reply::json(R"({"env":{}})"));
  auto r = m.h.run({"run", "--", "true"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(m.b.requests().at(1).hasHeader("X-Tovi-Project"));

  // The managed-key commands refuse the same answer.
  auto keys = m.h.run({"ses", "env"});
  EXPECT_EQ(keys.code, 2);
  EXPECT_TRUE(keys.err.starts_with("tovi: 这个仓库的远程地址对应多个项目：shop、blog；用 --project 指定\n"))
      << keys.err;
}

TEST(ManagedKeysRemote, AMissingProjectIsAskedFor) {
  remoteMachine m;
  m.b.on("POST", std::string(kResolve), reply::json(R"({"matches":[]})"));
  m.b.on("GET", "/v1/managed/ses", reply::error(400, "bad_request", "missing Project header"));
  auto r = m.h.run({"ses", "creds"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("tovi: 远程主机要用 --project 指定项目\n")) << r.err;

  // With a project the broker's refusal stands as it is.
  auto named = m.h.run({"ses", "creds", "--project", "shop"});
  EXPECT_EQ(named.code, 1);
  EXPECT_EQ(named.err, "tovi: missing Project header\n");
}

}  // namespace
}  // namespace tovi::cli
