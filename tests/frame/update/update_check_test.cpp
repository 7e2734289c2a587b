// The update check before ordinary commands, through the whole frame: a
// signed release installs itself beside the executable, a refused or broken
// one never does, and the command runs either way above the minimum.
#include <gtest/gtest.h>

#include <fstream>

#include "base/format.h"
#include "cli/update/update.h"
#include "platform/files.h"
#include "support/release.h"

namespace tovi::cli {
namespace {

using testing::release;
using testing::reply;
using testing::signingKey;
using testing::updateBench;

// Runs commands on an updateBench, whose executable holds "old build" and whose version is 2.13.0,
// while its broker serves a manifest, a signature and a release file. A test publishes a release
// or spoils one part of it, runs whoami, and then looks at the messages, the number of requests
// for each path, the executable and the files around it. Cache, clock, executable and broker last
// as long as the bench, so a second run depends on what the first one recorded, and request counts
// add up. Hooks passed to run() adjust the app before it starts.
constexpr std::string_view kManifest = "/v1/client/manifest";

TEST(UpdateCheck, ASignedNewerReleaseReplacesTheExecutableAndTheCommandRuns) {
  updateBench t;
  const release r;
  t.publish(r);
  auto got = t.run({"whoami"});
  EXPECT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(t.requestsTo("/v1/whoami"), 1u);
  EXPECT_EQ(t.exeContent(), r.bytes);
  // The mask picks out the owner's execute bit alone. Without it the installed file could not be
  // started next time.
  EXPECT_EQ(std::filesystem::status(t.exe).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
  EXPECT_TRUE(std::filesystem::exists(t.exe + ".old"));
  EXPECT_EQ(t.leftovers(), std::vector<std::string>{}) << "no download file or lock is left";
  // An attempt is put on record as unfinished before its download starts, so a successful install
  // has to clear that entry again.
  EXPECT_EQ(t.cacheText().find("failed_version"), std::string::npos) << t.cacheText();

  // The next start (of the new version) removes the previous executable.
  auto next = t.run({"whoami"}, [](app& a) { a.version = "2.14.0"; });
  EXPECT_EQ(next.code, 0);
  // The hook reports 2.14.0, the version just installed, because the bench's app would otherwise
  // still call itself 2.13.0.
  EXPECT_FALSE(std::filesystem::exists(t.exe + ".old"));
}

TEST(UpdateCheck, RefusedOrBrokenReleasesNeverInstall) {
  // The table's lambdas hold references to this release, so it must outlive them; those that alter
  // it work on a copy.
  const release r;
  // setUp prepares the broker or the environment of a new bench. err is the whole expected
  // message, or empty for the broken connection, whose text varies.
  struct refusal {
    const char* what;
    std::function<void(updateBench&)> setUp;
    std::string err;
  };
  const refusal cases[] = {
      {"tampered manifest",
       [&r](updateBench& t) {
         t.publish(r);
         const std::string signedText = t.manifestOf(r);
         release evil = r;
         evil.bytes = "#!/bin/sh\necho evil\n";
         // publish() has already put the file in place. This replaces the manifest with one for
         // other bytes, while the signature still belongs to the first text.
         t.serve(t.manifestOf(evil), t.key.signatureBody(signedText));
       },
       "tovi: 版本清单签名校验失败：downloads: invalid manifest signature，已跳过自动更新\n"},
      {"signature of another key",
       [&r](updateBench& t) {
         t.publish(r);
         // The id t1 is known to the client, since the message complains of the signature and not
         // of the id. A newly built key with that id does not match the trusted one.
         t.serve(t.manifestOf(r), signingKey("t1").signatureBody(t.manifestOf(r)));
       },
       "tovi: 版本清单签名校验失败：downloads: invalid manifest signature，已跳过自动更新\n"},
      {"key id not trusted",
       [&r](updateBench& t) {
         t.publish(r);
         // Here the lookup of the key id fails, which gives a different message from a signature
         // that does not match.
         t.serve(t.manifestOf(r), signingKey("other").signatureBody(t.manifestOf(r)));
       },
       "tovi: 版本清单签名校验失败：downloads: unknown manifest signing key_id: \"other\"，已跳过自动更新\n"},
      {"no trusted key",
       [&r](updateBench& t) {
         t.publish(r);
         // With no key configured the update is refused; a missing key list does not mean that
         // signatures are optional.
         t.h.env.erase("TOVI_SIGN_PUBKEYS");
       },
       "tovi: 版本清单签名校验失败：未配置发布签名公钥，已跳过自动更新\n"},
      {"no signature on the broker",
       [&r](updateBench& t) {
         t.publish(r);
         // The broker's own 404 text ends up in the warning, as the expected message shows.
         t.b.on("GET", "/v1/client/manifest.sig", reply::error(404, "not_found", "没有签名"));
       },
       "tovi: 版本清单签名校验失败：没有签名，已跳过自动更新\n"},
      {"wrong digest",
       [&r](updateBench& t) {
         release wrong = r;
         // The manifest is signed correctly but names the digest of other content, so the mismatch
         // appears once the file has been downloaded.
         wrong.sha256 = testing::sha256Hex("something else");
         t.publish(wrong);
       },
       "tovi: 自动更新失败：下载的文件校验不通过，继续使用当前版本 2.13.0\n"},
      {"download cut short",
       [&r](updateBench& t) {
         t.publish(r);
         t.b.on("GET", "/v1/client/files/tovi-linux-amd64", reply::json(r.bytes).closeAfter(5));
       },
       ""},
      {"file missing on the broker",
       [&r](updateBench& t) {
         t.publish(r);
         t.b.on("GET", "/v1/client/files/tovi-linux-amd64", reply::error(404, "not_found", "没有这个文件"));
       },
       "tovi: 自动更新失败：没有这个文件，继续使用当前版本 2.13.0\n"},
  };
  for (const auto& c : cases) {
    // A new bench for each case: a failure recorded by one would make the next skip the version
    // silently.
    updateBench t;
    c.setUp(t);
    auto got = t.run({"whoami"});
    EXPECT_EQ(got.code, 0) << c.what << ": " << got.err;
    // The message for a broken connection goes on with details in brackets, so its start is
    // compared instead of the whole.
    if (c.err.empty())
      EXPECT_TRUE(got.err.starts_with("tovi: 自动更新失败：连不上 broker（")) << c.what << ": " << got.err;
    else
      EXPECT_EQ(got.err, c.err) << c.what;
    EXPECT_EQ(t.requestsTo("/v1/whoami"), 1u) << c.what;
    EXPECT_EQ(t.exeContent(), "old build") << c.what;
    // The previous executable is not moved aside either, so a failed attempt leaves the directory
    // as it was.
    EXPECT_FALSE(std::filesystem::exists(t.exe + ".old")) << c.what;
    EXPECT_EQ(t.leftovers(), std::vector<std::string>{}) << c.what;
  }
}

// The automatic limits are 60 s in all and 15 s without data; a short idle
// limit stands in for the second here.
TEST(UpdateCheck, AStalledDownloadIsAbandonedAndRecordedAsUnfinishedFirst) {
  updateBench t;
  const release r;
  t.publish(r);
  t.b.on("GET", "/v1/client/files/tovi-linux-amd64", reply::json(r.bytes).stallAfter(3));
  stringReader in;
  stringWriter out, errs;
  app a = t.h.makeApp(in, out, errs);
  // Points the install at the bench's file; the test calls latest and installWithMode directly and
  // does not go through run().
  a.executable = [&t]() -> result<std::string> { return t.exe; };
  auto m = latest(a, true);
  // m is a result that holds an optional, so both layers are tested before **m is used below.
  ASSERT_TRUE(m && *m);
  // While the download runs, the attempt is already on record.
  t.b.on("GET", "/v1/client/files/tovi-linux-amd64", [&t, &r](const testing::recordedRequest&) {
    // Checked inside the handler, while the client waits for its reply. Writing the entry this
    // early means that a process which dies during the download still leaves a reason behind.
    EXPECT_NE(t.cacheText().find(R"("failed_reason":"上次自动更新未完成")"), std::string::npos) << t.cacheText();
    return reply::json(r.bytes).stallAfter(3);
  });
  // The limits are 20 s in all and 150 ms without data. The reply stalls after its first bytes, so
  // the shorter one ends the attempt.
  auto got = installWithMode(a, **m, installMode{true, std::chrono::seconds(20), std::chrono::milliseconds(150)});
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.exe, t.exe);
  // A stalled download is reported like a broker that cannot be reached, with code 3 and the
  // socket path in the message.
  EXPECT_EQ(got.error->why.code, 3);
  EXPECT_TRUE(got.error->why.msg.starts_with(format("连不上 broker（%s）：", t.b.socketPath()))) << got.error->why.msg;
  EXPECT_EQ(t.exeContent(), "old build");
  EXPECT_EQ(t.leftovers(), std::vector<std::string>{});
}

TEST(UpdateCheck, AFailedVersionIsSkippedForTheIntervalAndADigestMismatchRefetches) {
  updateBench t;
  release wrong;
  wrong.sha256 = testing::sha256Hex("something else");
  t.publish(wrong);
  auto first = t.run({"whoami"});
  ASSERT_NE(first.err, "");
  // After a digest mismatch the cached manifest is dropped but the failed version is kept. The
  // next run therefore asks for the manifest again, yet does not download the same version.
  EXPECT_NE(t.cacheText().find(R"("manifest":null)"), std::string::npos) << t.cacheText();
  EXPECT_NE(t.cacheText().find(R"("failed_version":"2.14.0")"), std::string::npos) << t.cacheText();

  // The manifest is asked for again, the version skipped silently.
  auto second = t.run({"whoami"});
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(t.requestsTo(kManifest), 2u);
  EXPECT_EQ(t.requestsTo("/v1/client/files/tovi-linux-amd64"), 1u);

  // Once the interval has passed it is tried again.
  t.h.clock += std::chrono::minutes(6);
  // This release has the same version, 2.14.0, but a correct digest. It is the elapsed time, moved
  // on by the clock and not by waiting, that allows another attempt.
  t.publish(release{});
  auto later = t.run({"whoami"});
  EXPECT_EQ(later.err, "");
  EXPECT_EQ(t.exeContent(), release{}.bytes);
}

TEST(UpdateCheck, NoCheckForTheseRuns) {
  // version has a default, so a row names it just where the running version itself rules out the
  // check.
  struct skipCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string version = "2.13.0";
  };
  // The rows cover runs without a command, version and help, a wrong use of update, the two
  // variables set to "1", and versions that are not plain releases, such as dev and 2.13.0-rc1.
  const skipCase cases[] = {
      {{}, {}},
      {{"version"}, {}},
      {{"update", "x"}, {}},
      {{"-h"}, {}},
      {{"--help"}, {}},
      {{"whoami"}, {{"TOVI_NO_UPDATE", "1"}}},
      {{"whoami"}, {{"TOVI_UPDATED", "1"}}},
      {{"whoami"}, {}, "dev"},
      {{"whoami"}, {}, "2.13.0-rc1"},
  };
  for (const auto& c : cases) {
    updateBench t;
    t.publish(release{});
    for (const auto& [k, v] : c.env) t.h.env[k] = v;
    (void)t.run(c.args, [&c](app& a) {
      a.version = c.version;
      // TOVI_UPDATED=1 is what a new executable receives when the old one starts it. Skipping the
      // check there keeps an update from leading to another one.
      a.updated = a.getenv("TOVI_UPDATED") == "1";
    });
    EXPECT_EQ(t.requestsTo(kManifest), 0u) << (c.args.empty() ? "(none)" : c.args[0]) << " " << c.version;
    EXPECT_EQ(t.exeContent(), "old build");
  }
  updateBench t;  // any other value of TOVI_NO_UPDATE checks
  t.publish(release{});
  t.h.env["TOVI_NO_UPDATE"] = "yes";
  (void)t.run({"whoami"});
  EXPECT_EQ(t.requestsTo(kManifest), 1u);
}

// The first run compares the message, the second counts requests: a 500 is asked for again, unlike
// the 404 in the next test.
TEST(UpdateCheck, AFailedManifestRequestIsShownOnlyWithDebug) {
  for (const bool debug : {false, true}) {
    updateBench t;
    t.b.on("GET", "/v1/client/manifest", reply::error(500, "internal", "坏了"));
    if (debug) t.h.env["TOVI_DEBUG"] = "1";
    auto got = t.run({"whoami"});
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.err, debug ? "tovi: 检查更新失败：坏了\n" : "");
    EXPECT_EQ(t.requestsTo("/v1/whoami"), 1u);
    (void)t.run({"whoami"});
    EXPECT_EQ(t.requestsTo(kManifest), 2u) << "a failed request is not cached";
  }
}

// The manifest requests add up over the whole test: 1 after the cached 404, 2 after the interval
// of zero, still 2 under one hour, and 3 once the clock has gone back.
TEST(UpdateCheck, AFreshCacheAnswersWithoutARequest) {
  updateBench t;
  t.b.on("GET", "/v1/client/manifest", reply::error(404, "not_found", ""));
  (void)t.run({"whoami"});
  (void)t.run({"whoami"});
  EXPECT_EQ(t.requestsTo(kManifest), 1u) << "the not-found answer is cached";
  EXPECT_EQ(t.cacheText().find("manifest_raw"), std::string::npos) << t.cacheText();

  release same;
  // The same version as the running one, so nothing is installed and the counts depend on the
  // cache alone.
  same.version = "2.13.0";
  t.publish(same);
  // Needed to get past the cached 404, which would otherwise answer in place of the manifest just
  // published.
  t.h.env["TOVI_UPDATE_INTERVAL"] = "0";
  (void)t.run({"whoami"});
  EXPECT_EQ(t.requestsTo(kManifest), 2u) << "an interval of zero always asks";
  t.h.env["TOVI_UPDATE_INTERVAL"] = "1h";
  (void)t.run({"whoami"});
  (void)t.run({"whoami"});
  EXPECT_EQ(t.requestsTo(kManifest), 2u) << "a verified manifest is cached";

  // The cache entry now lies one minute in the future. Treating it as fresh could keep an old
  // answer alive long after a clock correction.
  t.h.clock -= std::chrono::minutes(1);  // the clock was set back: stale
  (void)t.run({"whoami"});
  EXPECT_EQ(t.requestsTo(kManifest), 3u);
}

// A manifest served as a file usually ends with a line feed, or starts
// with white space: the signature covers those bytes too.
TEST(UpdateCheck, AManifestWithWhiteSpaceAroundItIsCachedAsItCame) {
  // Equal to the running version, so each run stops after the check and no install disturbs the
  // counts.
  release same;
  same.version = "2.13.0";
  for (const std::string& pad : {std::string("\n"), std::string("\r\n"), std::string(" \t")}) {
    updateBench t;
    const std::string body = pad + t.manifestOf(same) + pad;
    // The signature is made over the padded text. A cache that trimmed or rewrote it would no
    // longer verify, and the later runs would fetch again.
    t.serve(body, t.key.signatureBody(body));
    t.h.env["TOVI_UPDATE_INTERVAL"] = "1h";
    for (int i = 0; i < 3; ++i) {
      auto got = t.run({"whoami"});
      EXPECT_EQ(got.code, 0) << got.err;
      EXPECT_EQ(got.err, "");
    }
    // Three runs make one request: the first fetches and the other two verify what was stored.
    EXPECT_EQ(t.requestsTo(kManifest), 1u) << "the cache answers within the interval";
    EXPECT_EQ(t.requestsTo("/v1/client/manifest.sig"), 1u);
  }
}

// Edits the cached manifest but leaves its signature alone. 2.13.9 is newer than the running
// 2.13.0, so a cache believed without verification would offer an update.
TEST(UpdateCheck, ACacheThatNoLongerVerifiesIsFetchedAgain) {
  updateBench t;
  release same;
  same.version = "2.13.0";
  t.publish(same);
  t.h.env["TOVI_UPDATE_INTERVAL"] = "1h";
  (void)t.run({"whoami"});
  std::string text = t.cacheText();
  const auto at = text.find(R"("manifest_raw":{"version":"2.13.0")");
  // replace() throws on npos, so a changed cache layout should stop the test here with the text
  // shown.
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, std::string(R"("manifest_raw":{"version":"2.13.0")").size(),
               R"("manifest_raw":{"version":"2.13.9")");
  t.h.home().write("cache/tovi/update.json", text);
  (void)t.run({"whoami"});
  EXPECT_EQ(t.requestsTo(kManifest), 2u);
  EXPECT_EQ(t.exeContent(), "old build");
}

// A cache whose signature verified once is not verified again while it is
// the same file; any change to the file, even one that keeps its size and
// modification time, or other trusted keys, make the check verify again.
TEST(UpdateCheck, AVerifiedCacheIsTrustedOnlyWhileItIsTheSameFileAndKeys) {
  // change alters either the cache file or the trusted keys, the two things on which an earlier
  // verification rests.
  const struct {
    const char* what;
    std::function<void(updateBench&)> change;
  } rows[] = {
      {"same size, modification time put back",
       [](updateBench& t) {
         const std::string path = t.h.home().file("cache/tovi/update.json");
         const auto when = std::filesystem::last_write_time(path);
         std::string text = t.cacheText();
         const auto at = text.find(R"("manifest_raw":{"version":"2.13.0")");
         ASSERT_NE(at, std::string::npos) << text;
         // The text up to the opening quote of the version takes 27 characters, offsets 0 to 26,
         // and "2.13." takes 27 to 31, so offset 32 is the last digit. One character replaces one,
         // which keeps the size.
         text.replace(at + 32, 1, "9");  // 2.13.0 becomes 2.13.9
         // Opening for both reading and writing does not truncate or replace the file: the new
         // text goes over the old in place, and it remains the same file.
         std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << text;
         // Has to come after the write, which sets a new modification time.
         std::filesystem::last_write_time(path, when);
       }},
      {"another trusted key", [](updateBench& t) { t.h.env["TOVI_SIGN_PUBKEYS"] = signingKey("t1").listEntry(); }},
  };
  for (const auto& row : rows) {
    updateBench t;
    release same;
    same.version = "2.13.0";
    t.publish(same);
    t.h.env["TOVI_UPDATE_INTERVAL"] = "1h";
    (void)t.run({"whoami"});
    (void)t.run({"whoami"});
    // The first run fetches and the second is answered from the cache, so a verified cache is in
    // place before the change.
    ASSERT_EQ(t.requestsTo(kManifest), 1u) << row.what;
    row.change(t);
    auto got = t.run({"whoami"});
    // The message is not compared: in the key row the manifest fetched again is still signed with
    // the old key, which is no longer trusted. The command runs all the same.
    EXPECT_EQ(got.code, 0) << row.what << ": " << got.err;
    EXPECT_EQ(t.requestsTo(kManifest), 2u) << row.what << ": the cache no longer answers";
  }
}

TEST(UpdateCheck, NothingForAManifestWithoutAUsableFileEvenBelowTheMinimum) {
  // Each release has a valid signature but no file this client could use, so none of them may lead
  // to a download.
  struct manifestCase {
    const char* what;
    release r;
  };
  release otherPlatform;
  otherPlatform.platform = "windows-amd64";
  // The minimum is above the running 2.13.0, yet the command still runs because there is nothing
  // to install for this platform.
  otherPlatform.minSupported = "2.14.0";
  release upper;
  // 64 hexadecimal digits, refused for their upper case; the next release has lower-case digits
  // but one too few.
  upper.sha256 = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  release short63;
  short63.sha256 = std::string(63, 'a');
  const manifestCase cases[] = {
      {"other platform", otherPlatform}, {"upper-case digest", upper}, {"63 digits", short63}};
  for (const auto& c : cases) {
    updateBench t;
    t.publish(c.r);
    t.h.env["TOVI_DEBUG"] = "1";
    auto got = t.run({"whoami"});
    EXPECT_EQ(got.code, 0) << c.what;
    EXPECT_EQ(t.requestsTo("/v1/whoami"), 1u) << c.what;
    EXPECT_EQ(t.requestsTo("/v1/client/files/tovi-linux-amd64"), 0u) << c.what;
    // The line appears when the manifest has an entry for this platform that cannot be used. A
    // manifest for another platform alone stays silent even with TOVI_DEBUG.
    const std::string debugLine = c.r.platform == "linux-amd64" ? "tovi: 版本清单没有可用的 linux-amd64 文件\n" : "";
    EXPECT_EQ(got.err, debugLine) << c.what;
  }
}

TEST(UpdateCheck, BelowTheMinimumTheNewExecutableRunsTheCommand) {
  updateBench t;
  release r;
  r.minSupported = "2.14.0";
  // The new release reports what it got: its arguments, its input and how
  // often TOVI_UPDATED reached it.
  r.bytes =
      "#!/bin/sh\n"
      "echo \"args:$*\"\n"
      "echo \"updated:$(env | grep -c '^TOVI_UPDATED=') $TOVI_UPDATED\"\n"
      "read line; echo \"in:$line\"\n"
      "echo oops >&2\n"
      "exit 7\n";
  t.publish(r);
  t.h.env["TOVI_UPDATED"] = "0";  // inherited, not "1": the check runs
  t.h.stdinData = "hello\n";
  auto got = t.run({"whoami", "--json"});
  // The new executable's exit status, output and error text become those of the whole run.
  EXPECT_EQ(got.code, 7);
  // The count of 1 shows that the inherited TOVI_UPDATED=0 was replaced; an added second entry
  // would count as 2.
  EXPECT_EQ(got.out, "args:whoami --json\nupdated:1 1\nin:hello\n");
  EXPECT_EQ(got.err, "oops\n");
  EXPECT_EQ(t.requestsTo("/v1/whoami"), 0u) << "the old code does not run the command";
}

// Above the minimum a failed update leaves the command running; below it the same failure ends the
// run with code 1.
TEST(UpdateCheck, BelowTheMinimumAFailedInstallEndsTheRun) {
  updateBench t;
  release r;
  r.minSupported = "2.14.0";
  r.sha256 = testing::sha256Hex("other");
  t.publish(r);
  auto got = t.run({"whoami"});
  EXPECT_EQ(got.code, 1);
  EXPECT_EQ(got.err, "tovi: 当前版本 2.13.0 低于 broker 要求的最低版本 2.14.0，自动更新失败：下载的文件校验不通过\n");
  EXPECT_EQ(t.requestsTo("/v1/whoami"), 0u);

  // Within the interval the recorded reason ends it without a download.
  auto again = t.run({"whoami"});
  EXPECT_EQ(again.code, 1);
  // The reason comes from the cache, so the message is the same as after the real attempt, while
  // the download count stays at 1.
  EXPECT_EQ(again.err, got.err);
  EXPECT_EQ(t.requestsTo("/v1/client/files/tovi-linux-amd64"), 1u);

  // A release that cannot be started.
  updateBench u;
  release broken;
  broken.minSupported = "2.14.0";
  // The digest and signature fit these bytes, so the install succeeds and it is the start that
  // fails.
  broken.bytes = "not a program";
  u.publish(broken);
  auto failed = u.run({"whoami"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_TRUE(failed.err.starts_with("tovi: 已将 tovi 更新到 2.14.0，但无法自动启动新版本（")) << failed.err;
  // The text in the brackets is the reason for the failed start, so the parts before and after it
  // are compared.
  EXPECT_TRUE(failed.err.ends_with("）；当前版本 2.13.0 低于 broker 要求的最低版本 2.14.0，请重新运行命令\n"))
      << failed.err;
}

TEST(UpdateCheck, AHeldUpdateLockLetsTheCommandRunSilently) {
  updateBench t;
  t.publish(release{});
  // The lock is a file beside the executable, and its presence alone means that another process is
  // updating.
  t.bin.write(".tovi-update.lock", "1\n");
  auto got = t.run({"whoami"});
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(t.exeContent(), "old build");
  // A process that does not hold the lock must leave it in place, or it would let a third one in.
  EXPECT_EQ(t.leftovers(), std::vector<std::string>{".tovi-update.lock"});
  EXPECT_EQ(t.cacheText().find("failed_version"), std::string::npos) << "a busy lock is not a failure";

  release below;
  below.minSupported = "2.14.0";
  t.publish(below);
  // Without this the manifest cached by the first run would answer, and the new minimum would go
  // unseen.
  t.h.env["TOVI_UPDATE_INTERVAL"] = "0";
  auto stopped = t.run({"whoami"});
  EXPECT_EQ(stopped.code, 1);
  EXPECT_EQ(stopped.err,
            "tovi: 当前版本 2.13.0 低于 broker 要求的最低版本 2.14.0，自动更新失败：另一个 tovi 正在更新\n");

  // A lock left by a process that died more than 600 seconds ago is taken over.
  const auto lock = t.bin.file(".tovi-update.lock");
  // The age is taken from the file's modification time; 601 seconds puts it just past the limit of
  // 600.
  std::filesystem::last_write_time(lock, std::filesystem::last_write_time(lock) - std::chrono::seconds(601));
  t.publish(release{});
  auto taken = t.run({"whoami"});
  EXPECT_EQ(taken.code, 0) << taken.err;
  EXPECT_EQ(taken.err, "");
  EXPECT_EQ(t.exeContent(), release{}.bytes);
  EXPECT_EQ(t.leftovers(), std::vector<std::string>{});
}

// Download files of a process that died are removed by the next holder of
// the lock; names that are not ours stay.
TEST(UpdateCheck, TheNextInstallRemovesDownloadFilesLeftBehind) {
  updateBench t;
  t.publish(release{});
  // Twelve hexadecimal digits after the prefix make this a download file; "notes" does not have
  // that form, so the second file has to survive.
  t.bin.write(".tovi-update-0123456789ab", "half a download");
  t.bin.write(".tovi-update-notes", "the user's");
  auto got = t.run({"whoami"});
  EXPECT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(t.exeContent(), release{}.bytes);
  EXPECT_EQ(t.leftovers(), std::vector<std::string>{".tovi-update-notes"});
}

// Several processes started with the old release: one installs, and one
// that reaches the lock afterwards finds the path holding another
// executable than its own. It installs nothing again.
TEST(UpdateCheck, AReleaseInstalledMeanwhileIsNotInstalledAgain) {
  updateBench t;
  t.publish(release{});
  const std::string installed = "#!/bin/sh\necho installed by another\n";
  testing::tempDir elsewhere;
  const std::string ours = elsewhere.write("tovi", "old build");
  auto meanwhile = [&ours](app& a) {
    // Reports the file the process was started from. It holds the same "old build" text but is
    // another file than the one at the bench's path, so the identity differs.
    a.runningImage = [&ours]() -> std::optional<platform::fileID> { return platform::fileIDOf(ours).value(); };
  };
  // Plays the part of the process that was faster: the path now holds a release this run did not
  // install.
  t.bin.write("tovi", installed);
  auto got = t.run({"whoami"}, meanwhile);
  EXPECT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(t.requestsTo("/v1/client/files/tovi-linux-amd64"), 0u);
  EXPECT_EQ(t.exeContent(), installed);
  // Nothing was replaced by this run, so there is no previous executable to keep.
  EXPECT_FALSE(std::filesystem::exists(t.exe + ".old"));
  EXPECT_EQ(t.leftovers(), std::vector<std::string>{});

  // Below the minimum the executable now in place runs the command.
  release below;
  below.minSupported = "2.14.0";
  t.publish(below);
  t.h.env["TOVI_UPDATE_INTERVAL"] = "0";
  auto restarted = t.run({"whoami"}, meanwhile);
  EXPECT_EQ(restarted.code, 0) << restarted.err;
  // The output comes from the script at the path, so the command was handed to the executable
  // found there without a download.
  EXPECT_EQ(restarted.out, "installed by another\n");
  EXPECT_EQ(t.requestsTo("/v1/client/files/tovi-linux-amd64"), 0u);
}

TEST(UpdateCheck, TheExecutableBehindALinkIsReplacedAtItsTarget) {
  updateBench t;
  const release r;
  t.publish(r);
  // The link lives in a directory of its own, so a .old file beside the link can be told from one
  // beside the target.
  testing::tempDir links;
  const std::string link = links.file("tovi");
  std::filesystem::create_symlink(t.exe, link);
  auto got = t.run({"whoami"}, [&link](app& a) { a.executable = [link]() -> result<std::string> { return link; }; });
  EXPECT_EQ(got.code, 0) << got.err;
  // Renaming the new file over the link would have turned it into a regular file and left the real
  // executable old.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(t.exeContent(), r.bytes);
  EXPECT_TRUE(std::filesystem::exists(t.exe + ".old"));
  EXPECT_FALSE(std::filesystem::exists(link + ".old"));
}

}  // namespace
}  // namespace tovi::cli
