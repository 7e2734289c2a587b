/*
 * Runs the update of a repository's info/exclude on temporary directories and compares the whole
 * resulting text. One directory stands for the git directory and others for work trees; each
 * update merges the names it is given with earlier entries that a tree still holds, then puts them
 * in one marked block. The helpers build the expected block and make the call, so most tests only
 * prepare files, update and compare.
 */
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
  // The set sorts by bytes and drops duplicates, so callers may pass the entry lines in any order.
  // Both wildcard lines belong to every block, even one written for an update without names.
  lines.insert({"/.agents/skills/.tovi-*", "/.claude/skills/.tovi-*"});
  std::string out = kBegin;
  for (const auto& l : lines) out += l + "\n";
  return out + kEnd;
}

// A lock waiter that reads the real clock but returns from its sleep at once, so no test spends
// time sleeping for a lock.
platform::lockWaiter noWait() {
  return {[] { return platform::wallClock::now(); }, [](std::chrono::milliseconds) { return true; }};
}

// The map goes from a skills directory, relative to the work tree, to the names placed in it. Both
// directory handles are temporaries that stay open until the call returns.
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
  // The managed copies that keep the earlier entries below.
  const std::vector<std::string> present = {".claude/skills/old", ".agents/skills/b"};
  // Each update names only "a"; "old" and "b" survive because their managed copies exist in the
  // tree. In the row with two blocks, the merged block takes the place of the first, and the
  // second leaves only its line "mine" behind, after "z". User lines keep their own line ends, so
  // "y\r\n" stays as it is.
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
    // New directories for each row, so that no exclude file or lock carries over to the next.
    tempDir git, wt;
    for (const auto& p : present) wt.write(p + "/.tovi-managed", "{}");
    if (r.before) git.write("info/exclude", *r.before);
    ASSERT_TRUE(update(git, wt, {{".claude/skills", {"a"}}})) << r.what;
    EXPECT_EQ(*platform::readFile(git.file("info/exclude")), r.after) << r.what;
    // The info directory must be the only entry left in the git directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(git.path()), fs::directory_iterator()), 1) << "no lock left";
  }
}

TEST(ExcludeBlock, WrittenOnlyWhenItChangesAndNeverForTheProjectsOwnDirectory) {
  tempDir git, wt;
  // This directory has no .tovi-managed file, so it belongs to the project. Its name must stay out
  // of the block although the update asks for it, and its earlier line goes too.
  wt.write(".claude/skills/own/SKILL.md", "");
  wt.write(".claude/skills/a/.tovi-managed", "{}");
  git.write("info/exclude", kBegin + "/.claude/skills/own/\n" + kEnd);
  ASSERT_TRUE(update(git, wt, {{".claude/skills", {"own", "a"}}}));
  const std::string want = blk({"/.claude/skills/a/"});
  EXPECT_EQ(*platform::readFile(git.file("info/exclude")), want);
  struct stat first{}, second{};
  ::stat(git.file("info/exclude").c_str(), &first);
  ASSERT_TRUE(update(git, wt, {{".claude/skills", {"a"}}}));
  ::stat(git.file("info/exclude").c_str(), &second);
  // Replacing the file with a new one would normally change its inode number, so an equal number
  // shows that the file was left in place.
  EXPECT_EQ(first.st_ino, second.st_ino) << "the same text is not written again";
  fs::remove_all(wt.file(".claude/skills/own"));
  // An update without names still keeps "a", whose managed copy is in the tree. With "own" deleted
  // nothing marks it as the project's any more, yet its line must not come back.
  ASSERT_TRUE(update(git, wt, {}));
  EXPECT_EQ(*platform::readFile(git.file("info/exclude")), want) << "a dropped line is not restored";
}

// Entries of earlier blocks stay only while a tree of the repository still
// holds them, so the block never outgrows what the trees hold.
TEST(ExcludeBlock, EntriesNoTreeHoldsAreDropped) {
  // Of the earlier entries, "kept" stays for its marker here and "elsewhere" for its marker in the
  // other tree. "gone" exists nowhere, and "own" and "foreign" have no marker, so they go. "file"
  // stays although it is not a directory, and "a" is listed because the update names it.
  tempDir git, wt, other;
  wt.write(".claude/skills/kept/.tovi-managed", "{}");
  wt.write(".claude/skills/file", "not a directory");
  wt.write(".claude/skills/own/SKILL.md", "the project's own");
  other.write(".agents/skills/elsewhere/.tovi-managed", "{}");
  other.write(".agents/skills/foreign/SKILL.md", "not managed there");
  std::string before = kBegin;
  for (const char* n : {"gone", "kept", "file", "own"}) before += "/.claude/skills/" + std::string(n) + "/\n";
  for (const char* n : {"elsewhere", "foreign"}) before += "/.agents/skills/" + std::string(n) + "/\n";
  git.write("info/exclude", before + kEnd);
  // These handles must stay open during the call, which looks through the other trees by way of
  // them.
  std::vector<platform::fileHandle> others;
  others.push_back(*platform::openDirectory(other.path()));
  ASSERT_TRUE(updateExclude(noWait(), *platform::openDirectory(git.path()), *platform::openDirectory(wt.path()),
                            {{".claude/skills", {"a"}}}, others));
  EXPECT_EQ(
      *platform::readFile(git.file("info/exclude")),
      blk({"/.claude/skills/a/", "/.claude/skills/kept/", "/.claude/skills/file/", "/.agents/skills/elsewhere/"}));

  // Run after run with new names: the block holds the names of the last.
  tempDir repo, tree;
  // Nothing is ever created in this tree, so the names of one run have no copy to keep them in the
  // next. Each block therefore holds six entries and the two wildcard lines, however many runs
  // came before.
  for (int run = 0; run < 40; ++run) {
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) names.insert("n" + std::to_string(run) + "-" + std::to_string(i));
    ASSERT_TRUE(update(repo, tree, {{".claude/skills", names}, {".agents/skills", names}}));
    std::set<std::string> lines;
    for (const auto& n : names) lines.insert({"/.claude/skills/" + n + "/", "/.agents/skills/" + n + "/"});
    ASSERT_EQ(*platform::readFile(repo.file("info/exclude")), blk(lines)) << run;
  }
}

TEST(ExcludeBlock, RefusedFiles) {
  tempDir git, wt;
  // One byte more than the limit of 1048576, the smallest size that is refused.
  git.write("info/exclude", std::string(1048577, '#'));
  auto big = update(git, wt, {});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text, "info/exclude 超过 1048576 字节，tovi 不读取它");
  // A separate git directory, because the first one still holds the oversized file.
  tempDir git2;
  fs::create_directory(git2.file("info"));
  fs::create_symlink("/etc/hostname", git2.file("info/exclude"));
  auto link = update(git2, wt, {});
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().text, "info/exclude 不是普通文件，tovi 不读取它");
  // The refusal must leave the link itself in place, neither followed nor replaced by a regular
  // file.
  EXPECT_TRUE(fs::is_symlink(git2.file("info/exclude")));
}

}  // namespace
}  // namespace tovi::knowledge
