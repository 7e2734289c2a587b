/*
 * Turns the paths of a workTree into open handles and refuses when the root and its git directory
 * do not belong together. openWorkTree opens the root first, because the later checks look up
 * ".git" through that handle, then takes one of three routes: a ".git" directory, a ".git" file
 * naming a whole git directory, or a linked work tree. Only the last route fills commonOwned, and
 * common() falls back to git in the other two. otherWorkTrees relies on these handles and leaves
 * out the root they were opened for.
 */
#include "gitwork/worktree_handles.h"

#include <optional>

#include "base/format.h"

namespace tovi::gitwork {
namespace {

constexpr std::size_t kGitdirLimit = 4096;
constexpr std::size_t kWorkTreesLimit = 256;

std::string baseName(const std::string& p) {
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool isDirIn(const platform::fileHandle& h, std::string_view name) {
  auto st = platform::statIn(h, name);
  return st && st->kind == platform::entryKind::directory;
}

// The git directory of a submodule or of "git init --separate-git-dir",
// named by the root's ".git" file: still named by it, and a git directory.
std::optional<platform::fileHandle> openOwnGitDir(const workTreeHandles& h, const std::string& gitDir) {
  auto pointer = platform::readRegularIn(h.root, ".git", kGitdirLimit);
  if (!pointer) return std::nullopt;
  const std::string line = firstLine(pointer->data);
  // For "gitdir: ../m", substr(7) leaves " ../m"; resolveGitPath trims it and joins it to the
  // root's path.
  if (!line.starts_with("gitdir:") || !samePath(resolveGitPath(h.rootPath, line.substr(7)), gitDir))
    return std::nullopt;
  auto resolved = platform::resolveLinks(gitDir);
  if (!resolved) return std::nullopt;
  auto git = platform::openVerified(*resolved);
  if (!git || !isDirIn(git->first, "objects") || !isDirIn(git->first, "refs")) return std::nullopt;
  return std::move(git->first);
}

}  // namespace

// Compares the identity of the opened directories, not their spelling; an empty or unopenable home
// is simply not a match.
bool workTreeHandles::isHome(const std::string& home) const {
  if (home.empty()) return false;
  auto h = platform::openDirectory(home);
  if (!h) return false;
  auto st = platform::statHandle(*h);
  return st && st->sameFile(rootInfo);
}

bool isOwnGitFile(const workTreeHandles& h, const std::string& path) {
  auto named = platform::lookNoFollow(path);
  if (!named || named->kind != platform::entryKind::regular) return false;
  auto own = platform::statIn(h.root, ".git");
  if (!own || own->kind != platform::entryKind::regular) return false;
  // The opened file is compared as well, so a path replaced after the look above still has to be
  // root's own ".git".
  auto f = platform::openNoBlock(path);
  if (!f) return false;
  auto st = platform::statHandle(*f);
  return st && st->sameFile(*own);
}

std::vector<platform::fileHandle> otherWorkTrees(const workTreeHandles& h, const workTree& wt) {
  std::vector<std::string> roots;
  // "/src/p/.git" loses its last five characters and gives "/src/p"; "/.git" gives an empty
  // string, which is opened as "/" below.
  if (baseName(wt.commonDir) == ".git") roots.push_back(wt.commonDir.substr(0, wt.commonDir.size() - 5));
  if (auto entries = platform::listIn(h.common(), "worktrees", true)) {
    for (const auto& e : *entries) {
      // The main root counts towards the limit too.
      if (roots.size() >= kWorkTreesLimit) break;
      if (e.st.kind != platform::entryKind::directory) continue;
      auto gitdir = platform::readRegularIn(h.common(), "worktrees/" + e.name + "/gitdir", kGitdirLimit);
      if (!gitdir) continue;
      const std::string dotGit = resolveGitPath(wt.commonDir + "/worktrees/" + e.name, firstLine(gitdir->data));
      // gitdir names the other tree's ".git" file, so "/w/b/.git" becomes "/w/b/.." with its name
      // taken back, that is "/w/b".
      roots.push_back(cleanPath(dotGit + "/.."));
    }
  }
  std::vector<platform::fileHandle> out;
  for (const auto& r : roots) {
    auto opened = platform::openDirectory(r.empty() ? "/" : r);
    if (!opened) continue;
    auto st = platform::statHandle(*opened);
    if (!st || st->sameFile(h.rootInfo)) continue;
    out.push_back(std::move(*opened));
  }
  return out;
}

result<workTreeHandles> openWorkTree(const workTree& wt) {
  auto opened = platform::openVerified(wt.root);
  if (!opened)
    return err(
        fail(exitCode::failed, format("无法打开工作树 %s，tovi 不在这里同步：%v", wt.root, opened.error().text)));
  workTreeHandles h;
  h.root = std::move(opened->first);
  h.rootInfo = opened->second;
  h.rootPath = wt.root;
  // Plain joining would turn the root "/" into "//.git", which never equals "/.git" in the
  // comparison below.
  const std::string dotGit = wt.root == "/" ? "/.git" : wt.root + "/.git";
  auto mismatch = [&] {
    return err(fail(exitCode::failed, format("%s 指向的不是这个工作树自己的 git 目录，tovi 不在这里同步", dotGit)));
  };
  if (wt.gitDir == dotGit) {
    auto st = platform::statIn(h.root, ".git");
    if (!st || st->kind != platform::entryKind::directory) return mismatch();
    auto git = platform::openDirIn(h.root, ".git");
    if (!git) return mismatch();
    h.git = std::move(*git);
  } else if (wt.gitDir == wt.commonDir) {
    auto git = openOwnGitDir(h, wt.gitDir);
    if (!git) return mismatch();
    h.git = std::move(*git);
  } else {
    auto resolved = platform::resolveLinks(wt.commonDir);
    if (!resolved) return mismatch();
    auto common = platform::openVerified(*resolved);
    if (!common) return mismatch();
    h.commonOwned = std::move(common->first);
    // Only the last name of gitDir is used, so the entry is looked up beneath the common directory
    // just opened.
    auto git = platform::openDirIn(h.commonOwned, "worktrees/" + baseName(wt.gitDir));
    if (!git) return mismatch();
    h.git = std::move(*git);
    auto gitdir = platform::readRegularIn(h.git, "gitdir", kGitdirLimit);
    if (!gitdir) return mismatch();
    if (!isOwnGitFile(h, resolveGitPath(wt.gitDir, firstLine(gitdir->data)))) return mismatch();
  }
  // Checked for all three routes; openOwnGitDir itself looks only for objects and refs.
  auto head = platform::statIn(h.git, "HEAD");
  if (!head || head->kind != platform::entryKind::regular) return mismatch();
  return h;
}

}  // namespace tovi::gitwork
