// tovi update through the whole frame: its answer for every outcome, the
// skill refresh after an install, and the host updater when the system
// installation cannot be replaced from here.
#include <gtest/gtest.h>

#include "base/format.h"
#include "cli/frame/help.h"
#include "support/enrolment.h"
#include "support/readonly.h"
#include "support/release.h"

namespace tovi::cli {
namespace {

using testing::release;
using testing::reply;
using testing::runResult;
using testing::signingKey;
using testing::updateBench;

// Runs `tovi update`, and in the last test the check that other commands make at start-up, against
// a test broker, then compares exit code, output, the executable's bytes and the requests made. A
// bench holds the executable, its cache and its broker; a release has to be published on it before
// the command runs. The expected texts show 2.13.0 running and 2.14.0 as the default release. When
// the directory is read-only, a second broker object plays the host updater. Messages are compared
// in full, so rewording one in the client means changing it here too.
constexpr std::string_view kManifest = "/v1/client/manifest";

TEST(UpdateCommand, InstallsANewerReleaseEvenOneThatFailedRecently) {
  updateBench t;
  release wrong;
  // The digest belongs to other bytes than the ones served, so the download fails its check and
  // the version is noted as failed.
  wrong.sha256 = testing::sha256Hex("other");
  t.publish(wrong);
  (void)t.run({"whoami"});  // the start-up check records the failure
  // Without this entry in the cache the last expectation of the test would hold trivially.
  ASSERT_NE(t.cacheText().find("failed_version"), std::string::npos);

  // Same version as the failed release, with a matching digest: the recorded failure applies to
  // exactly what is offered now, and update must still install it.
  const release r;
  t.publish(r);
  t.h.env["TOVI_NO_UPDATE"] = "1";  // not for update
  auto got = t.run({"update"});
  EXPECT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, "已更新 2.13.0 → 2.14.0\n");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(t.exeContent(), r.bytes);
  EXPECT_EQ(t.leftovers(), std::vector<std::string>{});
  EXPECT_EQ(t.cacheText().find("failed_version"), std::string::npos) << "a successful install clears the failure";
}

TEST(UpdateCommand, AnswersForEveryOutcome) {
  struct outcomeCase {
    // Labels failures, but also selects behaviour: the loop compares it with "development build"
    // to decide which case runs as version "dev".
    const char* what;
    std::function<void(updateBench&)> setUp;
    std::vector<std::string> args;
    // 0 when the client is already current, 4 for a frozen broker, 1 for the other failures. The
    // usage error, 2, is checked after the table.
    int code;
    std::string out;
    std::string err;
  };
  release same;
  same.version = "2.13.0";
  release older;
  // Lower than 2.13.0 although its last part is higher. The answer names the running version and
  // nothing is downgraded.
  older.version = "2.12.9";
  release noFile;
  noFile.platform = "windows-amd64";
  release badDigest;
  badDigest.sha256 = testing::sha256Hex("other");
  release badVersion;
  badVersion.version = "v2.14.0";
  const outcomeCase cases[] = {
      {"already current", [&](updateBench& t) { t.publish(same); }, {"update"}, 0, "已是最新 2.13.0\n", ""},
      {"older offered", [&](updateBench& t) { t.publish(older); }, {"update"}, 0, "已是最新 2.13.0\n", ""},
      {"nothing published",
       [](updateBench& t) { t.b.on("GET", "/v1/client/manifest", reply::error(404, "not_found", "")); },
       {"update"},
       1,
       "",
       "tovi: broker 还没有发布 tovi 客户端\n"},
      {"unparsable version",
       [&](updateBench& t) { t.publish(badVersion); },
       {"update"},
       1,
       "",
       "tovi: broker 发布的版本号无法解析：\"v2.14.0\"\n"},
      {"no file for this platform",
       [&](updateBench& t) { t.publish(noFile); },
       {"update"},
       1,
       "",
       "tovi: broker 的版本清单没有适用于 linux-amd64 的文件\n"},
      {"wrong digest",
       [&](updateBench& t) { t.publish(badDigest); },
       {"update"},
       1,
       "",
       "tovi: 更新失败：下载的文件校验不通过\n"},
      {"refused signature",
       [](updateBench& t) {
         // Publishes normally, then serves the same manifest with a signature made under key id
         // "x". The error quotes that id, so the manifest is refused over its key before any file
         // is installed.
         t.publish(release{});
         t.serve(t.manifestOf(release{}), signingKey("x").signatureBody(t.manifestOf(release{})));
       },
       {"update"},
       1,
       "",
       "tovi: 版本清单签名校验失败：downloads: unknown manifest signing key_id: \"x\"\n"},
      {"frozen broker",
       [](updateBench& t) { t.b.on("GET", "/v1/client/manifest", reply::error(423, "frozen", "")); },
       {"update"},
       4,
       "",
       "tovi: broker 已冻结，暂不下发凭证\n"},
      {"another install running",
       [](updateBench& t) {
         t.publish(release{});
         // Puts the lock file beside the executable before the command starts, as a running
         // install would. Update then reports the other install and leaves the executable alone.
         t.bin.write(".tovi-update.lock", "1\n");
       },
       {"update"},
       1,
       "",
       "tovi: 另一个 tovi 正在更新，请稍后再试\n"},
      {"development build",
       [](updateBench& t) { t.publish(release{}); },
       {"update"},
       1,
       "",
       "tovi: 开发版不支持 tovi update\n"},
  };
  for (const auto& c : cases) {
    // A new bench for each case keeps routes, cache and the lock file of one case out of the next.
    updateBench t;
    c.setUp(t);
    const bool dev = std::string_view(c.what) == "development build";
    auto got = t.run(c.args, [dev](app& a) {
      if (dev) a.version = "dev";
    });
    EXPECT_EQ(got.code, c.code) << c.what << ": " << got.err;
    EXPECT_EQ(got.out, c.out) << c.what;
    EXPECT_EQ(got.err, c.err) << c.what;
    // Holds for the two cases that exit with 0 as well: being current must not rewrite the file.
    EXPECT_EQ(t.exeContent(), "old build") << c.what;
    if (dev) {
      // A development build is turned away before anything is asked of the broker.
      EXPECT_EQ(t.b.requests().size(), 0u);
    }
  }

  updateBench t;
  auto args = t.run({"update", "now"});
  EXPECT_EQ(args.code, 2);
  EXPECT_EQ(args.err, "tovi: update 不接受参数\n" + std::string(usageText()));
  auto help = t.run({"update", "--help"});
  EXPECT_EQ(help.out, "用法：tovi update\n\n立即检查并更新 tovi 客户端二进制（验签后原子替换）。\n");
}

TEST(UpdateCommand, AsksTheBrokerEvenWithAFreshCache) {
  updateBench t;
  release same;
  same.version = "2.13.0";
  t.publish(same);
  // The interval makes the answer fetched by whoami count as fresh for an hour. Update must ignore
  // that: one request from whoami plus one from update gives 2, where using the cache would give
  // 1.
  t.h.env["TOVI_UPDATE_INTERVAL"] = "1h";
  (void)t.run({"whoami"});
  (void)t.run({"update"});
  EXPECT_EQ(t.requestsTo(kManifest), 2u);
  EXPECT_EQ(t.requestsTo("/v1/client/manifest.sig"), 2u);
}

// The new executable refreshes the skill on an employee machine, with one
// TOVI_NO_UPDATE entry set to "1"; over the local socket it is not run.
TEST(UpdateCommand, ANewReleaseInstallsTheSkillsOnAnEmployeeMachineOnly) {
  testing::enrolledMachine m;
  updateBench t;  // its executable, key and cache
  const release r;
  // Kept in one string because the signature has to cover the very bytes that are served.
  const std::string manifest = t.manifestOf(r);
  // The enrolled machine talks to its own broker, so the three routes are set up on it by hand
  // instead of publishing on the bench.
  m.b.on("GET", "/v1/client/manifest", reply::json(manifest));
  m.b.on("GET", "/v1/client/manifest.sig", reply::json(t.key.signatureBody(manifest)));
  m.b.on("GET", "/v1/client/files/tovi-linux-amd64", reply::json(r.bytes));
  m.h.env["TOVI_SIGN_PUBKEYS"] = t.key.listEntry();
  m.h.env["XDG_CACHE_HOME"] = m.h.home().file("cache");
  // Starts as "0" so that the child's environment must have the entry replaced. Appending
  // "TOVI_NO_UPDATE=1" would leave two entries, which the prefix count below would catch.
  m.h.env["TOVI_NO_UPDATE"] = "0";

  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  auto skills = [&runs](app& a) {
    // Records the call and runs nothing. It returns an error to show that a failed skill refresh
    // only adds a warning: the update still exits with 0 and reports the new version.
    a.skillsChild = [&runs](const std::string& exe, const std::vector<std::string>& env) -> outcome {
      runs.emplace_back(exe, env);
      return err(plainError("exit status 3"));
    };
  };
  stringReader in;
  stringWriter out, errs;
  app a = m.h.makeApp(in, out, errs);
  a.executable = [&t]() -> result<std::string> { return t.exe; };
  skills(a);
  EXPECT_EQ(runMain(a, {"update"}), 0) << errs.str();
  EXPECT_EQ(out.str(), "已更新 2.13.0 → 2.14.0\n");
  EXPECT_EQ(errs.str(), "tovi: 新版本没能安装技能文件：exit status 3\n");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, t.exe);
  EXPECT_EQ(std::count(runs[0].second.begin(), runs[0].second.end(), "TOVI_NO_UPDATE=1"), 1);
  EXPECT_EQ(std::count_if(runs[0].second.begin(), runs[0].second.end(),
                          [](const std::string& e) { return e.starts_with("TOVI_NO_UPDATE="); }),
            1);

  // Same hook on a bench that is not enrolled. The list is cleared first, so an entry found
  // afterwards could only come from this run.
  updateBench local;
  local.publish(release{});
  runs.clear();
  auto got = local.run({"update"}, skills);
  EXPECT_EQ(got.code, 0) << got.err;
  EXPECT_TRUE(runs.empty());
}

// The executable's directory cannot be written: the advice, or the host
// updater for the system installation on Linux.
TEST(UpdateCommand, WithoutWriteAccessItAdvisesOrAsksTheHostUpdater) {
  testing::broker updater;  // the host updater's trigger socket
  struct permissionCase {
    const char* what;
    bool system;
    // False points the client at a socket path that does not exist, which must give the same
    // advice as having no updater.
    bool socket;
    std::string platform;
    reply answer;
    int code;
    // {exe} in the error text stands for the executable's path, which differs for each bench and
    // is filled in by the loop.
    std::string out;
    std::string err;
  };
  auto json = [](const char* body, int status = 200) { return reply::json(body, status); };
  // The body's status decides before the HTTP status does: "busy" is recognised even with 500,
  // while an unknown status "?" is a failure even with 200. If the updater leaves out the
  // versions, the message falls back to the running 2.13.0 and the published 2.14.0.
  const permissionCase cases[] = {
      {"elsewhere", false, true, "linux-amd64", json("{}"), 1, "",
       "tovi: 无权限替换 {exe}，请用 sudo 运行：sudo {exe} update\n"},
      {"system, no updater", true, false, "linux-amd64", json("{}"), 1, "",
       "tovi: 无权限替换 {exe}，请在宿主机上运行：sudo {exe} update\n"},
      {"busy, whatever the status", true, true, "linux-amd64", json(R"({"status":"busy"})", 500), 1, "",
       "tovi: tovi-updater 正在更新中，请稍后再试\n"},
      {"updated", true, true, "linux-amd64", json(R"({"status":"updated","from":"2.13.0","to":"2.15.0"})"), 0,
       "已通过 tovi-updater 更新 2.13.0 → 2.15.0\n", ""},
      {"updated, versions left out", true, true, "linux-amd64", json(R"({"status":"updated"})"), 0,
       "已通过 tovi-updater 更新 2.13.0 → 2.14.0\n", ""},
      {"up to date", true, true, "linux-amd64", json(R"({"status":"up_to_date","version":"2.14.0"})"), 0,
       "已是最新 2.14.0\n", ""},
      {"rate limited", true, true, "linux-amd64", json(R"({"status":"rate_limited","retry_after_seconds":42})", 429), 1,
       "", "tovi: tovi-updater 触发过于频繁，请 42 秒后再试\n"},
      {"failed", true, true, "linux-amd64", json(R"({"status":"error","message":"磁盘满了"})", 500), 1, "",
       "tovi: 通过 tovi-updater 更新失败：磁盘满了；也可在宿主机上运行：sudo {exe} update\n"},
      {"failed without a reason", true, true, "linux-amd64", json(R"({"status":"?"})"), 1, "",
       "tovi: 通过 tovi-updater 更新失败：未知错误；也可在宿主机上运行：sudo {exe} update\n"},
      {"not JSON", true, true, "linux-amd64", json("oops", 500), 1, "",
       "tovi: 无权限替换 {exe}，通过 tovi-updater 触发更新失败（无法解析 tovi-updater 响应（HTTP "
       "500）），请在宿主机上运行：sudo {exe} update\n"},
      {"no trigger on another platform", true, true, "freebsd-amd64", json(R"({"status":"updated"})"), 1, "",
       "tovi: 无权限替换 {exe}，请在宿主机上运行：sudo {exe} update\n"},
  };
  for (const auto& c : cases) {
    updateBench t;
    release r;
    // The release must match the case's platform, or the freebsd case would end at the missing
    // file and never reach the permission advice.
    r.platform = c.platform;
    t.publish(r);
    updater.on("POST", "/trigger", c.answer);
    // The updater is shared by all cases and its request log keeps growing, so a trigger shows
    // only as a difference.
    const std::size_t triggersBefore = updater.requests().size();
    auto got = testing::withReadOnlyDir(t.bin.path(), [&] {
      return t.run({"update"}, [&](app& a) {
        a.platform = c.platform;
        if (c.system) a.systemInstall = t.exe;
        a.updaterSocket = c.socket ? updater.socketPath() : t.h.home().file("no-such.sock");
      });
    });
    // An empty result means the directory could not be made read-only. The skip leaves the whole
    // test, not just this case.
    if (!got) GTEST_SKIP() << "no way to make a directory read-only here";
    EXPECT_EQ(got->code, c.code) << c.what << ": " << got->err;
    EXPECT_EQ(got->out, c.out) << c.what;
    std::string want = c.err;
    // Replaces the five characters of {exe} until none is left. The search restarts at the
    // beginning each time, so it ends only because the path itself does not contain {exe}.
    for (std::size_t at; (at = want.find("{exe}")) != std::string::npos;) want.replace(at, 5, t.exe);
    EXPECT_EQ(got->err, want) << c.what;
    EXPECT_EQ(t.exeContent(), "old build") << c.what;
    EXPECT_EQ(t.leftovers(), std::vector<std::string>{}) << c.what;
    const bool triggered = updater.requests().size() > triggersBefore;
    // All three conditions are needed: on freebsd the socket works and the installation is the
    // system one, yet no trigger may be sent.
    EXPECT_EQ(triggered, c.system && c.socket && c.platform.starts_with("linux-")) << c.what;
    if (triggered) {
      const auto req = updater.requests().back();
      EXPECT_EQ(req.method + " " + req.target, "POST /trigger");
      EXPECT_EQ(req.body, "");
      EXPECT_FALSE(req.hasHeader("X-Tovi-Client-Version")) << c.what;
      // The working directory is sent to the broker with work requests, but must not reach the
      // host updater.
      EXPECT_FALSE(req.hasHeader("X-Tovi-Cwd")) << c.what;
    }
  }
}

TEST(UpdateCheck, WithoutWriteAccessTheCheckHintsAboveTheMinimumAndStopsBelowIt) {
  for (const bool below : {false, true}) {
    updateBench t;
    release r;
    // Raises the minimum above the running 2.13.0, which turns the hint into an error.
    if (below) r.minSupported = "2.14.0";
    t.publish(r);
    auto got = testing::withReadOnlyDir(t.bin.path(), [&] { return t.run({"whoami"}); });
    if (!got) GTEST_SKIP() << "no way to make a directory read-only here";
    const std::string hint =
        format("有新版本 2.14.0（当前 2.13.0），当前位置无权限自动更新。请运行：sudo %s update", t.exe);
    if (below) {
      EXPECT_EQ(got->code, 1);
      EXPECT_EQ(got->err, "tovi: 当前版本 2.13.0 低于 broker 要求的最低版本 2.14.0，" + hint + "\n");
      // Below the minimum the command stops before its own request; above it, the hint is printed
      // and whoami still goes out once.
      EXPECT_EQ(t.requestsTo("/v1/whoami"), 0u);
    } else {
      EXPECT_EQ(got->code, 0) << got->err;
      EXPECT_EQ(got->err, "tovi: " + hint + "\n");
      EXPECT_EQ(t.requestsTo("/v1/whoami"), 1u);
    }
    EXPECT_EQ(t.exeContent(), "old build");
    EXPECT_EQ(t.cacheText().find("failed_version"), std::string::npos) << "no permission is not recorded";
  }
}

}  // namespace
}  // namespace tovi::cli
