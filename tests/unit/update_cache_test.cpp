// The update cache: where it lives, the interval, what survives a refresh,
// the record of a failure, and the environment of the programs an update
// starts; and that no read of the client's own files waits on a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "cli/knowledge/skills.h"
#include "cli/update/update.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using namespace std::chrono_literals;

TEST(UpdateCache, LocationFollowsThePlatformAndTheFirstVariableSet) {
  struct pathCase {
    std::string platform;
    std::map<std::string, std::string> env;
    std::string want;
  };
  const std::map<std::string, std::string> all = {
      {"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}, {"LOCALAPPDATA", "/l"}, {"USERPROFILE", "/u"}};
  const pathCase cases[] = {
      {"linux-amd64", all, "/x/tovi/update.json"},
      {"linux-amd64", {{"HOME", "/h"}, {"LOCALAPPDATA", "/l"}}, "/h/.cache/tovi/update.json"},
      {"linux-amd64", {{"USERPROFILE", "/u"}, {"XDG_CACHE_HOME", ""}}, "/u/AppData/Local/tovi/update.json"},
      {"windows-amd64", all, "/l/tovi/update.json"},
      {"windows-amd64", {{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/u/AppData/Local/tovi/update.json"},
      {"windows-amd64", {{"HOME", "/h"}}, "/h/.cache/tovi/update.json"},
      {"linux-amd64", {}, ""},
  };
  for (const auto& c : cases) {
    testing::harness h;
    h.env.clear();
    for (const auto& [k, v] : c.env) h.env[k] = v;
    stringReader in;
    stringWriter out, err;
    app a = h.makeApp(in, out, err);
    a.platform = c.platform;
    EXPECT_EQ(cachePath(a), c.want) << c.platform << " " << c.env.size();
  }
}

TEST(UpdateCache, IntervalIsFiveMinutesUnlessAValidNonNegativeDurationIsSet) {
  const std::pair<const char*, std::chrono::nanoseconds> cases[] = {{"", 5min}, {"soon", 5min}, {"-1s", 5min},
                                                                    {"0", 0ns}, {"90s", 90s},   {"1h30m", 90min}};
  for (const auto& [text, want] : cases) {
    testing::harness h;
    h.env["TOVI_UPDATE_INTERVAL"] = text;
    stringReader in;
    stringWriter out, err;
    app a = h.makeApp(in, out, err);
    EXPECT_EQ(updateInterval(a), want) << text;
  }
}

TEST(UpdateCache, AFailureIsRecentWithinTheIntervalAndARefetchDropsTheManifest) {
  testing::harness h;
  h.env["XDG_CACHE_HOME"] = h.home().file("cache");
  stringReader in;
  stringWriter out, err;
  app a = h.makeApp(in, out, err);
  ClientManifest m{"2.14.0", "", {{"linux-amd64", {"tovi-linux-amd64", std::string(64, 'a')}}}};
  updateCache c;
  c.checked = apiwire::timestamp{std::chrono::time_point_cast<std::chrono::nanoseconds>(h.clock), 0};
  c.manifest = m;
  c.manifestRaw = R"({"version":"2.14.0"})";
  c.signature = downloads::manifestSignature{"t1", "ed25519", "c2ln"};
  writeCache(a, c);
  auto [back, read] = readCache(a);
  ASSERT_TRUE(read);
  EXPECT_EQ(back.manifest, m);
  EXPECT_EQ(back.manifestRaw, c.manifestRaw);
  EXPECT_EQ(back.checked, c.checked);

  recordFailure(a, m, "下载的文件校验不通过", true);
  auto [failed, ok] = readCache(a);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(failed.checked);
  EXPECT_FALSE(failed.manifest);
  EXPECT_EQ(failed.manifestRaw, c.manifestRaw) << "the raw bytes and signature stay";
  EXPECT_EQ(failedRecently(a, m), "下载的文件校验不通过");
  ClientManifest other = m;
  other.version = "2.15.0";
  EXPECT_EQ(failedRecently(a, other), std::nullopt);
  h.clock += 5min;
  EXPECT_EQ(failedRecently(a, m), std::nullopt);
  h.clock -= 10min;  // before the failure: not recent either
  EXPECT_EQ(failedRecently(a, m), std::nullopt);

  h.home().write("cache/tovi/update.json", "{not json");
  EXPECT_FALSE(readCache(a).second);
}

// Runs read; should it wait for a writer of the pipe fifo, a writer comes
// and goes after a long while, so that the test fails instead of hanging.
template <class F>
bool readsWithoutWaiting(const std::string& fifo, F read) {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(30s) == std::future_status::ready) return true;
  const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (w >= 0) ::close(w);
  done.get();
  return false;
}

TEST(ClientFiles, APipeInPlaceOfOneIsRefusedNotWaitedOn) {
  testing::harness h;
  h.env["XDG_CACHE_HOME"] = h.home().file("cache");
  const std::string cfg = h.env["TOVI_CONFIG_DIR"];
  std::filesystem::create_directories(h.home().file("cache/tovi"));
  std::filesystem::create_directories(cfg);
  stringReader in;
  stringWriter out, err;
  app a = h.makeApp(in, out, err);
  for (const auto& p : {h.home().file("cache/tovi/update.json"), cfg + "/skills.json", cfg + "/remote.json"})
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
  EXPECT_TRUE(readsWithoutWaiting(h.home().file("cache/tovi/update.json"), [&] { EXPECT_FALSE(readCache(a).second); }));
  EXPECT_TRUE(readsWithoutWaiting(cfg + "/skills.json", [&] { EXPECT_FALSE(skillsStamped(cfg)); }));
  EXPECT_TRUE(readsWithoutWaiting(cfg + "/remote.json", [&] { EXPECT_EQ(remoteBrokerOrigin(cfg), ""); }));
}

TEST(UpdateEnvironment, AVariableIsReplacedNotAddedTwice) {
  const std::vector<std::string> env = {"A=1", "TOVI_UPDATED=0", "TOVI_UPDATEDX=2", "TOVI_UPDATED=", "B=2"};
  EXPECT_EQ(withVariable(env, "TOVI_UPDATED", "1"),
            (std::vector<std::string>{"A=1", "TOVI_UPDATEDX=2", "B=2", "TOVI_UPDATED=1"}));
  EXPECT_EQ(withVariable({}, "TOVI_NO_UPDATE", "1"), (std::vector<std::string>{"TOVI_NO_UPDATE=1"}));
}

}  // namespace
}  // namespace tovi::cli
