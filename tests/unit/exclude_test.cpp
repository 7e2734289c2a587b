#include "knowledge/exclude.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "knowledge/digest.h"
#include "platform/private_files.h"
#include "platform/rooted.h"
#include "support/harness.h"

namespace tovi::knowledge {
namespace {

namespace fs = std::filesystem;
using testing::tempDir;

const std::string kBegin = "# tovi sync: begin\n";
const std::string kEnd = "# tovi sync: end\n";

// The block with the wildcard lines and these entry lines, in byte order.
std::string blk(std::set<std::string> lines) {
  lines.insert({"/.agents/skills/.tovi-*", "/.claude/skills/.tovi-*"});
  std::string out = kBegin;
  for (const auto& l : lines) out += l + "\n";
  return out + kEnd;
}

platform::lockWaiter noWait() {
  return {[] { return platform::wallClock::now(); }, [](std::chrono::milliseconds) { return true; }};
}

fsResult<void> update(const tempDir& git, const tempDir& wt, const std::map<std::string, std::set<std::string>>& e) {
  return updateExclude(noWait(), *platform::openDirectory(git.path()), *platform::openDirectory(wt.path()), e);
}

TEST(ExcludeBlock, MergedAndReplacedInPlace) {
  const std::string block = blk({"/.claude/skills/a/"});
  struct row {
    const char* what;
    std::optional<std::string> before;
    std::string after;
  };
  const row rows[] = {
      {"no file", std::nullopt, block},
      {"a line without a line feed", "*.o", "*.o\n" + block},
      {"block in the middle", "x\n" + kBegin + "/.claude/skills/old/\nuser\n" + kEnd + "y\r\n",
       "x\n" + blk({"/.claude/skills/a/", "/.claude/skills/old/"}) + "y\r\n"},
      {"a later block dissolves, its user lines stay",
       kBegin + kEnd + "z\n" + kBegin + "mine\n/.agents/skills/b/\n" + kEnd,
       blk({"/.agents/skills/b/", "/.claude/skills/a/"}) + "z\nmine\n"},
      {"carriage returns on markers", "# tovi sync: begin\r\n# tovi sync: end\r\n", block},
      {"an unclosed begin is a user line", "# tovi sync: begin\nq\n", "# tovi sync: begin\nq\n" + block},
      {"capital letters are no entry", kBegin + "/.claude/skills/Big/\n" + kEnd + "/.claude/skills/Big/\n",
       block + "/.claude/skills/Big/\n"},
  };
  for (const auto& r : rows) {
    tempDir git, wt;
    if (r.before) git.write("info/exclude", *r.before);
    ASSERT_TRUE(update(git, wt, {{".claude/skills", {"a"}}})) << r.what;
    EXPECT_EQ(*platform::readFile(git.file("info/exclude")), r.after) << r.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(git.path()), fs::directory_iterator()), 1) << "no lock left";
  }
}

TEST(ExcludeBlock, WrittenOnlyWhenItChangesAndNeverForTheProjectsOwnDirectory) {
  tempDir git, wt;
  wt.write(".claude/skills/own/SKILL.md", "");
  git.write("info/exclude", kBegin + "/.claude/skills/own/\n" + kEnd);
  ASSERT_TRUE(update(git, wt, {{".claude/skills", {"own", "a"}}}));
  const std::string want = blk({"/.claude/skills/a/"});
  EXPECT_EQ(*platform::readFile(git.file("info/exclude")), want);
  struct stat first {}, second {};
  ::stat(git.file("info/exclude").c_str(), &first);
  ASSERT_TRUE(update(git, wt, {{".claude/skills", {"a"}}}));
  ::stat(git.file("info/exclude").c_str(), &second);
  EXPECT_EQ(first.st_ino, second.st_ino) << "the same text is not written again";
  fs::remove_all(wt.file(".claude/skills/own"));
  ASSERT_TRUE(update(git, wt, {}));
  EXPECT_EQ(*platform::readFile(git.file("info/exclude")), want) << "a dropped line is not restored";
}

TEST(ExcludeBlock, RefusedFiles) {
  tempDir git, wt;
  git.write("info/exclude", std::string(1048577, '#'));
  auto big = update(git, wt, {});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text, "info/exclude 超过 1048576 字节，tovi 不读取它");
  tempDir git2;
  fs::create_directory(git2.file("info"));
  fs::create_symlink("/etc/hostname", git2.file("info/exclude"));
  auto link = update(git2, wt, {});
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().text, "info/exclude 不是普通文件，tovi 不读取它");
  EXPECT_TRUE(fs::is_symlink(git2.file("info/exclude")));
}

}  // namespace
}  // namespace tovi::knowledge
