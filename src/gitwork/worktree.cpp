/*
 * Finds the git work tree around a directory and reads its remotes, branch and commit straight
 * from git's files, without running git. findWorkTree climbs from the start directory until
 * gitEntry recognises a ".git" entry, and a ".git" file is accepted only after
 * verifyLinkedWorkTree has checked where it points. Two directories result: the work tree's own,
 * which holds HEAD, and the common one, which holds the config and the packed refs. The reads
 * share readChecked, which accepts regular files up to a size limit. Finding and checking return
 * errors, while the ref and HEAD readers answer with an empty value when something is wrong.
 */
#include "gitwork/worktree.h"

#include <algorithm>
#include <expected>

#include "base/format.h"
#include "base/text.h"
#include "content/gitremote.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace tovi::gitwork {
namespace {

using platform::entryInfo;
using platform::entryKind;

// A file read that may fail because the file is not there.
struct readFailure {
  failure f;
  // Lets callers treat an absent file as a normal case and still pass on other failures, such as a
  // refused kind or size.
  bool missing = false;
};
using fileResult = std::expected<std::string, readFailure>;

std::unexpected<readFailure> readError(std::string msg, bool missing = false) {
  return std::unexpected(readFailure{plainError(std::move(msg)), missing});
}

std::string join(std::string_view dir, std::string_view name) {
  // Avoids a doubled slash at the root: "/" and ".git" give "/.git".
  if (dir.ends_with('/')) return std::string(dir) + std::string(name);
  return std::string(dir) + "/" + std::string(name);
}

std::string dirOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept in the cut so that the parent of "/a" is "/" and not an empty path;
  // cleanPath removes it elsewhere, so "/a/b" gives "/a".
  return cleanPath(path.substr(0, slash + 1));
}

std::string_view baseOf(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // The root has no last component and stands for itself.
  if (path == "/") return path;
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isHexId(std::string_view s) {
  // The lengths of a SHA-1 and a SHA-256 object id in hexadecimal; abbreviated ids are refused.
  if (s.size() != 40 && s.size() != 64) return false;
  return std::ranges::all_of(
      s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

// The two checks made before and after opening a file.
std::optional<readFailure> checkSmall(const std::string& path, const entryInfo& info, std::size_t limit) {
  if (info.kind != entryKind::regular)
    return readFailure{plainError(format("%s 不是普通文件，tovi 不读取它", path)), false};
  if (static_cast<std::uint64_t>(info.size) > limit)
    return readFailure{plainError(format("%s 超过 %d 字节，tovi 不读取它", path, limit)), false};
  return std::nullopt;
}

// Looks, opens, looks again and reads at most limit + 1 bytes; look and
// open are given so the same rules serve plain paths and paths beneath a
// directory handle.
template <class Look, class Open>
fileResult readChecked(const std::string& path, std::size_t limit, Look look, Open open) {
  // The look before opening keeps things like pipes and devices from being opened at all. The look
  // after it examines the open handle, so an entry replaced between the two steps is still caught.
  auto before = look();
  if (!before) return readError(before.error().text, before.error().notFound());
  if (auto bad = checkSmall(path, *before, limit)) return std::unexpected(*bad);
  auto file = open();
  if (!file) return readError(file.error().text, file.error().notFound());
  auto after = platform::lookAt(*file);
  if (!after) return readError(after.error().text);
  if (auto bad = checkSmall(path, *after, limit)) return std::unexpected(*bad);
  // The extra byte reveals a file that grew after the second look: with a limit of 100, reading
  // 101 bytes means refusal, while exactly 100 is accepted.
  auto bytes = platform::readUpTo(*file, limit + 1);
  if (!bytes) return readError(bytes.error().text);
  if (bytes->size() > limit) return readError(format("%s 超过 %d 字节，tovi 不读取它", path, limit));
  return std::move(*bytes);
}

fileResult readSmall(const std::string& path, std::size_t limit) {
  return readChecked(
      path, limit, [&] { return platform::lookNoFollow(path); }, [&] { return platform::openNoBlock(path); });
}

// A file below dir, reached without following any link on the way.
// The ref file dir/ref, reached without following any link on the way:
// every directory below dir is opened with links refused.
fileResult readRefBeneath(const std::string& dir, std::string_view ref, const std::vector<std::string>& parts) {
  const std::string path = join(dir, ref);
  // For refs/heads/main this opens refs and then heads below dir, leaving main for the checked
  // read. parts must not be empty, or the subtraction would wrap.
  auto parent = platform::openDirBeneath(dir, std::span(parts).first(parts.size() - 1));
  if (!parent) return readError(parent.error().text, parent.error().notFound());
  return readChecked(
      path, kGitPointerLimit, [&] { return platform::lookNoFollowAt(*parent, parts.back()); },
      [&] { return platform::openNoBlockAt(*parent, parts.back()); });
}

std::vector<std::string> splitRef(std::string_view ref) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  for (;;) {
    const auto slash = ref.find('/', pos);
    // At the last part slash is npos, and the huge length simply takes the rest. Empty parts are
    // kept, so "refs//x" gives three, which isSafeGitRef needs in order to refuse it.
    parts.emplace_back(ref.substr(pos, slash - pos));
    if (slash == std::string_view::npos) return parts;
    pos = slash + 1;
  }
}

failure notOwnGitDir(const std::string& gitFile) {
  return plainError(format("%s 指向的不是这个工作树自己的 git 目录，tovi 不在这里同步", gitFile));
}

// Reads a pointer file of a linked entry: missing is a refusal, any other
// failure is returned as it is.
result<std::string> readEntryFile(const std::string& path, const std::string& gitFile) {
  auto bytes = readSmall(path, kGitPointerLimit);
  if (bytes) return *bytes;
  if (bytes.error().missing) return err(notOwnGitDir(gitFile));
  return err(bytes.error().f);
}

struct entryResult {
  bool found = false;
  // The same path for an ordinary repository; for a linked work tree, gitDir is its own entry and
  // commonDir the directory it shares with the others.
  std::string gitDir, commonDir;
};

// Three outcomes steer the climb in findWorkTree: found ends it, not found goes on to the parent,
// and an error stops it.
result<entryResult> gitEntry(const std::string& dir) {
  const std::string dotGit = join(dir, ".git");
  auto info = platform::lookNoFollow(dotGit);
  if (!info) {
    // Only a missing entry lets the search go on. Any other failure ends it, since climbing
    // further could settle on an outer repository that is not the one around dir.
    if (info.error().notFound()) return entryResult{};
    return err(plainError(info.error().text));
  }
  switch (info->kind) {
    case entryKind::symlink:
      return err(plainError(format("%s 是符号链接，tovi 不在这样的仓库里同步", dotGit)));
    case entryKind::directory:
      // A ".git" directory without a regular HEAD is an error and does not count as absent, so the
      // search does not pass over it.
      if (auto ok = requireRegular(join(dotGit, "HEAD")); !ok) return err(ok.error());
      return entryResult{true, dotGit, dotGit};
    case entryKind::regular: {
      auto bytes = readSmallFile(dotGit, kGitPointerLimit);
      if (!bytes) return err(bytes.error());
      const std::string line = firstLine(*bytes);
      // An ordinary file that merely has this name is no entry, and the search continues above it.
      if (!line.starts_with("gitdir:")) return entryResult{};
      // Seven is the length of "gitdir:". A relative target is taken from the directory that holds
      // the ".git" file.
      const std::string gitDir = resolveGitPath(dir, std::string_view(line).substr(7));
      auto common = verifyLinkedWorkTree(dotGit, gitDir);
      if (!common) return err(common.error());
      return entryResult{true, gitDir, *common};
    }
    case entryKind::other:
      break;
  }
  return entryResult{};
}

result<std::string> absolute(std::string_view dir) {
  if (dir.starts_with('/')) return cleanPath(dir);
  auto wd = platform::workingDirectory();
  if (!wd) return err(wd.error());
  return cleanPath(join(*wd, dir));
}

}  // namespace

// Works on the text alone and looks at no file or link. "/a/./b/../c" gives "/a/c", "/.." gives
// "/", "../x" stays as it is, and "a/.." gives ".".
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    auto slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels only a real name before it. With none to cancel, it is kept in a relative
      // path and dropped at the root, which is its own parent.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// Without a newline the whole text is the line. Trimming also removes the carriage return of a
// CRLF ending.
std::string firstLine(std::string_view bytes) { return std::string(trimSpace(bytes.substr(0, bytes.find('\n')))); }

std::string resolveGitPath(std::string_view base, std::string_view text) {
  const std::string_view p = trimSpace(text);
  if (p.starts_with('/')) return cleanPath(p);
  return cleanPath(join(base, p));
}

result<std::string> readSmallFile(const std::string& path, std::size_t limit) {
  auto bytes = readSmall(path, limit);
  if (!bytes) return err(bytes.error().f);
  return *bytes;
}

outcome requireRegular(const std::string& path) {
  // Links are not followed, so a HEAD that is a symbolic link is refused even when its target is a
  // regular file.
  auto info = platform::lookNoFollow(path);
  if (!info) return err(plainError(format("%s 不存在或读不了，tovi 不在这样的仓库里同步", path)));
  if (info->kind != entryKind::regular)
    return err(plainError(format("%s 不是普通文件，tovi 不在这样的仓库里同步", path)));
  return {};
}

bool samePath(const std::string& a, const std::string& b) {
  // The last components are compared as text and only their parents have links resolved. If /tmp
  // is a link to /private/tmp, then /tmp/w/.git and /private/tmp/w/.git are the same. A parent
  // that cannot be resolved makes the answer false.
  if (baseOf(a) != baseOf(b)) return false;
  auto pa = platform::resolveLinks(dirOf(a));
  auto pb = platform::resolveLinks(dirOf(b));
  return pa && pb && *pa == *pb;
}

// The "gitdir" file in a linked entry names the ".git" file of its work tree; a relative name is
// taken from the entry itself.
bool pointsBack(const std::string& entryDir, std::string_view gitdirContent, const std::string& gitFile) {
  return samePath(resolveGitPath(entryDir, firstLine(gitdirContent)), gitFile);
}

bool isGitDirectory(const std::string& dir) {
  auto kindOf = [&](std::string_view name) {
    auto info = platform::lookNoFollow(join(dir, name));
    // A failed look becomes "other", which matches neither of the wanted kinds, so a missing or
    // unreadable entry gives false.
    return info ? info->kind : entryKind::other;
  };
  return kindOf("HEAD") == entryKind::regular && kindOf("objects") == entryKind::directory &&
         kindOf("refs") == entryKind::directory;
}

// Returns the common directory once the link holds in both directions. For an entry
// /r/.git/worktrees/w, a commondir of "../.." resolves to /r/.git, which must be the parent of
// "worktrees", and the entry's "gitdir" must lead back to gitFile.
result<std::string> verifyLinkedWorkTree(const std::string& gitFile, const std::string& gitDir) {
  auto info = platform::lookNoFollow(gitDir);
  if (!info || info->kind != entryKind::directory) return err(notOwnGitDir(gitFile));
  auto commondir = readSmall(join(gitDir, "commondir"), kGitPointerLimit);
  // Only a missing commondir selects the separate-directory case below; one that exists but cannot
  // be read is an error, not a sign of another layout.
  if (!commondir && !commondir.error().missing) return err(commondir.error().f);
  if (!commondir) {
    // A submodule's or a separate git directory: a whole git directory of
    // its own. Another work tree's ".git" directory is never one of them.
    if (baseOf(gitDir) == ".git" || !isGitDirectory(gitDir)) return err(notOwnGitDir(gitFile));
    return gitDir;
  }
  std::string common = resolveGitPath(gitDir, firstLine(*commondir));
  const std::string worktrees = dirOf(gitDir);
  // Ties the entry to its repository by position, so a commondir that names some unrelated
  // directory is refused.
  if (baseOf(worktrees) != "worktrees" || !samePath(dirOf(worktrees), common)) return err(notOwnGitDir(gitFile));
  if (auto ok = requireRegular(join(gitDir, "HEAD")); !ok) return err(ok.error());
  auto back = readEntryFile(join(gitDir, "gitdir"), gitFile);
  if (!back) return err(back.error());
  // A ".git" file copied into another directory still names the original entry, but that entry
  // points back to the original place, so the copy is refused here.
  if (!pointsBack(gitDir, *back, gitFile)) return err(notOwnGitDir(gitFile));
  return common;
}

result<std::vector<std::string>> readRemotes(const std::string& configPath) {
  auto bytes = readSmall(configPath, kGitConfigLimit);
  if (!bytes) {
    // A repository without a config file simply has no remotes; one that is too large or
    // unreadable is reported.
    if (bytes.error().missing) return std::vector<std::string>{};
    return err(bytes.error().f);
  }
  return content::remotesFromConfig(*bytes);
}

result<workTree> findWorkTree(std::string_view start) {
  auto abs = absolute(start);
  if (!abs) return err(abs.error());
  std::string dir = *abs;
  for (;;) {
    auto entry = gitEntry(dir);
    if (!entry) return err(entry.error());
    if (entry->found) {
      // Linked work trees share one config, so it is read from the common directory and not from
      // gitDir.
      auto remotes = readRemotes(join(entry->commonDir, "config"));
      if (!remotes) return err(remotes.error());
      return workTree{dir, entry->gitDir, entry->commonDir, std::move(*remotes), true};
    }
    std::string parent = dirOf(dir);
    // The parent of "/" is "/" again, which marks the top: no work tree was found, and that is not
    // an error.
    if (parent == dir) return workTree{};
    dir = std::move(parent);
  }
}

bool isSafeGitRef(std::string_view ref) {
  if (!ref.starts_with("refs/") || ref.size() > kRefNameLimit) return false;
  // The length is given because the set contains a NUL, at which a view built from the literal
  // alone would end.
  if (ref.find_first_of(std::string_view("\\\0\r\n\t ", 6)) != std::string_view::npos) return false;
  // Refusing "." and ".." parts keeps the joined path below the directory in which the ref is
  // looked up.
  return std::ranges::none_of(splitRef(ref), [](const std::string& p) { return p.empty() || p == "." || p == ".."; });
}

std::optional<std::string> readLooseRef(const std::string& dir, std::string_view ref) {
  if (!isSafeGitRef(ref)) return std::nullopt;
  auto bytes = readRefBeneath(dir, ref, splitRef(ref));
  // Missing, refused and unreadable files look alike to the caller, which then tries the next
  // place.
  if (!bytes) return std::nullopt;
  return firstLine(*bytes);
}

std::string readPackedRef(const std::string& commonDir, std::string_view ref) {
  auto bytes = readSmall(join(commonDir, "packed-refs"), kPackedRefsLimit);
  if (!bytes) return {};
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = trimSpace(rest.substr(0, nl));
    // The npos case needs its own branch: npos + 1 is zero, and the loop would read the same last
    // line forever.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // Lines starting with '#' are the header, and those starting with '^' give the object that the
    // annotated tag on the line before points to; neither names a ref.
    if (line.empty() || line.starts_with('#') || line.starts_with('^')) continue;
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, space);
    if (trimSpace(line.substr(space + 1)) == ref && isHexId(id)) return asciiLower(id);
  }
  return {};
}

std::string resolveGitRef(const std::string& gitDir, const std::string& commonDir, std::string_view start) {
  std::string name(start);
  for (int looked = 0;; ++looked) {
    // The count ends chains that run in a circle, such as a ref naming itself, with an empty
    // result. The name is checked on each round because after the first it comes from file
    // content.
    if (looked == kRefLookups || !isSafeGitRef(name)) return {};
    auto value = readLooseRef(gitDir, name);
    // A linked work tree has a few refs of its own, while its branches lie in the common
    // directory, so its own place is tried first.
    if (!value && commonDir != gitDir) value = readLooseRef(commonDir, name);
    // A loose ref overrides a packed one, so packed-refs is consulted only when neither place had
    // a loose file. Its lines hold ids, not further names, so the search ends here.
    if (!value) return readPackedRef(commonDir, name);
    if (value->starts_with("ref:")) {
      name = std::string(trimSpace(std::string_view(*value).substr(4)));
      continue;
    }
    // A loose file with unusable content gives an empty result and does not fall back to
    // packed-refs, whose value could be out of date.
    return isHexId(*value) ? asciiLower(*value) : std::string();
  }
}

gitHead readGitHead(std::string_view dir) {
  auto tree = findWorkTree(dir);
  // An error and the absence of a repository look the same to the caller: both fields stay empty.
  if (!tree || !tree->found) return {};
  auto bytes = readSmallFile(join(tree->gitDir, "HEAD"), kGitPointerLimit);
  if (!bytes) return {};
  const std::string line = firstLine(*bytes);
  if (line.starts_with("ref:")) {
    const std::string ref(trimSpace(std::string_view(line).substr(4)));
    gitHead head;
    // Eleven is the length of "refs/heads/", so refs/heads/feat/x gives "feat/x". In a new
    // repository without commits the branch is set while the commit stays empty.
    if (ref.starts_with("refs/heads/") && isSafeGitRef(ref)) head.branch = ref.substr(11);
    head.commit = resolveGitRef(tree->gitDir, tree->commonDir, ref);
    return head;
  }
  // A detached HEAD holds the id itself, so there is a commit but no branch.
  if (isHexId(line)) return gitHead{{}, asciiLower(line)};
  return {};
}

}  // namespace tovi::gitwork
