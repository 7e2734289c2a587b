/*
 * Makes a named file serve as a lock between processes: whoever creates it with O_EXCL holds it.
 * takeLock retries until a deadline, while lockFile does not wait and reports a held lock as busy.
 * A lock that is too old goes to takeOverLock, which renames a fresh file over it under a second
 * lock. Device, inode and modification time together identify one particular lock, so release and
 * take-over can tell it from a successor under the same name.
 */
#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/format.h"
#include "platform/atomic_file.h"

namespace tovi::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kWaitFor{5};
constexpr milliseconds kWaitStep{50};
constexpr seconds kStaleAfter{60};
constexpr seconds kNoWaitStaleAfter{600};

fileIdentity identityOf(const struct stat& st) {
  return fileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::string inDir(const fileHandle& dir, const std::string& name) { return dir.path() + "/" + name; }

}  // namespace

heldLock::heldLock(heldLock&& o) noexcept
    : dirfd_(o.dirfd_), name_(std::move(o.name_)), id_(o.id_), owned_(std::move(o.owned_)), released_(o.released_) {
  o.released_ = true;
}

void heldLock::release() {
  if (released_) return;
  released_ = true;
  struct stat st;
  // After a take-over the name belongs to another holder, whose file must stay; the name is
  // therefore removed only while it still shows the identity recorded at creation.
  if (::fstatat(dirfd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && identityOf(st) == id_)
    ::unlinkat(dirfd_, name_.c_str(), 0);
  // Closed last, because dirfd_ may be the very descriptor that owned_ holds.
  owned_ = fileHandle();
}

std::string lockContent(long pid) { return format("%d\n", pid); }

sysResult<fileIdentity> createLock(const fileHandle& dir, const std::string& name) {
  const int fd = ::openat(dir.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(opError("open", inDir(dir, name), errno));
  const std::string text = lockContent(static_cast<long>(::getpid()));
  std::optional<sysError> failed;
  const ssize_t n = ::write(fd, text.data(), text.size());
  if (n != static_cast<ssize_t>(text.size())) failed = opError("write", inDir(dir, name), n < 0 ? errno : EIO);
  struct stat st{};
  // Taken after the write, which sets the modification time; an earlier stat could give an
  // identity that later look-ups do not match.
  if (!failed && ::fstat(fd, &st) != 0) failed = opError("stat", inDir(dir, name), errno);
  if (::close(fd) != 0 && !failed) failed = opError("close", inDir(dir, name), errno);
  if (failed) {
    ::unlinkat(dir.fd(), name.c_str(), 0);
    return std::unexpected(*failed);
  }
  return identityOf(st);
}

void releaseLock(const fileHandle& dir, const std::string& name, const fileIdentity& id) {
  heldLock(dir.fd(), name, id).release();
}

sysResult<fileIdentity> lockIdentity(const fileHandle& dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(opError("lstat", inDir(dir, name), errno));
  return identityOf(st);
}

bool isStale(const fileIdentity& id, wallClock::time_point now, seconds limit) {
  const auto mtime =
      wallClock::time_point(std::chrono::duration_cast<wallClock::duration>(std::chrono::nanoseconds(id.mtimeNs)));
  // A time far in the future counts as stale too, or a clock set back could keep a dead lock alive
  // for long. With a limit of 60 s, 61 s in either direction is stale and exactly 60 s is not.
  return now - mtime > limit || mtime - now > limit;
}

sysResult<std::optional<fileIdentity>> takeOverLock(const fileHandle& dir, const std::string& name,
                                                    const fileIdentity& stale, wallClock::time_point now) {
  // The guard lets one contender at a time compare and rename. Without it, two that saw the same
  // stale lock could both pass the comparison, and the second rename would replace the first one's
  // new lock.
  const std::string guardName = name + ".takeover";
  auto guard = createLock(dir, guardName);
  if (!guard) {
    if (guard.error().errnum != EEXIST) return std::unexpected(guard.error());
    // A contender that died mid take-over leaves its guard; it ages like a lock.
    if (auto g = lockIdentity(dir, guardName); g && isStale(*g, now, kStaleAfter)) releaseLock(dir, guardName, *g);
    return std::optional<fileIdentity>();
  }
  heldLock guardHeld(dir.fd(), guardName, *guard);
  auto suffix = randomSuffix();
  if (!suffix) return std::unexpected(suffix.error());
  const std::string fresh = name + ".new-" + *suffix;
  auto id = createLock(dir, fresh);
  if (!id) return std::unexpected(id.error());
  // Looked up again under the guard, since the lock may have been released or taken over after the
  // caller judged it stale.
  auto current = lockIdentity(dir, name);
  if (current && *current == stale) {
    // The rename replaces the old lock in one step, leaving no moment when the name is free for
    // another O_EXCL. Device, inode and modification time go along with the file, so the identity
    // in id stays good.
    if (::renameat(dir.fd(), fresh.c_str(), dir.fd(), name.c_str()) != 0) {
      const sysError e = opError("rename", inDir(dir, fresh), errno);
      ::unlinkat(dir.fd(), fresh.c_str(), 0);
      return std::unexpected(e);
    }
    return std::optional<fileIdentity>(*id);
  }
  ::unlinkat(dir.fd(), fresh.c_str(), 0);
  return std::optional<fileIdentity>();
}

result<std::optional<heldLock>> takeLock(const lockWaiter& w, const fileHandle& dir, const std::string& name) {
  const auto deadline = w.now() + kWaitFor;
  for (;;) {
    auto id = createLock(dir, name);
    // The result borrows the descriptor of dir, which has to stay open until the lock is released.
    if (id) return std::optional<heldLock>(std::in_place, dir.fd(), name, *id);
    if (id.error().errnum != EEXIST)
      return err(fail(exitCode::failed, format("无法建立锁文件 %s：%v", name, id.error().text)));
    const auto now = w.now();
    if (auto held = lockIdentity(dir, name); held && isStale(*held, now, kStaleAfter)) {
      auto taken = takeOverLock(dir, name, *held, now);
      if (!taken) return err(fail(exitCode::failed, format("无法接管锁文件 %s：%v", name, taken.error().text)));
      if (*taken) return std::optional<heldLock>(std::in_place, dir.fd(), name, **taken);
    }
    if (now > deadline) return std::optional<heldLock>();
    if (!w.pause(kWaitStep)) return err(fail(exitCode::failed, "被中断"));
  }
}

bool isNoPermission(int errnum) { return errnum == EACCES || errnum == EPERM || errnum == EROFS; }

std::expected<heldLock, lockFailure> lockFile(const std::string& dir, const std::string& name,
                                              wallClock::time_point now) {
  auto refuse = [](const sysError& e) {
    return std::unexpected(lockFailure{isNoPermission(e.errnum) ? lockRefusal::noPermission : lockRefusal::failed, e});
  };
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return refuse(opError("open", dir, errno));
  fileHandle handle(fd, dir);
  // A second try pays off when the first one removed a leftover guard, or when the stale lock was
  // released before the take-over reached it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto id = createLock(handle, name);
    if (id) return heldLock(fd, name, *id, std::move(handle));
    if (id.error().errnum != EEXIST) return refuse(id.error());
    auto held = lockIdentity(handle, name);
    if (!held || !isStale(*held, now, kNoWaitStaleAfter)) break;
    auto taken = takeOverLock(handle, name, *held, now);
    if (!taken) return refuse(taken.error());
    if (*taken) return heldLock(fd, name, **taken, std::move(handle));
  }
  return std::unexpected(lockFailure{lockRefusal::busy, {}});
}

}  // namespace tovi::platform
