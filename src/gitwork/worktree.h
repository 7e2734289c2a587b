// The git work tree a command starts in, read from git's own files without
// running git: every file is checked to be a regular file below its size
// limit, a link is never followed in its place, and a ".git" file is
// accepted only when the linked work tree it names points back to it, or
// when it names a whole git directory of its own (a submodule, a separate
// git directory).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace tovi::gitwork {

// Size limits of the files the reader takes in.
inline constexpr std::size_t kGitPointerLimit = 4096;  // .git, HEAD, commondir, gitdir, loose refs
inline constexpr std::size_t kPackedRefsLimit = 4 * 1024 * 1024;
inline constexpr std::size_t kGitConfigLimit = 1024 * 1024;
inline constexpr std::size_t kRefNameLimit = 512;
inline constexpr int kRefLookups = 4;  // the name HEAD gives and three more

struct workTree {
  std::string root;                  // absolute and cleaned
  std::string gitDir;                // ".git", or the directory a ".git" file names
  std::string commonDir;             // gitDir, or what a linked work tree's commondir names
  std::vector<std::string> remotes;  // normalised remote keys, "origin" first
  bool found = false;
};

// Walks up from dir to the first directory with a git entry. Reaching the
// top is not found, without error; a refusal or an unreadable file stops the
// walk with an error naming the path.
result<workTree> findWorkTree(std::string_view dir);

struct gitHead {
  std::string branch;  // empty when detached or unknown
  std::string commit;  // 40 or 64 lower-case hex digits, or empty
};

// Branch and commit of the work tree above dir; never fails.
gitHead readGitHead(std::string_view dir);

std::string resolveGitRef(const std::string& gitDir, const std::string& commonDir, std::string_view ref);
std::optional<std::string> readLooseRef(const std::string& dir, std::string_view ref);
std::string readPackedRef(const std::string& commonDir, std::string_view ref);
bool isSafeGitRef(std::string_view ref);

// The bytes of a regular file of at most limit bytes, or an error.
result<std::string> readSmallFile(const std::string& path, std::size_t limit);
outcome requireRegular(const std::string& path);
bool samePath(const std::string& a, const std::string& b);
bool pointsBack(const std::string& entryDir, std::string_view gitdirContent, const std::string& gitFile);
// Whether dir is a git directory as git decides: a regular HEAD, objects/
// and refs/.
bool isGitDirectory(const std::string& dir);
// The common git directory of the git directory a ".git" file names: a
// linked work tree's (checked against its commondir and its back-pointer),
// or the directory itself when it has no commondir and is a git directory
// of its own (a submodule, "git init --separate-git-dir").
result<std::string> verifyLinkedWorkTree(const std::string& gitFile, const std::string& gitDir);
result<std::vector<std::string>> readRemotes(const std::string& configPath);

// The text before the first line feed, white space trimmed.
std::string firstLine(std::string_view bytes);
// A path from a git pointer file: trimmed, joined to base unless absolute,
// cleaned.
std::string resolveGitPath(std::string_view base, std::string_view text);
// The lexically shortest equivalent of a path: repeated slashes and "."
// dropped, each ".." taken back with the name before it (kept at the front
// of a relative path, dropped at the root), "." for an empty result.
std::string cleanPath(std::string_view path);

}  // namespace tovi::gitwork
