// The git work-tree reader over small fixture trees: plain repositories,
// ".git" files and linked work trees, links and special files planted where
// git's files should be, oversized files, and the HEAD and ref reader.
#include "gitwork/worktree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/frame/app.h"
#include "cli/frame/git_head.h"
#include "support/git.h"
#include "support/harness.h"

namespace tovi::gitwork {
namespace {

namespace fs = std::filesystem;
using testing::tempDir;

// kSha1 and kSha2 differ so that a test can tell which ref or file an id was read from.
const std::string kSha1 = "0123456789abcdef0123456789abcdef01234567";
const std::string kSha2 = "89abcdef0123456789abcdef0123456789abcdef";
// The first 40 digits equal kSha1, so an id cut short at 40 would show up as kSha1 instead of
// matching this value.
const std::string kSha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A repository at rel with HEAD on main and an origin remote.
void plainRepo(const tempDir& t, const std::string& rel, const std::string& url = "git@h.io:acme/shop.git") {
  // HEAD, config and the loose ref are separate files so that a test can remove or replace one and
  // leave the others valid.
  t.write(rel + "/.git/HEAD", "ref: refs/heads/main\n");
  t.write(rel + "/.git/config", "[core]\n\tbare = false\n[remote \"origin\"]\n\turl = " + url + "\n");
  t.write(rel + "/.git/refs/heads/main", kSha1 + "\n");
}

// The main repository t/main and its linked work tree t/wt named "wt".
void linkedRepo(const tempDir& t) {
  plainRepo(t, "main");
  t.write("main/.git/refs/heads/feature/x", kSha2 + "\n");
  t.write("main/.git/worktrees/wt/HEAD", "ref: refs/heads/feature/x\n");
  // Relative to the entry itself: two levels up from main/.git/worktrees/wt is main/.git.
  t.write("main/.git/worktrees/wt/commondir", "../..\n");
  // The back pointer. It must name the .git file of the work tree that points here, or the pair is
  // refused.
  t.write("main/.git/worktrees/wt/gitdir", t.file("wt/.git") + "\n");
  // Relative to the directory holding the .git file, so from wt it leads to
  // main/.git/worktrees/wt.
  t.write("wt/.git", "gitdir: ../main/.git/worktrees/wt\n");
}

// A success becomes a text that no expected message equals, so the comparison fails with readable
// output and error() is not called on a result that has none.
std::string errorOf(const result<workTree>& r) { return r ? std::string("<no error>") : r.error().msg; }

TEST(WorkTree, PlainRepositoryFromASubdirectory) {
  tempDir t;
  plainRepo(t, "repo");
  fs::create_directories(t.file("repo/src/deep"));
  // The start path holds a ".." and a trailing slash, yet the root below must come out clean, as
  // t/repo.
  auto tree = findWorkTree(t.file("repo/src/deep/../deep/"));
  ASSERT_TRUE(tree) << tree.error().msg;
  EXPECT_TRUE(tree->found);
  EXPECT_EQ(tree->root, t.file("repo"));
  EXPECT_EQ(tree->gitDir, t.file("repo/.git"));
  EXPECT_EQ(tree->commonDir, t.file("repo/.git"));
  EXPECT_EQ(tree->remotes, std::vector<std::string>{"h.io/acme/shop"});
  const auto head = readGitHead(t.file("repo/src"));
  EXPECT_EQ(head.branch, "main");
  EXPECT_EQ(head.commit, kSha1);
}

// The walk climbs from the temporary directory to the file system root, so this holds only where
// no directory above the temporary one is a repository.
TEST(WorkTree, NoRepositoryUpToTheTop) {
  tempDir t;
  auto tree = findWorkTree(t.path());
  ASSERT_TRUE(tree) << tree.error().msg;
  // Finding nothing is a success with found false, not an error; callers have to check both.
  EXPECT_FALSE(tree->found);
  const auto head = readGitHead(t.path());
  EXPECT_EQ(head.branch, "");
  EXPECT_EQ(head.commit, "");
}

// An absent config is accepted with an empty remote list, while a config that exists but is a
// link, a pipe or too large is an error, as the refusal rows below show.
TEST(WorkTree, MissingConfigMeansNoRemotes) {
  tempDir t;
  t.write("r/.git/HEAD", "ref: refs/heads/main\n");
  auto tree = findWorkTree(t.file("r"));
  ASSERT_TRUE(tree) << tree.error().msg;
  EXPECT_TRUE(tree->found);
  EXPECT_TRUE(tree->remotes.empty());
}

// A good repository sits one level above each bad .git. If the walk went on past the bad one, it
// would succeed with t/outer and errorOf would give its no-error text.
TEST(WorkTree, RefusalsStopTheWalk) {
  struct row {
    std::string name;
    std::function<void(const tempDir&)> plant;  // below t/outer/inner, with a good repository at t/outer
    std::function<std::string(const tempDir&)> want;
  };
  // The lambdas in the rows capture this string by reference, so it has to be declared before them
  // and outlive the loop.
  const std::string inner = "outer/inner";
  const row rows[] = {
      {"git directory without HEAD", [&](const tempDir& t) { fs::create_directories(t.file(inner + "/.git")); },
       [&](const tempDir& t) { return t.file(inner + "/.git/HEAD") + " 不存在或读不了，tovi 不在这样的仓库里同步"; }},
      {".git linked to a directory",
       [&](const tempDir& t) { fs::create_directory_symlink(t.file("outer/.git"), t.file(inner + "/.git")); },
       [&](const tempDir& t) { return t.file(inner + "/.git") + " 是符号链接，tovi 不在这样的仓库里同步"; }},
      {".git linked to a file",
       [&](const tempDir& t) {
         // The link's target is a well-formed pointer to a good git directory, so the link alone
         // is the reason for the refusal.
         t.write("elsewhere", "gitdir: " + t.file("outer/.git"));
         fs::create_symlink(t.file("elsewhere"), t.file(inner + "/.git"));
       },
       [&](const tempDir& t) { return t.file(inner + "/.git") + " 是符号链接，tovi 不在这样的仓库里同步"; }},
      {"HEAD is a link",
       [&](const tempDir& t) {
         fs::create_directories(t.file(inner + "/.git"));
         fs::create_symlink(t.file("outer/.git/HEAD"), t.file(inner + "/.git/HEAD"));
       },
       [&](const tempDir& t) { return t.file(inner + "/.git/HEAD") + " 不是普通文件，tovi 不在这样的仓库里同步"; }},
      {"config is a link",
       [&](const tempDir& t) {
         t.write(inner + "/.git/HEAD", "ref: refs/heads/main\n");
         fs::create_symlink(t.file("outer/.git/config"), t.file(inner + "/.git/config"));
       },
       [&](const tempDir& t) { return t.file(inner + "/.git/config") + " 不是普通文件，tovi 不读取它"; }},
      {"config is a named pipe",
       [&](const tempDir& t) {
         t.write(inner + "/.git/HEAD", "ref: refs/heads/main\n");
         // ASSERT_EQ needs a function returning void, and a failure leaves just this lambda. The
         // pipe has no writer, so a reader that opened it in blocking mode would hang the test.
         ASSERT_EQ(::mkfifo(t.file(inner + "/.git/config").c_str(), 0600), 0);
       },
       [&](const tempDir& t) { return t.file(inner + "/.git/config") + " 不是普通文件，tovi 不读取它"; }},
      {"config above 1 MiB",
       [&](const tempDir& t) {
         t.write(inner + "/.git/HEAD", "ref: refs/heads/main\n");
         // One byte over the limit of 1048576. ExactlyAtTheLimitIsRead covers the other side of
         // the boundary.
         t.write(inner + "/.git/config", std::string(1048577, '#'));
       },
       [&](const tempDir& t) { return t.file(inner + "/.git/config") + " 超过 1048576 字节，tovi 不读取它"; }},
      {".git file of 4097 bytes",
       [&](const tempDir& t) { t.write(inner + "/.git", "gitdir: x\n" + std::string(4087, ' ')); },
       [&](const tempDir& t) { return t.file(inner + "/.git") + " 超过 4096 字节，tovi 不读取它"; }},
  };
  for (const auto& r : rows) {
    tempDir t;
    plainRepo(t, "outer");
    // The directory must exist before plant runs, because making a symbolic link or a pipe does
    // not create parent directories.
    fs::create_directories(t.file(inner));
    r.plant(t);
    auto tree = findWorkTree(t.file(inner));
    EXPECT_EQ(errorOf(tree), r.want(t)) << r.name;
    // Only the outer repository has a commit for main, kSha1, so an empty commit shows that
    // readGitHead did not fall through to it.
    EXPECT_EQ(readGitHead(t.file(inner)).commit, "") << r.name;
  }
}

TEST(WorkTree, ExactlyAtTheLimitIsRead) {
  tempDir t;
  t.write("r/.git/HEAD", "ref: refs/heads/main\n");
  std::string config = "[remote \"origin\"]\nurl = h.io/a/b\n";
  // Fills the file to exactly kGitConfigLimit bytes. The text so far ends in a newline, so the
  // padding is a comment line of its own and leaves the url untouched.
  config += std::string(kGitConfigLimit - config.size(), '#');
  t.write("r/.git/config", config);
  auto tree = findWorkTree(t.file("r"));
  ASSERT_TRUE(tree) << tree.error().msg;
  EXPECT_EQ(tree->remotes, std::vector<std::string>{"h.io/a/b"});
}

// A .git that is a pipe, or a file without the gitdir: prefix, is skipped and the walk goes on to
// the outer repository. A symbolic link in the same place stops the walk with an error instead.
TEST(WorkTree, UnusualGitEntriesAreTreatedAsAbsent) {
  for (const std::string kind : {"no prefix", "pipe"}) {
    tempDir t;
    plainRepo(t, "outer");
    fs::create_directories(t.file("outer/inner"));
    if (kind == "pipe")
      ASSERT_EQ(::mkfifo(t.file("outer/inner/.git").c_str(), 0600), 0);
    else
      t.write("outer/inner/.git", "not a pointer\n");
    auto tree = findWorkTree(t.file("outer/inner"));
    ASSERT_TRUE(tree) << kind << ": " << tree.error().msg;
    EXPECT_EQ(tree->root, t.file("outer")) << kind;
  }
}

TEST(WorkTree, LinkedWorkTreeIsAcceptedWhenItPointsBack) {
  tempDir t;
  linkedRepo(t);
  auto tree = findWorkTree(t.file("wt"));
  ASSERT_TRUE(tree) << tree.error().msg;
  EXPECT_EQ(tree->root, t.file("wt"));
  EXPECT_EQ(tree->gitDir, t.file("main/.git/worktrees/wt"));
  EXPECT_EQ(tree->commonDir, t.file("main/.git"));
  // The linked entry has no config of its own, so this remote can come only from main/.git/config
  // in the common directory.
  EXPECT_EQ(tree->remotes, std::vector<std::string>{"h.io/acme/shop"});
  // The branch's ref lives in the common directory.
  const auto head = readGitHead(t.file("wt"));
  EXPECT_EQ(head.branch, "feature/x");
  EXPECT_EQ(head.commit, kSha2);
}

TEST(WorkTree, LinksInTheDirectoriesDoNotDefeatTheComparison) {
  tempDir t;
  linkedRepo(t);
  // The alias leads back to the temporary directory, so t/alias/wt/.git and t/wt/.git are one file
  // under two spellings. Comparing the pointers as plain text would refuse this valid tree.
  fs::create_directory_symlink(t.path(), t.file("alias"));
  t.write("main/.git/worktrees/wt/gitdir", t.file("alias/wt/.git") + "\n");
  t.write("main/.git/worktrees/wt/commondir", t.file("alias/main/.git") + "\n");
  auto tree = findWorkTree(t.file("wt"));
  ASSERT_TRUE(tree) << tree.error().msg;
  EXPECT_TRUE(tree->found);
}

// Each row spoils one property of a valid linked tree, and all of them must end in the same
// message, which names wt/.git and not the file that was changed.
TEST(WorkTree, LinkedWorkTreeRefusals) {
  struct row {
    std::string name;
    std::function<void(const tempDir&)> spoil;
  };
  const row rows[] = {
      {"git directory outside worktrees",
       [](const tempDir& t) {
         // Both pointers inside the entry still resolve after the rename, since ../.. from
         // main/.git/trees/wt is main/.git. The parent directory's name is all that is wrong.
         fs::rename(t.file("main/.git/worktrees"), t.file("main/.git/trees"));
         t.write("wt/.git", "gitdir: ../main/.git/trees/wt\n");
       }},
      {"gitdir names another .git file",
       [](const tempDir& t) {
         // Both checkouts now point at the one entry, but the entry points back at other, so wt
         // may not use it.
         t.write("other/.git", "gitdir: ../main/.git/worktrees/wt\n");
         t.write("main/.git/worktrees/wt/gitdir", t.file("other/.git") + "\n");
       }},
      {"commondir missing", [](const tempDir& t) { fs::remove(t.file("main/.git/worktrees/wt/commondir")); }},
      {"gitdir missing", [](const tempDir& t) { fs::remove(t.file("main/.git/worktrees/wt/gitdir")); }},
      {"commondir names another repository",
       [](const tempDir& t) {
         // A complete repository, so commondir names a valid git directory; it is refused because
         // the entry does not lie under that repository's worktrees.
         plainRepo(t, "evil");
         t.write("main/.git/worktrees/wt/commondir", t.file("evil/.git") + "\n");
       }},
      {"the entry is a link planted where its directory should be",
       [](const tempDir& t) {
         fs::rename(t.file("main/.git/worktrees/wt"), t.file("real-wt"));
         // The entry's files can still be opened under the old path through this link, so a check
         // that only read their contents would accept it.
         fs::create_directory_symlink(t.file("real-wt"), t.file("main/.git/worktrees/wt"));
       }},
      {"the named git directory does not exist", [](const tempDir& t) { t.write("wt/.git", "gitdir: ../nowhere\n"); }},
  };
  for (const auto& r : rows) {
    tempDir t;
    linkedRepo(t);
    r.spoil(t);
    auto tree = findWorkTree(t.file("wt"));
    EXPECT_EQ(errorOf(tree), t.file("wt/.git") + " 指向的不是这个工作树自己的 git 目录，tovi 不在这里同步") << r.name;
  }
}

// Layouts made by real git whose ".git" file names a whole git directory
// without a commondir: a submodule and "git init --separate-git-dir".
TEST(WorkTree, SubmodulesAndSeparateGitDirectoriesAreWorkTrees) {
  tempDir t;
  testing::gitRepo(t.file("lib"));
  testing::gitRepo(t.file("super"));
  (void)testing::git(t.file("super"), {"submodule", "add", "-q", t.file("lib"), "sub"});
  (void)testing::git(t.file("super/sub"), {"remote", "set-url", "origin", "https://git.example/acme/lib.git"});
  (void)testing::git(t.path(), {"init", "-q", "--separate-git-dir", t.file("sep.git"), t.file("sep")});
  (void)testing::git(t.file("sep"), {"remote", "add", "origin", "git@git.example:acme/sep.git"});
  // The walk has to climb from here and stop at sub, whose .git is a file, before it reaches the
  // .git directory of super.
  fs::create_directories(t.file("super/sub/deep"));
  struct row {
    std::string start, root, gitDir, remote;
  };
  const row rows[] = {
      {t.file("super/sub/deep"), t.file("super/sub"), t.file("super/.git/modules/sub"), "git.example/acme/lib"},
      {t.file("sep"), t.file("sep"), t.file("sep.git"), "git.example/acme/sep"},
  };
  for (const auto& r : rows) {
    auto tree = findWorkTree(r.start);
    ASSERT_TRUE(tree) << r.start << ": " << tree.error().msg;
    EXPECT_EQ(tree->root, r.root);
    EXPECT_EQ(tree->gitDir, r.gitDir);
    // Without a commondir file the git directory serves as its own common directory.
    EXPECT_EQ(tree->commonDir, r.gitDir);
    EXPECT_EQ(tree->remotes, std::vector<std::string>{r.remote});
  }
  // Real git made this commit, so its id is not known beforehand and just the length of a SHA-1 id
  // is checked.
  EXPECT_EQ(readGitHead(t.file("super/sub")).commit.size(), 40u);

  // Still refused: a ".git" file naming another work tree's own ".git"
  // directory, and a directory that is no git directory.
  t.write("borrowed/.git", "gitdir: " + t.file("lib/.git") + "\n");
  // HEAD and a refs directory are all that notgit has, and those two are not enough to pass as a
  // git directory.
  fs::create_directories(t.file("notgit/refs"));
  t.write("notgit/HEAD", "ref: refs/heads/main\n");
  t.write("fake/.git", "gitdir: ../notgit\n");
  for (const char* dir : {"borrowed", "fake"})
    EXPECT_EQ(errorOf(findWorkTree(t.file(dir))),
              t.file(dir) + "/.git 指向的不是这个工作树自己的 git 目录，tovi 不在这里同步")
        << dir;
}

TEST(WorkTree, OversizedPointerInALinkedEntryIsReturnedAsItIs) {
  tempDir t;
  linkedRepo(t);
  // One byte over the 4096 limit for pointer files. Unlike the LinkedWorkTreeRefusals cases, the
  // error names the oversized file itself instead of the general message about wt/.git.
  t.write("main/.git/worktrees/wt/commondir", std::string(4097, '.'));
  auto tree = findWorkTree(t.file("wt"));
  EXPECT_EQ(errorOf(tree), t.file("main/.git/worktrees/wt/commondir") + " 超过 4096 字节，tovi 不读取它");
}

TEST(GitHead, Forms) {
  struct row {
    std::string name;
    std::function<void(const tempDir&)> setup;  // on top of a plain repository at t/r
    // Branch first, then commit. The branch is the HEAD ref without refs/heads/ and stays empty
    // for other refs; it can be set while the commit is empty, as for an unborn branch.
    gitHead want;
  };
  const row rows[] = {
      {"loose ref", [](const tempDir&) {}, {"main", kSha1}},
      {"packed ref",
       [](const tempDir& t) {
         // The loose file has to go first, because packed-refs is consulted only when the loose
         // ref is absent.
         fs::remove(t.file("r/.git/refs/heads/main"));
         // The line starting with ^ is the peeled id of the entry above it and must be skipped,
         // not taken as a ref, for the main entry after it to be found.
         t.write("r/.git/packed-refs", "# pack-refs with: peeled fully-peeled sorted\n" + kSha2 + " refs/heads/dev\n^" +
                                           kSha1 + "\n" + kSha1 + " refs/heads/main\n");
       },
       {"main", kSha1}},
      {"detached, in capitals",
       [](const tempDir& t) { t.write("r/.git/HEAD", "0123456789ABCDEF0123456789ABCDEF01234567\r\n"); },
       {"", kSha1}},
      {"64-digit id", [](const tempDir& t) { t.write("r/.git/HEAD", kSha256 + "\n"); }, {"", kSha256}},
      {"64-digit loose ref", [](const tempDir& t) { t.write("r/.git/refs/heads/main", kSha256); }, {"main", kSha256}},
      {"unborn branch", [](const tempDir& t) { t.write("r/.git/HEAD", "ref: refs/heads/new\n"); }, {"new", ""}},
      {"ref outside refs/heads",
       [](const tempDir& t) {
         t.write("r/.git/HEAD", "ref: refs/remotes/origin/main\n");
         t.write("r/.git/refs/remotes/origin/main", kSha2);
       },
       {"", kSha2}},
      {"dot-dot part", [](const tempDir& t) { t.write("r/.git/HEAD", "ref: refs/heads/../../HEAD\n"); }, {"", ""}},
      {"not a ref at all", [](const tempDir& t) { t.write("r/.git/HEAD", "ref: HEAD\n"); }, {"", ""}},
      {"garbage", [](const tempDir& t) { t.write("r/.git/HEAD", "hello\n"); }, {"", ""}},
      {"a loose ref that is not an id hides the packed one",
       [](const tempDir& t) {
         // The packed entry is valid, so falling back to it would give kSha2. A loose ref that
         // exists but cannot be parsed must end the lookup with no commit.
         t.write("r/.git/refs/heads/main", "oops\n");
         t.write("r/.git/packed-refs", kSha2 + " refs/heads/main\n");
       },
       {"main", ""}},
      {"packed-refs above 4 MiB",
       [](const tempDir& t) {
         fs::remove(t.file("r/.git/refs/heads/main"));
         // The valid entry comes first and the padding pushes the file past 4 MiB. Reading just
         // the first part would find kSha1, so the empty commit shows that the whole file is
         // rejected.
         t.write("r/.git/packed-refs", kSha1 + " refs/heads/main\n" + std::string(4 * 1024 * 1024, '#'));
       },
       {"main", ""}},
      {"the refs directory is a planted link",
       [](const tempDir& t) {
         // A valid id outside the repository: if the linked directory were followed, the commit
         // would be kSha2 instead of empty.
         t.write("outside/main", kSha2 + "\n");
         fs::remove_all(t.file("r/.git/refs/heads"));
         fs::create_directory_symlink(t.file("outside"), t.file("r/.git/refs/heads"));
       },
       {"main", ""}},
      {"the ref file is a link",
       [](const tempDir& t) {
         t.write("outside/main", kSha2 + "\n");
         fs::remove(t.file("r/.git/refs/heads/main"));
         fs::create_symlink(t.file("outside/main"), t.file("r/.git/refs/heads/main"));
       },
       {"main", ""}},
      {"HEAD is a named pipe",
       [](const tempDir& t) {
         // mkfifo fails when the name already exists, so the regular HEAD is removed first.
         fs::remove(t.file("r/.git/HEAD"));
         ASSERT_EQ(::mkfifo(t.file("r/.git/HEAD").c_str(), 0600), 0);
       },
       {"", ""}},
  };
  for (const auto& r : rows) {
    tempDir t;
    plainRepo(t, "r");
    r.setup(t);
    const auto head = readGitHead(t.file("r"));
    EXPECT_EQ(head.branch, r.want.branch) << r.name;
    EXPECT_EQ(head.commit, r.want.commit) << r.name;
  }
}

TEST(GitHead, SymbolicChainsStopAtTheFourthName) {
  tempDir t;
  plainRepo(t, "r");
  // HEAD names a; a -> b -> c -> d: the commit is at the fourth name.
  t.write("r/.git/HEAD", "ref: refs/heads/a\n");
  t.write("r/.git/refs/heads/a", "ref: refs/heads/b\n");
  t.write("r/.git/refs/heads/b", "ref: refs/heads/c\n");
  // No space follows the colon here, so this hop also checks that the space after ref: is
  // optional.
  t.write("r/.git/refs/heads/c", "ref:refs/heads/d\n");
  t.write("r/.git/refs/heads/d", kSha1 + "\n");
  EXPECT_EQ(readGitHead(t.file("r")).commit, kSha1);
  // One more hop needs a fifth name.
  t.write("r/.git/refs/heads/d", "ref: refs/heads/e\n");
  // The id at e is valid, so the limit on the number of names is the only reason for the empty
  // commit below.
  t.write("r/.git/refs/heads/e", kSha1 + "\n");
  const auto head = readGitHead(t.file("r"));
  // The branch comes from the name in HEAD alone; following the chain does not change it, even
  // when no commit is reached.
  EXPECT_EQ(head.branch, "a");
  EXPECT_EQ(head.commit, "");
}

TEST(GitHead, CurrentUsesTheAppsWorkingDirectory) {
  tempDir t;
  plainRepo(t, "r");
  testing::harness h;
  // The process's own working directory is left as it was, so the repository can be found only
  // through the directory given to the app.
  h.cwd = t.file("r");
  stringReader in;
  stringWriter out, errout;
  const cli::app a = h.makeApp(in, out, errout);
  const auto head = cli::currentGitHead(a);
  EXPECT_EQ(head.branch, "main");
  EXPECT_EQ(head.commit, kSha1);
}

TEST(GitRefs, SafeNames) {
  // The prefix refs/heads/ is 11 bytes, so 501 more make 512, the longest accepted name, and 502
  // make 513. The row with a NUL passes its length, 11 + 3 = 14, because a plain literal would
  // stop at the NUL and become the valid name refs/heads/a.
  const std::pair<std::string, bool> rows[] = {
      {"refs/heads/main", true},
      {"refs/heads/feature/x-1.2", true},
      {"refs/heads/" + std::string(501, 'a'), true},  // 512 bytes
      {"refs/heads/" + std::string(502, 'a'), false},
      {"heads/main", false},
      {"refs/heads//main", false},
      {"refs/heads/./main", false},
      {"refs/heads/../main", false},
      {"refs/heads/", false},
      {"refs/heads/a b", false},
      {"refs/heads/a\tb", false},
      {"refs/heads/a\\b", false},
      {std::string("refs/heads/a\0b", 14), false},
      {"refs/heads/a\nb", false},
  };
  for (const auto& [ref, safe] : rows) EXPECT_EQ(isSafeGitRef(ref), safe) << ref;
}

TEST(GitPaths, CleanAndResolve) {
  EXPECT_EQ(cleanPath("/a/b/../c/./d/"), "/a/c/d");
  // A ".." at the root has nothing to remove and is dropped. In the relative path on the next
  // line, a cancels the first ".." and the second is kept, giving ../b.
  EXPECT_EQ(cleanPath("/../a"), "/a");
  EXPECT_EQ(cleanPath("a/../../b"), "../b");
  EXPECT_EQ(cleanPath("/"), "/");
  EXPECT_EQ(cleanPath(""), ".");
  // Spaces and the carriage return are trimmed before joining, then .. removes t from /w/t. An
  // absolute path, as in the next check, ignores the base.
  EXPECT_EQ(resolveGitPath("/w/t", "  ../main/.git/worktrees/wt \r"), "/w/main/.git/worktrees/wt");
  EXPECT_EQ(resolveGitPath("/w/t", "/abs//x/"), "/abs/x");
  // The text is cut at the first newline and then trimmed at both ends, so files with CRLF line
  // endings give the same result.
  EXPECT_EQ(firstLine(" gitdir: x \r\nsecond"), "gitdir: x");
}

}  // namespace
}  // namespace tovi::gitwork
