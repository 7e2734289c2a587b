// The frame's own rules: start-up steps, dispatch order and the outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "cli/frame/help.h"
#include "support/harness.h"

namespace tovi {
namespace {

using testing::harness;

struct frameCase {
  std::vector<std::string> args;
  int code;
  std::string err;  // the first line of standard error
  bool usageFollows;
};

TEST(Frame, UsageErrorsAndTheirText) {
  // Commands match by exact case, and --version is not one of them. In "--project --json" the
  // second word is not taken as the value, so the option counts as lacking one.
  const frameCase cases[] = {
      {{}, 2, "tovi: 缺少命令\n", true},
      {{"--version"}, 2, "tovi: 未知命令 \"--version\"\n", true},
      {{"whoamI"}, 2, "tovi: 未知命令 \"whoamI\"\n", true},
      {{"version", "--json"}, 2, "tovi: version 不接受参数\n", true},
      {{"version", "x"}, 2, "tovi: version 不接受参数\n", true},
      {{"whoami", "--project", "p"}, 2, "tovi: 不认识的选项 \"--project\"\n", true},
      {{"whoami", "x"}, 2, "tovi: whoami 不接受参数 \"x\"\n", true},
      {{"env", "--format", "dotenv", "--json"}, 2, "tovi: --format 和 --json 不能一起用\n", true},
      {{"env", "--format=csv"}, 2, "tovi: env 的 --format 只能是 sh 或 dotenv，不是 \"csv\"\n", true},
      {{"list", "--"}, 2, "tovi: 不认识的选项 \"--\"\n", true},
      {{"list", "--project"}, 2, "tovi: 选项 --project 需要一个值\n", true},
      {{"list", "--project", "--json"}, 2, "tovi: 选项 --project 需要一个值\n", true},
      {{"install-skills", "x"}, 2, "tovi: install-skills 不接受参数\n", true},
  };
  for (const auto& c : cases) {
    harness h;
    auto r = h.run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.code, c.code) << label;
    EXPECT_EQ(r.out, "") << label;
    // The comparison covers all of standard error, so nothing may stand between the message and
    // the usage text or after it.
    const std::string want = c.err + (c.usageFollows ? std::string(cli::usageText()) : "");
    EXPECT_EQ(r.err, want) << label;
  }
}

TEST(Frame, VersionAndUsage) {
  harness h;
  auto v = h.run({"version"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, "tovi 2.13.0\n");
  EXPECT_EQ(v.err, "");
  // Arguments after --help are ignored, while version refuses them.
  for (auto args : {std::vector<std::string>{"--help", "anything"}, {"-h"}}) {
    auto u = h.run(args);
    EXPECT_EQ(u.code, 0);
    // Usage that was asked for goes to standard output with code 0; after an error the same text
    // goes to standard error.
    EXPECT_EQ(u.out, cli::usageText());
    EXPECT_EQ(u.err, "");
  }
}

TEST(Frame, NoBrokerIsCodeThree) {
  harness h;
  // Keeps sockets that may exist on the test machine from being found, which would change the
  // result.
  h.realFiles = false;  // neither fixed socket path exists, nor remote.json
  auto r = h.run({"whoami"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err,
            "tovi: 连不上 broker：找不到 broker 的 socket（试过 $TOVI_SOCKET、/run/tovi/tovi.sock、"
            "/var/lib/tovi-sock/host/tovi.sock）；也没有接入远程 broker（没有 " +
                h.env["TOVI_CONFIG_DIR"] + "/remote.json，用 tovi enroll 接入）\n");
}

TEST(Frame, UpdatedMarkerIsRemovedOnlyWhenExactlyOne) {
  // "1 " has a trailing space: the value is compared as it stands, with no trimming.
  for (const std::string value : {"1", "yes", "1 "}) {
    harness h;
    h.env["TOVI_UPDATED"] = value;
    EXPECT_EQ(h.run({"version"}).code, 0);
    // The run works on the harness's own environment map, so a removal can be seen here
    // afterwards.
    EXPECT_EQ(h.env.contains("TOVI_UPDATED"), value != "1") << value;
  }
}

TEST(Frame, PreviousExecutableIsRemoved) {
  testing::tempDir dir;
  const std::string exe = dir.write("bin/tovi", "#!");
  const std::string old = dir.write("bin/tovi.old", "old");
  std::filesystem::create_symlink(exe, dir.file("link"));
  const std::string besideLink = dir.write("link.old", "not ours");
  harness h;
  stringReader in;
  stringWriter out, err;
  cli::app a = h.makeApp(in, out, err);
  // The executable is reported through the symlink. Its resolved path is bin/tovi, so bin/tovi.old
  // goes, while link.old beside the link stays.
  a.executable = [&]() -> result<std::string> { return dir.file("link"); };
  EXPECT_EQ(cli::runMain(a, {"version"}), 0);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(exe));
  EXPECT_TRUE(std::filesystem::exists(besideLink)) << "the name comes from the resolved path";

  // A failure to find the executable is silent.
  a.executable = []() -> result<std::string> { return tovi::err(plainError("unknown")); };
  EXPECT_EQ(cli::runMain(a, {"version"}), 0);
  // The writer has collected both runs, so this covers the removal above as well.
  EXPECT_EQ(err.str(), "");

  // Whatever the command, even one that is refused.
  a.executable = [&]() -> result<std::string> { return dir.file("link"); };
  for (const std::vector<std::string>& args : {std::vector<std::string>{"nonsense"}, {}}) {
    // Written again on each pass, since the pass before has removed it. The empty argument list
    // stands for a call without a command.
    dir.write("bin/tovi.old", "old");
    EXPECT_EQ(cli::runMain(a, args), 2);
    EXPECT_FALSE(std::filesystem::exists(old));
  }
}

TEST(Frame, NothingThrownEscapesTheFrame) {
  struct throwCase {
    std::function<result<std::string>()> getwd;
    std::string err;
  };
  // A standard exception is reported by its own text. A thrown int has none, so a fixed message
  // stands in for it.
  const throwCase cases[] = {
      {[]() -> result<std::string> { throw std::runtime_error("boom"); }, "tovi: boom\n"},
      {[]() -> result<std::string> { throw 42; }, "tovi: unexpected error\n"},
  };
  for (const auto& c : cases) {
    harness h;
    // No socket exists at this path, so no real broker can be involved.
    h.env["TOVI_SOCKET"] = h.home().file("none.sock");
    stringReader in;
    stringWriter out, err;
    cli::app a = h.makeApp(in, out, err);
    a.getwd = c.getwd;
    // Start-up throws too, yet "start-up" is missing from the expected text: that exception is
    // swallowed and the run continues to getwd, whose exception sets the outcome.
    a.executable = []() -> result<std::string> { throw std::runtime_error("start-up"); };
    EXPECT_EQ(cli::runMain(a, {"whoami"}), 1);
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST(Frame, SkillsChildRunsTheNewClientWithInstallSkills) {
  testing::tempDir dir;
  // The script prints its argument count, its first argument and X, writes to both streams and
  // exits with CODE. One output line thus shows both the call and the environment.
  const std::string script = dir.write("tovi-new", "#!/bin/sh\necho \"$# $1 $X\"\necho to-err >&2\nexit \"$CODE\"\n");
  // The file needs the execute bit, or the child could not be started.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  harness h;
  stringReader in;
  stringWriter out, err;
  cli::app a = h.makeApp(in, out, err);
  EXPECT_TRUE(a.skillsChild(script, {"X=given", "CODE=0"}));
  // The count of 1 shows that install-skills is the only argument. Both of the child's streams
  // arrive in the app's own writers.
  EXPECT_EQ(out.str(), "1 install-skills given\n");
  EXPECT_EQ(err.str(), "to-err\n");

  auto failed = a.skillsChild(script, {"CODE=3"});
  ASSERT_FALSE(failed);
  // A nonzero exit comes back as an error value that names the status.
  EXPECT_EQ(failed.error().msg, "exit status 3");
  // A program that cannot be started is also returned as a failure, not thrown.
  EXPECT_FALSE(a.skillsChild(dir.file("missing"), {}));
}

}  // namespace
}  // namespace tovi
