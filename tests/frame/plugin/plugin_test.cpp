// `tovi plugin`: the embedded tree, written out byte for byte and replacing
// an old one whole.
#include "cli/plugin/plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/embedded.h"
#include "support/harness.h"

namespace tovi::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as stored, so the comparisons below are exact. A path that cannot
// be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry below root: relative path to its bytes ("/" for a directory).
std::map<std::string, std::string> treeOf(const fs::path& root) {
  std::map<std::string, std::string> out;
  // Iterating a missing root throws, so a tree that was never written fails the test and cannot
  // pass as an empty map.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Paths are made relative to the root so that trees in different places compare equal. The map
    // sorts them, which makes the directory's own order irrelevant.
    const std::string rel = fs::relative(e.path(), root).generic_string();
    out[rel] = e.is_directory() ? "/" : slurp(e.path());
  }
  return out;
}

unsigned modeOf(const fs::path& p) {
  // lstat does not follow links, so a symbolic link would report its own mode and not that of its
  // target.
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so
  // a stray special bit fails the test as well.
  return st.st_mode & 07777;
}

// The umask belongs to the whole process, so the destructor restores it even when an ASSERT leaves
// the test early.
struct umaskGuard {
  mode_t old;
  explicit umaskGuard(mode_t m) : old(::umask(m)) {}
  ~umaskGuard() { ::umask(old); }
};

// The plugin as it stands in the source directory, which the embedded copy and the written tree
// are both measured against.
const fs::path kSource = fs::path(TOVI_SOURCE_DIR) / "plugin" / "tovi-paseo";

TEST(PluginTree, HoldsExactlyThePackageEntries) {
  std::vector<std::string> paths;
  // A trailing slash marks directories, so an entry of the right name but the wrong kind does not
  // match.
  for (const auto& e : embedded::kPluginTree) paths.emplace_back(std::string(e.path) + (e.dir ? "/" : ""));
  // Comparing vectors also fixes the order and rules out duplicates. Each directory stands before
  // the files inside it.
  const std::vector<std::string> want = {
      "client/",
      "client/approvals-item.tsx",
      "client/handoff-resume-screen.tsx",
      "index.client.tsx",
      "index.server.ts",
      "package.json",
      "paseo-plugin.json",
      "server/",
      "server/approvals.ts",
      "server/broker-http.ts",
      "server/broker.ts",
      "server/git-remotes.ts",
      "server/handoff-poller.ts",
      "server/host-id.ts",
      "server/session-env.ts",
      "server/sync.ts",
      "shared/",
      "shared/approvals.ts",
      "shared/handoffs.ts",
  };
  EXPECT_EQ(paths, want);
  EXPECT_EQ(slurp(kSource / "paseo-plugin.json"),
            "{\"id\":\"tovi-paseo\",\"requirements\":{\"paseo\":\">=0.12.0\"}}\n");
}

TEST(PluginCommand, WritesTheSourceTreeByteForByteAndPrintsTheSteps) {
  // Under umask 077 a plain create would turn 0755 into 0700 and 0644 into 0600. The mode checks
  // below therefore pass only if the command sets its modes regardless of the umask. This must be
  // in force before the run.
  umaskGuard mask(077);
  harness h;
  // The config directory below is relative, and the expected target shows that it is resolved
  // against this working directory.
  h.cwd = h.home().path();
  h.env["TOVI_CONFIG_DIR"] = "cfg/nested";  // relative and missing
  const auto r = h.run({"plugin"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string target = h.home().path() + "/cfg/nested/paseo-plugin";
  EXPECT_EQ(r.out, "插件已放在 " + target +
                       "\n"
                       "还要做两步（tovi 不会替你改 Paseo 的配置）：\n"
                       "  1. 在 ~/.paseo/config.json 里把 pluginsEnabled 设为 true，然后运行 paseo reload。\n"
                       "     插件是不受沙箱限制的代码，打开之前请确认你同意。\n"
                       "  2. paseo plugin install " +
                       target +
                       "\n"
                       "更新 tovi 之后，重新运行本命令，再运行 paseo plugin reload tovi-paseo。\n");
  EXPECT_EQ(treeOf(target), treeOf(kSource));
  // The missing parent directory is created by the command too and gets the same mode as the
  // target.
  EXPECT_EQ(modeOf(h.home().path() + "/cfg"), 0755u);
  EXPECT_EQ(modeOf(target), 0755u);
  // treeOf compares only names and bytes, so the modes need their own pass over the entries.
  for (const auto& e : embedded::kPluginTree)
    EXPECT_EQ(modeOf(fs::path(target) / std::string(e.path)), e.dir ? 0755u : 0644u) << e.path;
}

TEST(PluginCommand, ReplacesAnOldTreeWholeAndLeavesStrangersAlone) {
  harness h;
  const fs::path cfg = h.env["TOVI_CONFIG_DIR"];
  const fs::path target = cfg / "paseo-plugin";
  fs::create_directories(target / "server");
  // This file is not in the embedded tree, so it must be gone afterwards. Writing the new files
  // over the old directory would leave it behind.
  std::ofstream(target / "server" / "old.ts") << "stale";
  // It has the prefix of a temporary directory but was there before the run, so the command may
  // not clean it up.
  fs::create_directories(cfg / "paseo-plugin.tmp-left-behind");
  std::ofstream(cfg / "paseo-plugin.tmp-left-behind" / "x") << "x";

  // The first round replaces the stale tree, the second a tree that is already current.
  for (int round = 0; round < 2; ++round) {
    const auto r = h.run({"plugin"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(treeOf(target), treeOf(kSource));
  }
  EXPECT_EQ(slurp(cfg / "paseo-plugin.tmp-left-behind" / "x"), "x");
  int temps = 0;
  for (const auto& e : fs::directory_iterator(cfg))
    temps += e.path().filename().string().starts_with("paseo-plugin.tmp-");
  EXPECT_EQ(temps, 1);  // only the stranger's
}

// Everything beside target in its directory, by name.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified. Sorting lets the tests compare whole lists and use fixed
  // positions.
  std::ranges::sort(names);
  return names;
}

TEST(PluginCommand, AFailedMoveInPutsTheOldTreeBack) {
  harness h;
  const fs::path cfg = h.home().path() + "/cfg";
  const fs::path target = cfg / "paseo-plugin";
  fs::create_directories(target / "server");
  std::ofstream(target / "server" / "old.ts") << "stale";
  // The callback receives the name of a step, and an error it returns stands in for a failure
  // there. That error must reach the caller with its message unchanged.
  const auto r = cli::unpackPlugin(target.string(), embedded::kPluginTree, [](std::string_view step) -> outcome {
    if (step == "move-in") return err(plainError("写插件文件失败：rename: injected"));
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "写插件文件失败：rename: injected");
  EXPECT_EQ(slurp(target / "server" / "old.ts"), "stale");
  // The full list shows that neither a temporary directory nor a set-aside old tree remains.
  EXPECT_EQ(namesIn(cfg), std::vector<std::string>{"paseo-plugin"});

  // Without a callback the same call succeeds. It also leaves the current tree at the target,
  // which the race below expects to find set aside.
  ASSERT_TRUE(cli::unpackPlugin(target.string(), embedded::kPluginTree));
  EXPECT_EQ(treeOf(target), treeOf(kSource));
  EXPECT_EQ(namesIn(cfg), std::vector<std::string>{"paseo-plugin"});

  // Another writer takes the place between the two moves: the new tree
  // cannot move in, the old one cannot go back, and the message says where
  // the old one is.
  const auto raced = cli::unpackPlugin(target.string(), embedded::kPluginTree, [&](std::string_view) -> outcome {
    // The subdirectory matters: rename can replace an empty directory but not one with entries, so
    // both moves onto the target fail. Creating it again at a later step does no harm.
    fs::create_directories(target / "theirs");
    return {};
  });
  ASSERT_FALSE(raced);
  const auto names = namesIn(cfg);
  // The size is asserted before names[1] is used. The bare target name sorts before the longer
  // name that begins with it.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].starts_with("paseo-plugin.old-")) << names[1];
  EXPECT_TRUE(raced.error().msg.starts_with("写插件文件失败：rename ")) << raced.error().msg;
  EXPECT_TRUE(raced.error().msg.contains("；旧插件没能放回，还在 " + (cfg / names[1]).string() + "：rename "))
      << raced.error().msg;
  EXPECT_EQ(treeOf(cfg / names[1]), treeOf(kSource));
}

TEST(PluginCommand, RefusesArgumentsAndWritesNothing) {
  struct testCase {
    std::vector<std::string> args;
    std::string message;
  };
  // The first extra argument is the one reported, whether or not it looks like an option. A tab in
  // it is shown as the two characters \t.
  const testCase cases[] = {
      {{"plugin", "install"}, "tovi: plugin 不接受参数 \"install\"\n"},
      {{"plugin", "--force", "x"}, "tovi: plugin 不接受参数 \"--force\"\n"},
      {{"plugin", "a\tb"}, "tovi: plugin 不接受参数 \"a\\tb\"\n"},
  };
  for (const auto& c : cases) {
    harness h;
    const auto r = h.run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(h.env["TOVI_CONFIG_DIR"]) / "paseo-plugin"));
  }
}

TEST(PluginCommand, AFileInTheWayIsAWriteFailure) {
  harness h;
  // A regular file stands where a parent directory is needed, so the target cannot be created.
  // This is exit code 1, while a usage error gives 2.
  h.env["TOVI_CONFIG_DIR"] = h.home().write("plain-file", "not a directory") + "/cfg";
  const auto r = h.run({"plugin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("tovi: 写插件文件失败：")) << r.err;
}

}  // namespace
}  // namespace tovi::testing
