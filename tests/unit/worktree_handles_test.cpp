/*
 * Checks openWorkTree on work tree descriptions filled in by hand, so a wrong layout on disk has
 * to be noticed when the tree is opened. Each row lays out a main or a linked tree; an accepted
 * one yields a handle that is then probed, and a refused one must give the same message whatever
 * the cause.
 */
#include "gitwork/worktree_handles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/harness.h"

namespace tovi::gitwork {
namespace {

namespace fs = std::filesystem;
using testing::tempDir;

TEST(WorkTreeHandles, OpensOnlyTheWorkTreesOwnGitDirectory) {
  struct row {
    const char* what;
    bool linked;
    bool gitIsFile;         // main: ".git" is a file
    bool gitdirNamesOther;  // linked: "gitdir" names another checkout's ".git"
    bool ok;
  };
  const row rows[] = {
      {"main work tree", false, false, false, true},
      {"main work tree whose .git is a file", false, true, false, false},
      {"linked work tree", true, false, false, true},
      {"linked work tree naming another checkout", true, false, true, false},
  };
  for (const auto& r : rows) {
    tempDir d;
    const std::string root = d.file("wt");
    workTree wt{root, root + "/.git", root + "/.git", {}, true};
    if (!r.linked) {
      if (r.gitIsFile) {
        d.write("wt/.git", "gitdir: elsewhere\n");
      } else {
        d.write("wt/.git/HEAD", "ref: refs/heads/main\n");
      }
    } else {
      d.write("main/.git/HEAD", "ref: refs/heads/main\n");
      d.write("main/.git/worktrees/wt/HEAD", "ref: refs/heads/b\n");
      // This .git exists as a file, so the refused linked row fails because gitdir names the wrong
      // checkout, not because its target is absent.
      d.write("other/.git", "gitdir: x\n");
      d.write("wt/.git", "gitdir: " + d.file("main/.git/worktrees/wt") + "\n");
      d.write("main/.git/worktrees/wt/gitdir", (r.gitdirNamesOther ? d.file("other/.git") : root + "/.git") + "\n");
      wt.gitDir = d.file("main/.git/worktrees/wt");
      wt.commonDir = d.file("main/.git");
    }
    auto h = openWorkTree(wt);
    EXPECT_EQ(h.has_value(), r.ok) << r.what << ": " << (h ? "" : h.error().msg);
    if (!r.ok) {
      EXPECT_EQ(h.error().msg, root + "/.git 指向的不是这个工作树自己的 git 目录，tovi 不在这里同步") << r.what;
    } else {
      EXPECT_TRUE(platform::statIn(h->common(), "HEAD")) << r.what;
      // The temporary directory is the parent of root, so being an ancestor of the work tree is
      // not enough to count as home.
      EXPECT_FALSE(h->isHome(d.path()));
      EXPECT_TRUE(h->isHome(root));
    }
  }
}

}  // namespace
}  // namespace tovi::gitwork
