// whoami through the whole frame over the test broker, in-process and as
// the real executable, and the executable's own start-up paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/format.h"
#include "cli/frame/help.h"
#include "support/binary.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::reply;

// The leading blanks, the missing spaces and the spelling 1.50 are deliberate input. The output
// must lay the reply out afresh while keeping its key order and number text; going through a
// double would print 1.5.
constexpr std::string_view kWhoamiBody = "  {\"name\":\"ann\",\"roles\":[\"dev\",\"ops\"],\"n\":1.50}\n";
constexpr std::string_view kWhoamiIndented =
    "{\n  \"name\": \"ann\",\n  \"roles\": [\n    \"dev\",\n    \"ops\"\n  ],\n  \"n\": 1.50\n}\n";

TEST(WhoamiFrame, JSONIsReindentedFromTheBrokersReply) {
  broker b;
  b.on("GET", "/v1/whoami", reply::json(std::string(kWhoamiBody)));
  testing::harness h;
  b.pointAt(h);
  auto r = h.run({"whoami", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kWhoamiIndented);
  EXPECT_EQ(r.err, "");
  const auto reqs = b.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/v1/whoami");
  // With no --project given, no project header is sent.
  EXPECT_FALSE(reqs[0].hasHeader("X-Tovi-Project"));
}

TEST(WhoamiFrame, BrokerRefusalBecomesTheExitCode) {
  broker b;
  // The error has an empty message, so the text expected on stderr is tovi's own wording for the
  // frozen state, and 423 maps to exit code 4.
  b.on("GET", "/v1/whoami", reply::error(423, "frozen", ""));
  testing::harness h;
  b.pointAt(h);
  auto r = h.run({"whoami"});
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.err, "tovi: broker 已冻结，暂不下发凭证\n");
  EXPECT_EQ(r.out, "");
}

TEST(WhoamiFrame, ABodyThatIsNotJSONFailsWithCodeOne) {
  broker b;
  b.on("GET", "/v1/whoami", reply::json("not json"));
  testing::harness h;
  b.pointAt(h);
  auto r = h.run({"whoami", "--json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("tovi: broker 返回的内容无法解析：")) << r.err;
  // An empty stdout means the body is checked before any part of it is printed.
  EXPECT_EQ(r.out, "");
}

// ---- the real executable ------------------------------------------------------

testing::binaryRun binaryIn(const testing::tempDir& home, std::vector<std::string> args) {
  testing::binaryRun run;
  run.args = std::move(args);
  // HOME and the configuration lie in the test's temporary directory. TOVI_SOCKET is not set here:
  // a test that needs a broker adds it to the returned value.
  run.env = {{"HOME", home.path()},
             {"TOVI_CONFIG_DIR", home.file("cfg")},
             {"TOVI_NO_UPDATE", "1"},
             {"TOVI_NO_SKILL_UPDATE", "1"},
             {"TOVI_EGRESS_TRACE_URL", "http://127.0.0.1:9/"},
             {"PATH", "/usr/bin:/bin"}};
  return run;
}

TEST(Binary, NoCommandIsAUsageError) {
  testing::tempDir home;
  auto r = testing::runBinary(binaryIn(home, {}));
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  // The usage text goes to stderr after the message, leaving stdout empty for a caller that
  // captures it.
  EXPECT_EQ(r.err, "tovi: 缺少命令\n" + std::string(usageText()));
}

TEST(Binary, VersionPrintsTheClientVersion) {
  testing::tempDir home;
  auto r = testing::runBinary(binaryIn(home, {"version"}));
  EXPECT_EQ(r.code, 0) << r.err;
  // The version is spelled out here, in the header check of WhoamiOverTheSocket and in the doctor
  // tests, so a version change has to touch them all.
  EXPECT_EQ(r.out, "tovi 2.13.0\n");
  EXPECT_EQ(r.err, "");
}

TEST(Binary, WhoamiOverTheSocket) {
  broker b;
  b.on("GET", "/v1/whoami", reply::json(std::string(kWhoamiBody)));
  testing::tempDir home;
  auto run = binaryIn(home, {"whoami", "--json"});
  run.env["TOVI_SOCKET"] = b.socketPath();
  // The working directory is fixed because the request reports it in X-Tovi-Cwd, which is compared
  // below.
  run.cwd = home.path();
  auto r = testing::runBinary(run);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kWhoamiIndented);
  const auto reqs = b.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1/whoami");
  EXPECT_EQ(reqs[0].header("X-Tovi-Cwd"), home.path());
  EXPECT_EQ(reqs[0].header("X-Tovi-Client-Version"), "2.13.0");
}

TEST(Binary, UnreachableSocketIsCodeThree) {
  testing::tempDir home;
  auto run = binaryIn(home, {"whoami"});
  // The directory is fresh and nothing creates this file, so connect fails with ENOENT, the error
  // that the message spells out.
  const std::string path = home.file("none.sock");
  run.env["TOVI_SOCKET"] = path;
  auto r = testing::runBinary(run);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, format("tovi: 连不上 broker（%s）：dial unix %s: connect: no such file or directory\n", path, path));
}

// A reader that has gone away ends the output quietly, with the code a shell
// gives a command that a closed pipe stopped; SIGPIPE itself stays set aside.
TEST(Binary, ClosedStandardOutputEndsQuietly) {
  testing::tempDir home;
  int pipeFds[2];
  // The read end is closed before the spawn. A copy inherited by the child would count as a
  // reader, and its write would succeed instead of failing with EPIPE.
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  const std::string errPath = home.file("err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawn takes arrays of char*, so the words live in mutable strings. The pointers in argv
  // and envp stay valid only while these strings are neither changed nor destroyed.
  std::string exe = testing::binaryPath(), word = "version", noUpdate = "TOVI_NO_UPDATE=1",
              noSkills = "TOVI_NO_SKILL_UPDATE=1", homeVar = "HOME=" + home.path();
  char* argv[] = {exe.data(), word.data(), nullptr};
  char* envp[] = {noUpdate.data(), noSkills.data(), homeVar.data(), nullptr};
  // SIGPIPE starts at its default: tovi itself must set it aside.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  // The set takes effect only together with the POSIX_SPAWN_SETSIGDEF flag below. An ignored
  // signal stays ignored across exec, so without this the child could inherit the setting from the
  // test process.
  posix_spawnattr_setsigdefault(&attr, &pipeOnly);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &fa, &attr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The code 141 is 128 + 13, the number a shell shows for SIGPIPE, but it must come from a normal
  // exit. A child killed by the signal has no exit status and fails here.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 141);
  std::ostringstream err;
  // Inserting the buffer of an empty file sets failbit on err; str() still returns the empty text
  // compared below.
  err << std::ifstream(errPath).rdbuf();
  EXPECT_EQ(err.str(), "");
}

// The usual pipeline: head takes its line and goes; tovi stops without a word.
TEST(Binary, ListIntoHeadPrintsOneLineAndNothingElse) {
  broker b;
  std::string rows;
  for (int i = 0; i < 4000; ++i)  // far more than a pipe holds
    rows += format(R"(%s{"name":"cred%d","env":["VAR_%d"],"notes":"some notes","source":"base"})", i ? "," : "", i, i);
  // Rows after the first bring their own leading comma, so the joined text is a valid array.
  b.on("GET", "/v1/credentials", reply::json(R"({"project":"p1","credentials":[)" + rows + "]}"));
  testing::tempDir home;
  // With bash -c, the word after the script becomes $0, so the path of the executable needs no
  // quoting inside the script. PIPESTATUS is a bash feature, hence the explicit program below.
  auto run = binaryIn(home, {"-c", "\"$0\" list | head -1; echo \"exit ${PIPESTATUS[0]}\"", testing::binaryPath()});
  run.program = "/bin/bash";
  run.env["TOVI_SOCKET"] = b.socketPath();
  auto r = testing::runBinary(run);
  // This is the code of the final echo. What tovi returned is visible only in the printed "exit
  // 141", since a pipeline's own status is that of head.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "当前项目：p1\nexit 141\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tovi::cli
