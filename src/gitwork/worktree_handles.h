// A git work tree opened as three verified rooted handles: the root, the
// work tree's own git directory and the common git directory. Everything
// the sync writes goes through them.
#pragma once

#include <string>
#include <vector>

#include "base/failure.h"
#include "gitwork/worktree.h"
#include "platform/rooted.h"

namespace tovi::gitwork {

struct workTreeHandles {
  platform::fileHandle root;
  platform::fileHandle git;
  platform::fileHandle commonOwned;  // open only for a linked work tree
  platform::entryStat rootInfo;
  std::string rootPath;
  const platform::fileHandle& common() const { return commonOwned.fd() >= 0 ? commonOwned : git; }
  // Whether the opened root is the home directory (same file).
  bool isHome(const std::string& home) const;
};

// Opens wt's root, git directory and common directory; failures are code 1.
result<workTreeHandles> openWorkTree(const workTree& wt);

// The roots of the repository's other work trees, opened for reading: the
// main one beside a common directory named ".git", and the linked ones
// that the entries under its "worktrees" name; those that cannot be read
// are left out.
std::vector<platform::fileHandle> otherWorkTrees(const workTreeHandles& h, const workTree& wt);

// Whether path, named by a linked work tree's "gitdir" file, is root's own ".git" file.
bool isOwnGitFile(const workTreeHandles& h, const std::string& path);

}  // namespace tovi::gitwork
