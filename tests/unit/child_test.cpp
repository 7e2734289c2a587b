#include "platform/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "support/harness.h"

namespace tovi::platform {
namespace {

const std::string kPath = "/usr/local/bin:/usr/bin:/bin";

childCommand shell(std::string script, std::vector<std::string> env = {}) {
  return {"sh", {"-c", std::move(script)}, std::move(env)};
}

struct ran {
  std::expected<int, childError> code;
  std::string out, err;
};

ran runShell(const childCommand& cmd, std::string input = {}) {
  stringReader in(std::move(input));
  stringWriter out, err;
  auto code = runChild(cmd, kPath, in, out, err);
  return {code, out.str(), err.str()};
}

// Calls a function on the first write, then collects like a stringWriter.
class hookWriter final : public writer {
 public:
  explicit hookWriter(std::function<void()> onFirst) : onFirst_(std::move(onFirst)) {}
  outcome write(std::string_view data) override {
    if (onFirst_) std::exchange(onFirst_, nullptr)();
    return inner_.write(data);
  }
  std::string str() const { return inner_.str(); }

 private:
  std::function<void()> onFirst_;
  stringWriter inner_;
};

TEST(RunChild, ExitCodesAndStreams) {
  struct exitCase {
    std::string script;
    int code;
  };
  const exitCase cases[] = {{"exit 0", 0},          {"exit 3", 3},          {"exit 2", 2},
                            {"kill -TERM $$", 143}, {"kill -KILL $$", 137}, {"exit 255", 255}};
  for (const auto& c : cases) {
    auto r = runShell(shell(c.script));
    ASSERT_TRUE(r.code) << c.script << ": " << r.code.error().text;
    EXPECT_EQ(*r.code, c.code) << c.script;
  }
  auto r = runShell(shell("read line; echo \"out:$line:$V\"; echo err >&2", {"V=value"}), "input\n");
  ASSERT_TRUE(r.code);
  EXPECT_EQ(r.out, "out:input:value\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(RunChild, StartFailures) {
  const childCommand refused[] = {
      {"no-such-program-here", {}, {}},
      {"/nonexistent/prog", {}, {}},
      {"sh", {"-c", std::string("echo a\0b", 8)}, {}},
      {"sh", {"-c", "true"}, {std::string("K=sec\0ret", 9)}},
  };
  for (const auto& cmd : refused) {
    auto r = runShell(cmd);
    ASSERT_FALSE(r.code) << cmd.program;
    EXPECT_FALSE(r.code.error().started);
    EXPECT_EQ(r.code.error().text.find("sec"), std::string::npos) << "a value must not reach a message";
  }
  EXPECT_EQ(runShell(refused[0]).code.error().text, "在 $PATH 里找不到可执行文件 \"no-such-program-here\"");
  EXPECT_EQ(runShell(refused[3]).code.error().text, "环境变量 \"K\" 含有 NUL 字节，不能传给子进程");
}

TEST(FindProgram, OnlyAbsoluteDirectories) {
  testing::tempDir dir;
  const std::string prog = dir.write("bin/tool", "#!/bin/sh\n");
  ::chmod(prog.c_str(), 0755);
  dir.write("bin/plain", "not executable");
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_FALSE(findProgram("tool", "bin:.:"));  // relative entries are never searched
  EXPECT_EQ(findProgram("tool", "bin:" + dir.file("bin")).value(), prog);
  EXPECT_FALSE(findProgram("plain", dir.file("bin")));
  EXPECT_EQ(findProgram("./bin/tool", "").value(), "./bin/tool");
  std::filesystem::current_path(cwd);
}

// Nothing of ours beyond the three standard streams is open in the child,
// and SIGPIPE is at its default there even though we ignore it.
TEST(RunChild, CleanDescriptorsAndSignals) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  auto old = std::signal(SIGPIPE, SIG_IGN);
  auto r = runShell({"sh", {"-c", "ls /proc/$$/fd; grep SigIgn /proc/$$/status"}, {}});
  std::signal(SIGPIPE, old);
  ::close(leaked);
  ASSERT_TRUE(r.code);
  EXPECT_EQ(r.out.substr(0, r.out.find("Sig")), "0\n1\n2\n");
  const auto mask = std::stoull(r.out.substr(r.out.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
}

// A parent that ignores SIGCHLD would have the child reaped behind our back.
TEST(RunChild, ExitCodeSurvivesAnIgnoredSIGCHLD) {
  auto old = std::signal(SIGCHLD, SIG_IGN);
  auto r = runShell(shell("exit 5"));
  std::signal(SIGCHLD, old);
  ASSERT_TRUE(r.code) << r.code.error().text;
  EXPECT_EQ(*r.code, 5);
}

// SIGTERM and SIGINT sent to us while the child runs go to the child and do
// not end this process.
TEST(RunChild, ForwardsSignals) {
  for (int signo : {SIGTERM, SIGINT}) {
    stringReader in;
    hookWriter out([signo] { ::kill(::getpid(), signo); });
    stringWriter err;
    auto code = runChild(shell("trap 'echo got; exit 7' TERM INT; echo ready; while :; do sleep 0.01; done"), kPath, in,
                         out, err);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 7);
    EXPECT_EQ(out.str(), "ready\ngot\n");
  }
}

// A destination that fails closes the pipe: the child is not left blocked,
// and its success becomes a failed wait carrying the write error.
TEST(RunChild, WriteErrorClosesThePipe) {
  stringReader in;
  stringWriter out, err;
  out.fail("write /dev/stdout: broken pipe");
  auto code = runChild(shell("trap '' PIPE; head -c 1000000 /dev/zero; exit 0"), kPath, in, out, err);
  ASSERT_FALSE(code);
  EXPECT_TRUE(code.error().started);
  EXPECT_EQ(code.error().text, "write /dev/stdout: broken pipe");
  // More than the pipe holds, so the child is still writing when the pipe closes.
  auto killed = runChild(shell("exec head -c 20000000 /dev/zero"), kPath, in, out, err);
  ASSERT_TRUE(killed);
  EXPECT_EQ(*killed, 141);  // the child's own SIGPIPE
}

}  // namespace
}  // namespace tovi::platform
