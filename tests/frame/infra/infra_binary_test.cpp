// The approval wait of the real executable, on the real clock: a zero and a
// short --wait, status, and Ctrl-C during a held poll and during the pause
// between retries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/binary.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using namespace std::chrono_literals;
using testing::broker;
using testing::reply;

// It has no reasons and no approval_url, so the approval notice printed for it is the bare line
// without a colon.
const std::string kPending = R"({"id":"r1","op":"dns.add","status":"pending"})";

// HOME and the config directory lie inside the test's temporary directory. Only paths are passed
// on, so that directory and the broker must outlive the process started with this map.
std::map<std::string, std::string, std::less<>> envFor(const broker& b, const testing::tempDir& home) {
  return {{"TOVI_SOCKET", b.socketPath()},       {"TOVI_NO_UPDATE", "1"},
          {"TOVI_NO_SKILL_UPDATE", "1"},         {"HOME", home.path()},
          {"TOVI_CONFIG_DIR", home.file("cfg")}, {"TOVI_EGRESS_TRACE_URL", "http://127.0.0.1:9/trace"}};
}

TEST(InfraBinary, ZeroAndShortWaits) {
  broker b;
  testing::tempDir home;
  b.on("POST", "/v1/ops/dns.add", reply::json(kPending));
  // Each poll is answered after the hold it asks for, as the broker does.
  b.on("GET", "/v1/requests/r1", [](const testing::recordedRequest& r) {
    // "wait=" is five characters long, so at + 5 is the first digit: for a target ending in
    // ?wait=1 the hold is 1 and the answer comes after one second.
    const auto at = r.target.find("wait=");
    const long long hold = std::stoll(r.target.substr(at + 5));
    return reply::json(kPending).after(std::chrono::seconds(hold));
  });
  auto zero = testing::runBinary({{"dns", "add", "www", "--to", "1.2.3.4", "--wait", "0"}, envFor(b, home)});
  EXPECT_EQ(zero.code, 6) << zero.err;
  EXPECT_TRUE(zero.err.ends_with("tovi: 请求 r1 还没有结束（等待审批）；之后用 tovi status r1 查看\n")) << zero.err;

  // The whole of standard error is compared here: status prints the approval notice but not the
  // line about the longest wait that a submission prints.
  auto shortWait = testing::runBinary({{"status", "r1", "--wait", "1s"}, envFor(b, home)});
  EXPECT_EQ(shortWait.code, 6) << shortWait.err;
  EXPECT_EQ(shortWait.err, "tovi: 需要审批\ntovi: 请求 r1 还没有结束（等待审批）；之后用 tovi status r1 查看\n");
  std::vector<std::string> holds;
  for (const auto& r : b.requests())
    if (r.method == "GET") holds.push_back(r.target);
  // Both runs polled the same broker, so the first entry belongs to the zero wait and the second
  // to the one-second wait. More may follow if time is left after that hold, hence a lower bound
  // and not an exact count.
  ASSERT_GE(holds.size(), 2u);
  EXPECT_EQ(holds[0], "/v1/requests/r1?wait=0");
  EXPECT_EQ(holds[1], "/v1/requests/r1?wait=1");
}

TEST(InfraBinary, StatusPrintsTheResult) {
  broker b;
  testing::tempDir home;
  b.on("GET", "/v1/requests/r1",
       reply::json(R"({"id":"r1","op":"dns.add","status":"succeeded",)"
                   R"("result":{"host":"www","type":"A","content":"1.2.3.4"}})"));
  auto r = testing::runBinary({{"status", "r1"}, envFor(b, home)});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "DNS 记录 www：A → 1.2.3.4（不经过 Cloudflare 代理）\n");
  // A request that is already finished needs one poll and no submission.
  EXPECT_EQ(b.requests().size(), 1u);
}

// The executable started with its output in files, so a test can signal it.
struct runningBinary {
  // Holds the files "out" and "err". It lives as long as the object, so wait() can still read them
  // after the process has ended.
  testing::tempDir io;
  pid_t pid = 0;

  // Returns as soon as the process is started, so the test goes on beside it and can pick the
  // moment for its signal.
  runningBinary(std::vector<std::string> args, const std::map<std::string, std::string, std::less<>>& env) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Closes every descriptor from 3 upwards in the child, so it does not inherit what the test
    // process has open.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // A named object, because the pointers it hands out must still be valid when posix_spawn is
    // called below.
    const testing::execLists lists(testing::binaryPath(), args, env);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A signal mask is inherited across exec. With an empty one, SIGINT reaches the child even if
    // the spawning thread has it blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // An ignored signal stays ignored across exec, so SIGINT is put back to its default before the
    // program starts.
    sigset_t dflt;
    sigemptyset(&dflt);
    sigaddset(&dflt, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &dflt);
    // The mask and the default set above take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn(&pid, lists.path(), &fa, &attr, lists.argv(), lists.envp());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
  }

  // Reaps the child, so it can be called once for each object. The files are read after the exit,
  // when their content is complete.
  testing::runResult wait() {
    int status = 0;
    // Tries again when a signal in the test process interrupts the call; any other error ends the
    // loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    testing::runResult r;
    // Death by a signal becomes 128 plus its number: an unhandled SIGINT (2) would give 130, which
    // the tests can tell from the expected 6.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream out(io.file("out")), err(io.file("err"));
    std::stringstream o, e;
    o << out.rdbuf();
    e << err.rdbuf();
    r.out = o.str();
    r.err = e.str();
    return r;
  }
};

TEST(InfraBinary, CtrlCDuringAHeldPoll) {
  broker b;
  testing::tempDir home;
  b.on("POST", "/v1/ops/dns.add", reply::json(kPending));
  b.on("GET", "/v1/requests/r1", reply::held());
  runningBinary run({"dns", "add", "www", "--to", "1.2.3.4"}, envFor(b, home));
  // The first request is the submission and the second the held poll, so the signal arrives while
  // the client is waiting for an answer.
  ASSERT_TRUE(b.waitForRequests(2));
  ::kill(run.pid, SIGINT);
  auto r = run.wait();
  EXPECT_EQ(r.code, 6) << r.err;
  EXPECT_TRUE(r.err.ends_with("tovi: 中断等待不会取消请求，之后用 tovi status r1 查看\n")) << r.err;
}

TEST(InfraBinary, CtrlCBetweenRetries) {
  broker b;
  testing::tempDir home;
  // Every poll is cut off: the client waits 2 seconds before each retry.
  b.on("GET", "/v1/requests/r1", reply::json(kPending).closeAfter(0));
  runningBinary run({"status", "r1", "--wait", "1m"}, envFor(b, home));
  ASSERT_TRUE(b.waitForRequests(1));
  // Leaves time for the cut answer to be noticed, yet 300 ms is well inside the 2 second pause, so
  // the signal falls between two polls.
  std::this_thread::sleep_for(300ms);
  ::kill(run.pid, SIGINT);
  auto r = run.wait();
  EXPECT_EQ(r.code, 6) << r.err;
  EXPECT_TRUE(r.err.ends_with("tovi: 中断等待不会取消请求，之后用 tovi status r1 查看\n")) << r.err;
  // The one-minute wait would leave room for many retries; the interrupt has to end them, with at
  // most one more poll seen.
  EXPECT_LE(b.requests().size(), 2u);
}

}  // namespace
}  // namespace tovi::cli
