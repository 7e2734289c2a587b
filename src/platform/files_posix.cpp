/*
 * Wraps POSIX file calls so that a failure comes back as a sysError with errno and a text naming
 * call and path. Opens yield a fileHandle that owns the descriptor; lookAt, stampOf and readUpTo
 * work on that handle, so they concern the file that was opened even if its path is renamed
 * meanwhile. The forms taking a directory handle resolve names relative to its descriptor and use
 * its stored path just for messages and for the paths of new handles.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tovi::platform {
namespace {

sysError lastError(std::string_view op, std::string_view path) {
  // Saved first, because the string work below may allocate and change errno.
  const int e = errno;
  return sysError{e, std::string(op) + " " + std::string(path) + ": " + std::strerror(e)};
}

entryInfo infoOf(const struct stat& st) {
  entryInfo info;
  info.size = static_cast<std::int64_t>(st.st_size);
  if (S_ISREG(st.st_mode))
    info.kind = entryKind::regular;
  else if (S_ISDIR(st.st_mode))
    info.kind = entryKind::directory;
  else if (S_ISLNK(st.st_mode))
    info.kind = entryKind::symlink;
  return info;
}

// Clears O_NONBLOCK again after an open that used it, so reads block as usual.
void blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// O_NOFOLLOW makes the open fail when the last component is a link, and O_NOCTTY keeps a terminal
// device from becoming the controlling terminal. O_NONBLOCK matters for a pipe without a writer,
// where a read-only open would otherwise hang.
constexpr int kNoBlockFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

}  // namespace

bool sysError::notFound() const { return errnum == ENOENT; }

fileHandle& fileHandle::operator=(fileHandle&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far would leak if it were just overwritten; the self-assignment test
    // above keeps a handle from closing the one it is about to keep.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

fileHandle::~fileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

sysResult<entryInfo> lookNoFollow(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(lastError("lstat", path));
  return infoOf(st);
}

sysResult<entryInfo> lookAt(const fileHandle& f) {
  struct stat st;
  if (::fstat(f.fd(), &st) != 0) return std::unexpected(lastError("stat", f.path()));
  return infoOf(st);
}

sysResult<fileHandle> openNoBlock(const std::string& path) {
  const int fd = ::open(path.c_str(), kNoBlockFlags);
  if (fd < 0) return std::unexpected(lastError("open", path));
  blocking(fd);
  return fileHandle(fd, path);
}

sysResult<fileHandle> openReadOnly(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(lastError("open", path));
  return fileHandle(fd, path);
}

sysResult<fileHandle> openNoBlockFollowing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(lastError("open", path));
  blocking(fd);
  return fileHandle(fd, path);
}

sysResult<std::string> readUpTo(const fileHandle& f, std::size_t n) {
  std::string out;
  char buf[65536];
  while (out.size() < n) {
    // Asks for no more than is still missing: with n = 70000 the first read asks for 65536 bytes
    // and, if it gets them all, the second for 4464.
    const std::size_t want = std::min(sizeof buf, n - out.size());
    const ssize_t got = ::read(f.fd(), buf, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(lastError("read", f.path()));
    }
    // Zero means the end of the file, so a result shorter than n is still a success.
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

sysResult<std::string> resolveLinks(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::unexpected(lastError("realpath", path));
  return std::string(resolved.get());
}

sysResult<fileStamp> stampOf(const fileHandle& f) {
  struct stat st{};
  if (::fstat(f.fd(), &st) != 0) return std::unexpected(lastError("fstat", f.path()));
  return stampOf(st);
}

fileStamp stampOf(const struct stat& st) {
  // Seconds and nanoseconds join in one count: 2 s and 5 ns give 2000000005.
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return {fileID{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
          static_cast<std::int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::string stampLine(const fileStamp& s) {
  return std::to_string(s.id.dev) + " " + std::to_string(s.id.ino) + " " + std::to_string(s.size) + " " +
         std::to_string(s.mtimeNs) + " " + std::to_string(s.ctimeNs);
}

std::optional<fileStamp> runningImageStamp() {
#ifdef __linux__
  // The kernel's link leads to the running image even after its path was renamed or replaced, so
  // this open has to follow it.
  auto f = openReadOnly("/proc/self/exe");
  if (!f) return std::nullopt;
  auto s = stampOf(*f);
  if (!s) return std::nullopt;
  return *s;
#else
  return std::nullopt;
#endif
}

sysResult<fileID> fileIDOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(lastError("stat", path));
  return fileID{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

sysResult<fileID> runningImage() {
#ifdef __linux__
  return fileIDOf("/proc/self/exe");
#else
  return std::unexpected(sysError{ENOSYS, "the running program is unknown here"});
#endif
}

namespace {

bool isLeftoverName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 12) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

void removeLeftoverFiles(const std::string& dir, std::string_view prefix) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  // Names are collected before anything is removed, since it is unspecified whether readdir
  // returns entries that are added or removed during the scan.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (isLeftoverName(e->d_name, prefix)) names.emplace_back(e->d_name);
  }
  for (const auto& n : names) {
    struct stat st{};
    // The type is that of the entry itself; a directory with a matching name is left alone, and an
    // entry already gone is skipped.
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ::unlinkat(fd, n.c_str(), 0);
  }
  ::closedir(d);  // closes fd too
}

sysResult<fileHandle> openDirBeneath(const std::string& base, std::span<const std::string> parts) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(lastError("open", base));
  fileHandle dir(fd, base);
  for (const auto& part : parts) {
    const std::string path = dir.path() + "/" + part;
    // Opening relative to the previous descriptor ties each step to the directory just opened,
    // even if a path above it changes. O_NOFOLLOW looks at the last component alone, so a part has
    // to be a single name.
    const int next = ::openat(dir.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return std::unexpected(lastError("open", path));
    // The move assignment closes the parent's descriptor, which is no longer needed once next is
    // open.
    dir = fileHandle(next, path);
  }
  return dir;
}

sysResult<entryInfo> lookNoFollowAt(const fileHandle& dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(lastError("lstat", dir.path() + "/" + name));
  return infoOf(st);
}

sysResult<fileHandle> openNoBlockAt(const fileHandle& dir, const std::string& name) {
  const std::string path = dir.path() + "/" + name;
  const int fd = ::openat(dir.fd(), name.c_str(), kNoBlockFlags);
  if (fd < 0) return std::unexpected(lastError("open", path));
  blocking(fd);
  return fileHandle(fd, path);
}

}  // namespace tovi::platform
