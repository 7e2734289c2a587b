// The built tovi, copied into a directory of its own, updates itself there:
// two copies started together install the release once, and both run their
// command; a signal during the download leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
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

// Ctrl-C, SIGTERM or a closed terminal while the release downloads: the
// partial download and the update lock go, the old executable stays, and
// the next run is not locked out.
TEST(UpdateBinary, ASignalDuringTheDownloadLeavesNoFileAndNoLock) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    testing::updateBench t;
    std::filesystem::copy_file(testing::binaryPath(), t.exe, std::filesystem::copy_options::overwrite_existing);
    const release r;
    t.publish(r);
    t.b.on("GET", "/v1/client/files/tovi-linux-amd64", reply::json(r.bytes).stallAfter(5));

    testing::binaryRun run;
    run.program = t.exe;
    run.args = {"whoami"};
    for (const auto& [k, v] : t.h.env) run.env[k] = v;
    run.meanwhile = [&t, sig](int pid) {
      // The signal comes once the first bytes are in the download file.
      for (int i = 0; i < 2000 && t.leftovers().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::kill(pid, sig);
    };
    const auto got = testing::runBinary(run);
    EXPECT_EQ(got.code, 1) << strsignal(sig) << ": " << got.err;
    EXPECT_EQ(got.err, "tovi: 被中断\n") << strsignal(sig);
    EXPECT_EQ(t.requestsTo("/v1/whoami"), 0u) << strsignal(sig);
    EXPECT_EQ(t.leftovers(), std::vector<std::string>{}) << strsignal(sig);
    EXPECT_EQ(std::filesystem::file_size(t.exe), std::filesystem::file_size(testing::binaryPath()));
    EXPECT_EQ(t.cacheText().find("上次自动更新未完成"), std::string::npos) << "a cancelled attempt is not a failure";

    // The next run installs at once.
    t.publish(r);
    run.meanwhile = nullptr;
    const auto next = testing::runBinary(run);
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_TRUE(t.exeContent() == r.bytes) << strsignal(sig);
  }
}

}  // namespace
}  // namespace tovi::cli
