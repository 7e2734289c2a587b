/*
 * Puts files in place by writing them under temporary names, flushing them and renaming them. For
 * a single file, atomicFile::create opens the temporary, write fills it, and a placing method
 * calls finish before the move; the destructor unlinks a file that was not placed. saveFileSet
 * uses the same class to fill a staging directory, commits the set by renaming that directory to a
 * fixed name, and lets finishFileSet move the files out. The progress of a set is recorded in
 * directory names alone, which is why a later process can complete it. Low-level failures travel
 * as sysError, and the set functions turn them into an outcome through cannotWrite.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "platform/rooted.h"

namespace tovi::platform {
namespace {

// A directory with this exact name means a committed set. Staging names have a further hyphen and
// a random suffix, so a staging directory left by an interrupted save is not mistaken for one.
constexpr std::string_view kSetName = ".tovi-set";
constexpr std::string_view kStagingPrefix = ".tovi-set-";
// With 99 files the indices run from 00 to 98, which keeps the hyphen at position 2, where
// finishFileSet looks for it.
constexpr std::size_t kMaxSetFiles = 99;  // staged names carry a two-digit order

std::string joined(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // A directory that already ends in a slash gets no second one: "/" and "x" give "/x".
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The names in an open directory, "." and ".." left out, sorted by bytes.
sysResult<std::vector<std::string>> namesIn(int dirfd, const std::string& path) {
  // finishFileSet depends on the sorted order: it is what makes "00-" move before "01-".
  auto entries = entriesOf(dirfd, path, true);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (auto& e : *entries) names.push_back(std::move(e.name));
  return names;
}

// Opens the directory name below the open directory at, a final link
// refused; the error names shown.
sysResult<fileHandle> openDirAt(int at, const std::string& name, const std::string& shown) {
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(opError("open", shown, errno));
  return fileHandle(fd, shown);
}

// Removes a directory of plain files that this process made (a staging set).
void removeFlatDir(int parent, const std::string& name) {
  // Works as far as it can and reports nothing. Subdirectories are not entered; if one is present,
  // the final directory removal fails and the directory stays.
  if (auto d = openDirAt(parent, name, name)) {
    if (auto names = namesIn(d->fd(), name))
      for (const auto& n : *names) ::unlinkat(d->fd(), n.c_str(), 0);
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

outcome cannotWrite(std::string_view what, const sysError& why) {
  return err(plainError(format("无法写入 %s：%v", what, why.text)));
}

}  // namespace

std::string reasonText(int errnum) { return reasonCase(std::strerror(errnum)); }

// Takes the error number as an argument, so that errno is read before the formatting here can
// change it.
sysError opError(std::string_view op, std::string_view path, int errnum) {
  return sysError{errnum, format("%s %s: %s", op, path, reasonText(errnum))};
}

sysResult<void> writeAll(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    // A write may take less than it was given: if 4 of 10 bytes go out, the next round offers the
    // other 6. Empty data succeeds without a call.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(opError("write", path, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // "a/b/c" gives "a/b" and "c"; "/a" gives "/" and "a", since cutting before the slash would
  // leave an empty directory name.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

sysResult<std::string> randomSuffix() {
  unsigned char rnd[6];
  std::size_t got = 0;
  while (got < sizeof rnd) {
    // Asks for just the bytes still lacking: after 4 of 6, it requests 2 more at offset 4.
    const ssize_t n = ::getrandom(rnd + got, sizeof rnd - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(opError("getrandom", "", errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return hexLower(std::string_view(reinterpret_cast<const char*>(rnd), sizeof rnd));
}

sysResult<atomicFile> atomicFile::create(const std::string& dir, std::string_view prefix, unsigned mode) {
  // Starts as EEXIST so that the loop condition admits the first attempt. After that a name
  // collision alone leads to another try, up to 16 in all; an error such as ENOENT ends the loop
  // at once.
  sysError last{EEXIST, ""};
  for (int attempt = 0; attempt < 16 && last.errnum == EEXIST; ++attempt) {
    auto suffix = randomSuffix();
    if (!suffix) return std::unexpected(suffix.error());
    std::string path = joined(dir, std::string(prefix) + *suffix);
    // O_EXCL makes the open fail when the name exists, so an existing file is not truncated or
    // shared. The requested final mode waits until finish.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return atomicFile(fd, std::move(path), mode);
    last = opError("open", path, errno);
  }
  return std::unexpected(last);
}

atomicFile::atomicFile(atomicFile&& o) noexcept
    : fd_(o.fd_), path_(std::move(o.path_)), mode_(o.mode_), placed_(o.placed_) {
  // Leaves the source with nothing to close or unlink; otherwise its destructor would delete the
  // file that the new object now owns.
  o.fd_ = -1;
  o.placed_ = true;
}

atomicFile::~atomicFile() {
  if (fd_ >= 0) ::close(fd_);
  // This also covers a file that was finished but whose rename failed or whose target name was
  // taken.
  if (!placed_ && !path_.empty()) ::unlink(path_.c_str());
}

sysResult<void> atomicFile::write(std::string_view data) {
  if (fd_ < 0) return std::unexpected(opError("write", path_, EBADF));
  return writeAll(fd_, data, path_);
}

sysResult<void> atomicFile::finish() {
  // A second call succeeds without doing anything, which lets placeNew be tried again with another
  // name after it returned false.
  if (fd_ < 0) return {};
  const int fd = fd_;
  // Cleared before the steps that can fail, so the destructor cannot close the same number again
  // after it may have been reused.
  fd_ = -1;
  sysResult<void> out;
  // The bits are set before the flush so that fsync covers them too. Unlike the mode given to
  // open, fchmod is not reduced by the umask.
  if (::fchmod(fd, mode_) != 0)
    out = std::unexpected(opError("chmod", path_, errno));
  else if (::fsync(fd) != 0)
    out = std::unexpected(opError("sync", path_, errno));
  // The descriptor is closed whatever happened before, but an earlier error takes precedence over
  // one from close.
  if (::close(fd) != 0 && out) out = std::unexpected(opError("close", path_, errno));
  if (!out) {
    ::unlink(path_.c_str());
    placed_ = true;  // nothing is left to remove
    path_.clear();
  }
  return out;
}

sysResult<void> atomicFile::replace(const std::string& target) {
  if (auto f = finish(); !f) return f;
  if (::rename(path_.c_str(), target.c_str()) != 0)
    return std::unexpected(sysError{errno, format("rename %s %s: %s", path_, target, reasonText(errno))});
  // Set as soon as the rename succeeds: the temporary name is no longer this object's to unlink.
  placed_ = true;
  syncDirectory(splitPath(target).first);
  return {};
}

sysResult<void> atomicFile::exchange(const std::string& target) {
  if (auto f = finish(); !f) return f;
  // The exchange needs both names to exist, so a missing target is an error here, unlike in
  // replace.
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
    return std::unexpected(sysError{errno, format("exchange %s %s: %s", path_, target, reasonText(errno))});
  // Keeps the destructor from unlinking path_, which now holds the former target; what becomes of
  // that is left to the caller.
  placed_ = true;
  syncDirectory(splitPath(target).first);
  return {};
}

sysResult<bool> atomicFile::placeNew(const std::string& target) {
  if (auto f = finish(); !f) return std::unexpected(f.error());
  auto moved = renameNoReplace(AT_FDCWD, path_, AT_FDCWD, target);
  if (!moved) {
    // A taken name is an answer, not a failure. placed_ stays false, so the file is still removed
    // unless a later attempt places it.
    if (moved.error().errnum == EEXIST) return false;
    return std::unexpected(moved.error());
  }
  placed_ = true;
  syncDirectory(splitPath(target).first);
  return true;
}

unsigned sharedFileMode() {
  // Read from /proc because umask() can report the mask only by changing it, for the whole
  // process.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Umask:")) continue;
    // Skips the six characters of "Umask:" and reads octal: "0022" gives 022, and 0666 without
    // those bits is 0644, the same value as the fallback below.
    const unsigned mask = static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0666u & ~mask;
  }
  return 0644;
}

namespace {

int renameWithFlag(int fromDir, const char* from, int toDir, const char* to) {
  return ::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE);
}

// A file system without the flag (FUSE, network and shared-folder file
// systems): the errno of the move, 0 when it was made.
int renameWithoutFlag(int fromDir, const std::string& from, int toDir, const std::string& to) {
  struct stat st{};
  if (::fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    // A hard link never replaces either.
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
      ::unlinkat(fromDir, from.c_str(), 0);
      return 0;
    }
    // A taken name settles the matter. Other link errors fall through to the check and plain
    // rename below.
    if (errno == EEXIST) return EEXIST;
  }
  // No link (a directory, or a file system without them): the target is
  // looked for first. Only an empty directory made in between could still
  // be replaced; anything else makes the rename fail.
  if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  // ENOENT alone shows that the name is free; after another error the rename is not attempted.
  if (errno != ENOENT) return errno;
  if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

sysResult<void> renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
  return renameNoReplaceBy(renameWithFlag, fromDir, from, toDir, to);
}

sysResult<void> renameNoReplaceBy(renameCall withFlag, int fromDir, const std::string& from, int toDir,
                                  const std::string& to) {
  if (withFlag(fromDir, from.c_str(), toDir, to.c_str()) == 0) return {};
  int e = errno;
  // Both codes are taken to mean that the flag is unsupported. Other errors go straight to the
  // caller.
  if (e == EINVAL || e == ENOSYS) e = renameWithoutFlag(fromDir, from, toDir, to);
  if (e == 0) return {};
  // A plain rename onto a filled directory can report ENOTEMPTY. Folding it into EEXIST leaves
  // callers such as saveFileSet one code to test.
  if (e == ENOTEMPTY) e = EEXIST;
  return std::unexpected(sysError{e, format("rename %s %s: %s", from, to, reasonText(e))});
}

sysResult<void> renameNoReplace(const std::string& from, const std::string& to) {
  return renameNoReplace(AT_FDCWD, from, AT_FDCWD, to);
}

void syncDirectory(const std::string& dir) {
  // Failure is not reported, because the rename it follows has already taken effect.
  if (auto d = openDirectory(dir)) ::fsync(d->fd());
}

outcome finishFileSet(const std::string& dir) {
  const std::string setPath = joined(dir, kSetName);
  auto parent = openDirectory(dir);
  if (!parent) {
    if (parent.error().errnum == ENOENT) return {};
    return cannotWrite(dir, parent.error());
  }
  auto set = openDirAt(parent->fd(), std::string(kSetName), setPath);
  if (!set) {
    // The usual case: no set is waiting, which counts as success.
    if (set.error().errnum == ENOENT) return {};
    return cannotWrite(setPath, set.error());
  }
  auto names = namesIn(set->fd(), setPath);
  if (!names) return cannotWrite(setPath, names.error());
  for (const auto& staged : *names) {
    // "NN-name": the order the saver gave, then the file's own name.
    if (staged.size() < 4 || staged[2] != '-') continue;
    // Drops the three-character prefix: "07-a.json" becomes "a.json".
    const std::string name = staged.substr(3);
    // ENOENT is tolerated because another process may be finishing the same set and may have moved
    // this file first.
    if (::renameat(set->fd(), staged.c_str(), parent->fd(), name.c_str()) != 0 && errno != ENOENT)
      return cannotWrite(joined(dir, name), opError("rename", joined(setPath, staged), errno));
  }
  ::fsync(parent->fd());
  // Comes after the flush above, so the moves are on disk before the mark of a committed set
  // disappears. The removal fails if a skipped entry remains, and that is not reported.
  if (::unlinkat(parent->fd(), std::string(kSetName).c_str(), AT_REMOVEDIR) == 0) ::fsync(parent->fd());
  return {};
}

namespace {

// A directory where a file of the set goes would stop the move into place
// after the set was committed: it is refused before anything is staged.
outcome refuseDirectoryTargets(int parent, const std::string& dir, std::span<const namedContent> files) {
  for (const auto& f : files) {
    struct stat st{};
    const std::string name(f.name);
    // Links are not followed: rename replaces a link itself, even one that leads to a directory,
    // so it is no obstacle.
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      return cannotWrite(joined(dir, name), opError("rename", joined(dir, name), EISDIR));
  }
  return {};
}

}  // namespace

outcome canSaveFileSet(const std::string& dir, std::span<const namedContent> files) {
  // The nearest directory on the way that exists must take new entries.
  std::string at = dir;
  struct stat st{};
  // Climbs until something exists: for "/a/b/c" with just "/a" present, it tries "/a/b/c", "/a/b"
  // and then "/a".
  while (::stat(at.c_str(), &st) != 0) {
    if (errno != ENOENT) return cannotWrite(dir, opError("stat", at, errno));
    const std::string parent = splitPath(at).first;
    // splitPath returns "/" for "/" and "." for ".", so an unchanged path means there is nothing
    // further up and the loop must end.
    if (parent == at) return cannotWrite(dir, opError("stat", at, ENOENT));
    at = parent;
  }
  if (!S_ISDIR(st.st_mode)) return cannotWrite(dir, opError("mkdir", dir, ENOTDIR));
  if (::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return cannotWrite(dir, opError("access", at, errno));
  // When dir itself does not exist yet, nothing inside it can stand in the way of a file.
  if (at != dir) return {};
  auto parent = openDirectory(dir);
  if (!parent) return cannotWrite(dir, parent.error());
  return refuseDirectoryTargets(parent->fd(), dir, files);
}

outcome saveFileSet(const std::string& dir, std::span<const namedContent> files) {
  if (files.size() > kMaxSetFiles) return cannotWrite(dir, opError("write", dir, E2BIG));
  // The directory must already exist; it is not created here.
  auto parent = openDirectory(dir);
  if (!parent) return cannotWrite(dir, parent.error());
  if (auto ok = refuseDirectoryTargets(parent->fd(), dir, files); !ok) return ok;
  auto suffix = randomSuffix();
  if (!suffix) return cannotWrite(dir, suffix.error());
  const std::string staging = std::string(kStagingPrefix) + *suffix;
  const std::string stagingPath = joined(dir, staging);
  if (::mkdirat(parent->fd(), staging.c_str(), 0700) != 0)
    return cannotWrite(dir, opError("mkdir", stagingPath, errno));
  // Removes the staging directory on every return before the commit. It keeps a reference to
  // staging, which is declared earlier and so outlives it.
  struct cleanup {
    int parent;
    const std::string& name;
    bool armed = true;
    ~cleanup() {
      if (armed) removeFlatDir(parent, name);
    }
  } guard{parent->fd(), staging};

  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string target = joined(dir, files[i].name);
    // Index 3 and the name "config" give "03-config", the form finishFileSet takes apart again.
    const std::string staged = joined(stagingPath, format("%02d-%s", static_cast<int>(i), files[i].name));
    auto f = atomicFile::create(stagingPath, ".tmp-", 0600);
    if (!f) return cannotWrite(target, f.error());
    if (auto w = f->write(files[i].data); !w) return cannotWrite(target, w.error());
    if (auto r = f->replace(staged); !r) return cannotWrite(target, r.error());
  }
  // At most four renames with up to three finishing runs between them, so other savers that keep
  // committing cannot hold this loop forever.
  for (int attempt = 0;; ++attempt) {
    auto committed = renameNoReplace(parent->fd(), staging, parent->fd(), std::string(kSetName));
    if (committed) break;
    // An earlier set was committed and not finished: finish it, then ours.
    if (committed.error().errnum != EEXIST || attempt == 3) return cannotWrite(dir, committed.error());
    // The earlier set goes into place first, so where both contain the same name the newer file
    // ends on top.
    if (auto done = finishFileSet(dir); !done) return done;
  }
  // The staging name is gone after the rename, so the guard has nothing left to remove.
  guard.armed = false;
  ::fsync(parent->fd());
  if (auto done = finishFileSet(dir); !done) {
    // The caller reports the save as failed: what is left of the set must
    // not be completed later by a reader.
    removeFlatDir(parent->fd(), std::string(kSetName));
    ::fsync(parent->fd());
    return done;
  }
  return {};
}

}  // namespace tovi::platform
