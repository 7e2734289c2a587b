// Lock files: one exclusively created file per guarded resource, judged
// stale by its age alone and taken over by renaming a new lock over it.
// The holder knows its lock by device, inode and modification time, so a
// lock that was taken over, or a recycled inode, is never mistaken for its
// own. Two flavours: takeLock waits up to 5 seconds and counts a lock older
// than 60 seconds as stale; lockFile does not wait and counts one older than
// 600 seconds as stale. A lock dated further ahead than its window is
// stale too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/failure.h"
#include "platform/files.h"

namespace tovi::platform {

using wallClock = std::chrono::system_clock;

// What makes a lock file the one its holder created.
struct fileIdentity {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t mtimeNs = 0;  // modification time, nanoseconds since the epoch
  bool operator==(const fileIdentity&) const = default;
};

// A held lock; releasing it (or its end) removes the lock only while its
// name still denotes the file this holder created.
class heldLock {
 public:
  heldLock(int dirfd, std::string name, fileIdentity id, fileHandle owned = {})
      : dirfd_(dirfd), name_(std::move(name)), id_(id), owned_(std::move(owned)) {}
  heldLock(heldLock&& o) noexcept;
  heldLock& operator=(heldLock&&) = delete;
  heldLock(const heldLock&) = delete;
  heldLock& operator=(const heldLock&) = delete;
  ~heldLock() { release(); }

  void release();
  const fileIdentity& identity() const { return id_; }

 private:
  int dirfd_;
  std::string name_;
  fileIdentity id_;
  fileHandle owned_;  // the directory, for lockFile's locks
  bool released_ = false;
};

// The lock text: the process id in decimal and a line feed.
std::string lockContent(long pid);

// Creates name in dir exclusively with bits 0600 and writes lockContent;
// EEXIST when it exists. A lock that could not be written is removed.
sysResult<fileIdentity> createLock(const fileHandle& dir, const std::string& name);

// Removes name only while it is the file of the identity; errors are ignored.
void releaseLock(const fileHandle& dir, const std::string& name, const fileIdentity& id);

// The identity of name in dir, a link not followed.
sysResult<fileIdentity> lockIdentity(const fileHandle& dir, const std::string& name);

// Whether a lock of that identity is stale at now: older than limit, or
// dated further ahead than limit (the clock stepped back after its holder
// crashed, and waiting for it would never end).
bool isStale(const fileIdentity& id, wallClock::time_point now, std::chrono::seconds limit);

// Replaces the stale lock name (of identity stale) with a new one of this
// process, serialised by name + ".takeover". The new identity, or none when
// another process got there first or the lock changed meanwhile.
sysResult<std::optional<fileIdentity>> takeOverLock(const fileHandle& dir, const std::string& name,
                                                    const fileIdentity& stale, wallClock::time_point now);

// The clock of a waiting lock: now, and a pause that returns false when the
// caller's run was cancelled during it.
struct lockWaiter {
  std::function<wallClock::time_point()> now;
  std::function<bool(std::chrono::milliseconds)> pause;
};

// Tries every 50 ms for 5 s; a stale lock (older than 60 s) is taken over
// when first seen. No value (and no failure) when it was not acquired; the
// failures are code 1: "无法建立锁文件 %s：%v", "无法接管锁文件 %s：%v",
// "被中断".
result<std::optional<heldLock>> takeLock(const lockWaiter& w, const fileHandle& dir, const std::string& name);

// Why lockFile gave no lock.
enum class lockRefusal { busy, noPermission, failed };
struct lockFailure {
  lockRefusal kind = lockRefusal::failed;
  sysError cause;  // empty for busy
};

// Whether an error means the directory cannot be written (permission
// denied, read-only file system).
bool isNoPermission(int errnum);

// Opens dir (links followed) and takes name there without waiting: at most
// two tries, a lock older than 600 s taken over; a live lock is busy.
std::expected<heldLock, lockFailure> lockFile(const std::string& dir, const std::string& name,
                                              wallClock::time_point now);

}  // namespace tovi::platform
