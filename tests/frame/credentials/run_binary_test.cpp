// run as the real executable: exit codes, signals sent to tovi reaching the
// child, the terminal's Ctrl-C reaching it once, descriptors, and a reader
// that goes away. tovi is started with posix_spawn (a backgrounding shell
// would start it with SIGINT ignored).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/binary.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::reply;
using namespace std::chrono_literals;

struct toviEnv {
  broker b;
  testing::tempDir home;
  toviEnv() { b.on("GET", "/v1/env", reply::json(R"({"env":{"API_KEY":"sekrit-123"}})")); }
  std::map<std::string, std::string, std::less<>> env() const {
    return {{"PATH", ::getenv("PATH")}, {"HOME", home.path()},         {"TOVI_CONFIG_DIR", home.file("cfg")},
            {"TOVI_NO_UPDATE", "1"},    {"TOVI_NO_SKILL_UPDATE", "1"}, {"TOVI_SOCKET", b.socketPath()}};
  }
};

// A started tovi: its pid and our end of the descriptor its output goes to.
struct started {
  pid_t pid = -1;
  int out = -1;
  std::string seen;

  ~started() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int st;
      ::waitpid(pid, &st, 0);
    }
    if (out >= 0) ::close(out);
  }
  // Reads until text has appeared (false after the limit: the test fails
  // instead of hanging).
  bool waitFor(std::string_view text, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (seen.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) return seen.find(text) != std::string::npos;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  int exitCode() {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

// Starts tovi with its output on a pipe, or (tty) in a session of its own
// whose controlling terminal is a fresh pseudo-terminal.
void start(started& s, const std::vector<std::string>& args, const toviEnv& te, bool tty) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGMASK;
  int childEnd = -1;
  std::string ttyName;
  if (tty) {
    s.out = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(s.out, 0);
    ASSERT_EQ(::grantpt(s.out), 0);
    ASSERT_EQ(::unlockpt(s.out), 0);
    ttyName = ::ptsname(s.out);
    flags |= POSIX_SPAWN_SETSID;
    // Opened after setsid, so it becomes the controlling terminal.
    posix_spawn_file_actions_addopen(&fa, 0, ttyName.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
  } else {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    s.out = fds[0];
    childEnd = fds[1];
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, childEnd, 1);
    posix_spawn_file_actions_adddup2(&fa, childEnd, 2);
  }
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setsigmask(&attr, &none);

  const testing::execLists lists(testing::binaryPath(), args, te.env());
  const int rc = ::posix_spawn(&s.pid, lists.path(), &fa, &attr, lists.argv(), lists.envp());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (childEnd >= 0) ::close(childEnd);
  ASSERT_EQ(rc, 0);
}

testing::runResult runTovi(const toviEnv& te, std::vector<std::string> args) {
  testing::binaryRun run;
  run.args = std::move(args);
  for (const auto& [k, v] : te.env()) run.env[k] = v;
  return testing::runBinary(run);
}

TEST(RunBinary, ExitCodes) {
  toviEnv te;
  struct exitCase {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const exitCase cases[] = {
      {{"run", "--", "sh", "-c", "exit 3"}, 3, ""},
      {{"run", "--", "sh", "-c", "exit 2"}, 2, ""},
      {{"run", "--", "sh", "-c", "kill -TERM $$"}, 143, ""},
      {{"run", "--", "no-such-program-x"},
       1,
       "tovi: 无法运行命令：在 $PATH 里找不到可执行文件 \"no-such-program-x\"\n"},
  };
  for (const auto& c : cases) {
    auto r = runTovi(te, c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back();
    EXPECT_EQ(r.err, c.err);
  }
}

// Lets the processes this test starts write core files, for its lifetime.
struct coreFilesAllowed {
  rlimit saved{};
  coreFilesAllowed() {
    ::getrlimit(RLIMIT_CORE, &saved);
    rlimit raised = saved;
    raised.rlim_cur = saved.rlim_max;
    ::setrlimit(RLIMIT_CORE, &raised);
  }
  ~coreFilesAllowed() { ::setrlimit(RLIMIT_CORE, &saved); }
  coreFilesAllowed(const coreFilesAllowed&) = delete;
  coreFilesAllowed& operator=(const coreFilesAllowed&) = delete;
};

// Ctrl-\ during a run kills tovi, which holds the child's credentials: its
// memory never lands in a core file in the working directory.
TEST(RunBinary, AQuitSignalLeavesNoCoreOfTovi) {
  toviEnv te;
  testing::tempDir work;
  const coreFilesAllowed cores;
  testing::binaryRun run;
  for (const auto& [k, v] : te.env()) run.env[k] = v;
  run.env["ASAN_OPTIONS"] = "disable_coredump=0:detect_leaks=0";  // the sanitizer would turn cores off itself
  run.cwd = work.path();
  run.args = {"run", "--", "sh", "-c", "kill -QUIT $PPID; sleep 1"};
  auto r = testing::runBinary(run);
  EXPECT_EQ(r.code, 128 + SIGQUIT) << r.err;
  for (const auto& e : std::filesystem::directory_iterator(work.path()))
    ADD_FAILURE() << "left in the working directory: " << e.path().filename();
}

// Only the three standard streams reach the child: not the broker
// connection, not the files of the test that started tovi.
TEST(RunBinary, NoDescriptorLeaks) {
  toviEnv te;
  auto r = runTovi(te, {"run", "--redact", "--", "sh", "-c", "ls /proc/$$/fd; echo $API_KEY"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "0\n1\n2\n[REDACTED:API_KEY]\n");
}

TEST(RunBinary, SignalsSentToToviReachTheChild) {
  for (int signo : {SIGTERM, SIGINT}) {
    toviEnv te;
    started s;
    start(s, {"run", "--", "sh", "-c", "trap 'echo got; exit 7' TERM INT; echo ready; while :; do sleep 0.02; done"},
          te, false);
    ASSERT_TRUE(s.waitFor("ready\n")) << s.seen;
    ::kill(s.pid, signo);
    EXPECT_EQ(s.exitCode(), 7) << "signal " << signo;
    EXPECT_TRUE(s.waitFor("got\n")) << s.seen;
    EXPECT_EQ(s.seen, "ready\ngot\n");
  }
}

// The terminal sends Ctrl-C to the whole foreground group, child included:
// tovi survives it and the child sees each Ctrl-C exactly once.
TEST(RunBinary, CtrlCReachesTheChildOnce) {
  toviEnv te;
  started s;
  const std::string child =
      "$| = 1; my $n = 0; $SIG{INT} = sub { $n++; print \"INT $n\\n\" }; print \"ready\\n\";"
      "select(undef, undef, undef, 0.05) while $n < 2;"
      "select(undef, undef, undef, 0.05) for 1 .. 8; print \"count=$n\\n\"; exit 0";
  start(s, {"run", "--", "perl", "-e", child}, te, true);
  ASSERT_TRUE(s.waitFor("ready")) << s.seen;
  ASSERT_EQ(::write(s.out, "\x03", 1), 1);
  ASSERT_TRUE(s.waitFor("INT 1")) << s.seen;
  ASSERT_EQ(::write(s.out, "\x03", 1), 1);
  ASSERT_TRUE(s.waitFor("count=")) << s.seen;
  EXPECT_EQ(s.exitCode(), 0) << s.seen;
  EXPECT_NE(s.seen.find("count=2"), std::string::npos) << s.seen;
}

// A reader that goes away while the child writes: neither process hangs,
// with or without redaction.
TEST(RunBinary, AClosedOutputEndsTheChild) {
  for (bool redact : {false, true}) {
    toviEnv te;
    started s;
    std::vector<std::string> args{"run"};
    if (redact) args.push_back("--redact");
    args.insert(args.end(), {"--", "sh", "-c", "echo ready; exec yes"});
    start(s, args, te, false);
    ASSERT_TRUE(s.waitFor("ready"));
    ::close(s.out);
    s.out = -1;
    const int code = s.exitCode();
    EXPECT_EQ(code, 141) << "redact " << redact;  // the child's own SIGPIPE
  }
}

}  // namespace
}  // namespace tovi::cli
