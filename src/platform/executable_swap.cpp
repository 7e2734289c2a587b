#include "platform/executable_swap.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/format.h"

namespace tovi::platform {
namespace {

sysResult<void> renamed(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  const int e = errno;
  return std::unexpected(sysError{e, format("rename %s %s: %s", from, to, reasonText(e))});
}

// The previous executable gets a second name first; the one rename that
// follows replaces the path in a single step. The kernel may refuse the link
// for a file of another user, although the directory is ours.
sysResult<void> linkThenReplace(const std::string& exe, const std::string& old, atomicFile& newFile) {
  if (::link(exe.c_str(), old.c_str()) != 0) {
    const int e = errno;
    return std::unexpected(sysError{e, format("link %s %s: %s", exe, old, reasonText(e))});
  }
  if (auto placed = newFile.replace(exe); !placed) {
    ::unlink(old.c_str());
    return placed;
  }
  return {};
}

// The last resort: the executable moves to old, the new file to its place,
// and back when the second rename fails.
sysResult<void> twoRenames(const std::string& exe, const std::string& old, atomicFile& newFile) {
  if (auto aside = renamed(exe, old); !aside) return aside;
  if (auto placed = newFile.replace(exe); !placed) {
    (void)renamed(old, exe);
    return placed;
  }
  return {};
}

}  // namespace

sysResult<void> swapExecutable(const std::string& exe, atomicFile& newFile) {
  // An exchange puts the new executable in place in one step, whoever owns
  // the old one; the old one then moves from the download's name to old.
  // Where the file system cannot exchange, a link keeps the path whole; where
  // neither works, two renames do with a moment between them.
  if (auto done = newFile.finish(); !done) return done;
  const std::string old = exe + ".old";
  ::unlink(old.c_str());
  auto exchanged = newFile.exchange(exe);
  if (exchanged) {
    if (!renamed(newFile.path(), old)) ::unlink(newFile.path().c_str());
    return {};
  }
  auto linked = linkThenReplace(exe, old, newFile);
  if (linked || (linked.error().errnum != EPERM && linked.error().errnum != EXDEV &&
                 linked.error().errnum != EOPNOTSUPP && linked.error().errnum != EMLINK))
    return linked;
  return twoRenames(exe, old, newFile);
}

}  // namespace tovi::platform
