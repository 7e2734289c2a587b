// The built tovi, copied into a directory of its own, updates itself there:
// two copies started together install the release once, and both run their
// command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "support/binary.h"
#include "support/release.h"

namespace tovi::cli {
namespace {

using testing::release;
using testing::reply;

TEST(UpdateBinary, TwoProcessesStartingTogetherInstallOnce) {
  testing::updateBench t;
  std::filesystem::copy_file(testing::binaryPath(), t.exe, std::filesystem::copy_options::overwrite_existing);
  const release r;
  t.publish(r);
  // The file comes late enough that the second process finds the lock held.
  t.b.on("GET", "/v1/client/files/tovi-linux-amd64", reply::json(r.bytes).after(std::chrono::milliseconds(800)));

  testing::binaryRun run;
  run.program = t.exe;
  run.args = {"whoami"};
  for (const auto& [k, v] : t.h.env) run.env[k] = v;
  testing::runResult results[2];
  std::thread first([&] { results[0] = testing::runBinary(run); });
  std::thread second([&] { results[1] = testing::runBinary(run); });
  first.join();
  second.join();

  for (const auto& got : results) {
    EXPECT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.err, "");
  }
  EXPECT_EQ(t.requestsTo("/v1/whoami"), 2u);
  EXPECT_EQ(t.requestsTo("/v1/client/files/tovi-linux-amd64"), 1u);
  EXPECT_EQ(t.exeContent(), r.bytes);
  EXPECT_EQ(std::filesystem::file_size(t.exe + ".old"), std::filesystem::file_size(testing::binaryPath()));
  EXPECT_EQ(t.leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tovi::cli
