// The built tovi joins on a real terminal: a pty answers the questions, a
// Ctrl-C during the wait leaves the request pending, the next run resumes it
// and the machine then reaches the broker with the delivered identity.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/binary.h"
#include "support/join_site.h"

namespace tovi::cli {
namespace {

using namespace std::chrono_literals;

// One run of tovi on the slave side of a fresh pty.
class ptyRun {
 public:
  ptyRun(const std::vector<std::string>& args, const std::map<std::string, std::string, std::less<>>& env) {
    const testing::execLists lists(testing::binaryPath(), args, env);
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::execve(lists.path(), lists.argv(), lists.envp());
      ::_exit(127);
    }
  }
  ~ptyRun() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (master_ >= 0) ::close(master_);
  }
  ptyRun(const ptyRun&) = delete;
  ptyRun& operator=(const ptyRun&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }

  // Reads the terminal until text appears (true) or the child is gone or
  // ten seconds passed (false).
  bool waitFor(std::string_view text) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (seen_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return seen_.find(text) != std::string::npos;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  void type(std::string_view keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  // The whole screen until the child closes the terminal, then its status.
  int wait() {
    waitFor("\x01never\x01");
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }
  const std::string& screen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string seen_;
};

TEST(JoinTerminal, DialogueInterruptResumeAndWhoami) {
  testing::joinSite s;
  std::map<std::string, std::string, std::less<>> env;
  for (auto name : {"HOME", "TOVI_CONFIG_DIR", "TOVI_NO_UPDATE", "TOVI_NO_SKILL_UPDATE", "SSL_CERT_FILE", "PATH"})
    env[name] = s.h.env[name];
  env["TERM"] = "dumb";

  {
    ptyRun run({"join", s.admin.url()}, env);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor("你的名字（后台账号；新员工写想用的名字）：")) << run.screen();
    run.type("ann\n");
    ASSERT_TRUE(run.waitFor("这台电脑的主机名")) << run.screen();
    run.type("box-9\n");
    ASSERT_TRUE(run.waitFor("中途退出不会撤回申请，再运行 tovi join 会接着等。")) << run.screen();
    ASSERT_TRUE(s.b.routes().waitForRequests(3, 10s)) << "the request and a first poll";
    run.type("\x03");
    const int status = run.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << run.screen();
  }
  EXPECT_EQ(s.files(), (std::vector<std::string>{"join-key.pem", "join.json"})) << "Ctrl-C leaves it pending";

  s.status = {testing::joinSite::delivered(R"("password":"pw-Init-1")")};
  {
    ptyRun run({"join", s.admin.url()}, env);
    ASSERT_TRUE(run.started());
    const int status = run.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.screen();
    EXPECT_NE(run.screen().find("接着等上次提交的接入申请。"), std::string::npos) << run.screen();
    EXPECT_NE(run.screen().find("已接入，主机名 host-7"), std::string::npos) << run.screen();
    EXPECT_NE(run.screen().find("初始密码 pw-Init-1（只显示这一次）"), std::string::npos) << run.screen();
  }
  EXPECT_EQ(s.joinRequests().size(), 1u);

  auto who = testing::runBinary({.args = {"whoami"}, .env = env});
  EXPECT_EQ(who.code, 0) << who.err;
  EXPECT_NE(who.out.find("host:host-7"), std::string::npos) << who.out;

  // Without a terminal the same command refuses at once.
  auto piped = testing::runBinary({.args = {"join", "--force", s.admin.url()}, .env = env});
  EXPECT_EQ(piped.code, 2);
  EXPECT_EQ(piped.err, "tovi: tovi join 要你自己在终端里运行，不能由 agent 代跑\n");
}

}  // namespace
}  // namespace tovi::cli
