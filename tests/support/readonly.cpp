/*
 * Takes write access to a directory away, runs the piece and gives the access back, by inode flag
 * for root and by mode bits for others.
 */
#include "support/readonly.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi::testing {
namespace {

// Sets or clears the immutable flag of dir.
bool setImmutable(const std::string& dir, bool on) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that only the immutable bit changes.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::optional<runResult> withReadOnlyDir(const std::string& dir, const std::function<runResult()>& piece) {
  if (::geteuid() == 0) {
    if (!setImmutable(dir, true)) return std::nullopt;
    // The destructor clears the flag even if the piece throws; an immutable directory could not be
    // removed later.
    struct clearAtEnd {
      const std::string& dir;
      ~clearAtEnd() { setImmutable(dir, false); }
    } guard{dir};
    return piece();
  }
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0 || ::chmod(dir.c_str(), 0555) != 0) return std::nullopt;
  runResult r = piece();
  ::chmod(dir.c_str(), st.st_mode & 07777);
  return r;
}

}  // namespace tovi::testing
