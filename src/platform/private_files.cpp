#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace tovi::platform {
namespace {

// The system's reason in the lower-case form error texts use.
std::string reason(int e) {
  std::string s = std::strerror(e);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string opError(std::string_view op, std::string_view path, int e) {
  return format("%s %s: %s", op, path, reason(e));
}

class ownedFd {
 public:
  explicit ownedFd(int fd = -1) : fd_(fd) {}
  ~ownedFd() { reset(); }
  ownedFd(const ownedFd&) = delete;
  ownedFd& operator=(const ownedFd&) = delete;
  int get() const { return fd_; }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  // Closes now; the close's own error, 0 for none.
  int reset() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// The temporary file beside the target; removed unless committed.
class tempFile {
 public:
  tempFile() = default;
  ~tempFile() {
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
  }
  tempFile(const tempFile&) = delete;
  tempFile& operator=(const tempFile&) = delete;

  // Creates "." + base + "." + random part in dir, exclusively, mode 0600.
  // On failure, the errno and the last name tried.
  int create(const std::string& dir, const std::string& base) {
    int e = EEXIST;
    for (int attempt = 0; attempt < 16 && e == EEXIST; ++attempt) {
      unsigned char rnd[6];
      if (::getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) return errno;
      std::string name = dir + "/." + base + ".";
      for (unsigned char b : rnd) name += format("%x", static_cast<unsigned>(b) | 0x100u).substr(1);
      tried_ = name;
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_.adopt(fd);
        path_ = std::move(name);
        return 0;
      }
      e = errno;
    }
    return e;
  }
  int fd() const { return fd_.get(); }
  int close() { return fd_.reset(); }
  const std::string& path() const { return path_.empty() ? tried_ : path_; }
  void commit() { committed_ = true; }

 private:
  ownedFd fd_;
  std::string path_;
  std::string tried_;
  bool committed_ = false;
};

int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Makes the rename durable; a failure here changes nothing that readers see.
void syncDirectory(const std::string& dir) {
  ownedFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) ::fsync(d.get());
}

}  // namespace

outcome restrictToUser(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return err(plainError(opError("lstat", path, errno)));
  if (S_ISLNK(st.st_mode)) return err(plainError(opError("chmod", path, ELOOP)));
  const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : 0600;
  if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0)
    return err(plainError(opError("chmod", path, errno)));
  return {};
}

outcome writePrivate(const std::string& path, std::string_view data) {
  const auto [dir, base] = splitPath(path);
  auto cannotWrite = [&](const std::string& why) { return err(plainError(format("无法写入 %s：%v", path, why))); };
  tempFile tmp;
  if (int e = tmp.create(dir, base)) return cannotWrite(opError("open", tmp.path(), e));
  if (auto r = restrictToUser(tmp.path()); !r)
    return err(plainError(format("无法设置 %s 的权限：%v", path, r.error())));
  if (::ftruncate(tmp.fd(), 0) != 0) return cannotWrite(opError("truncate", tmp.path(), errno));
  if (int e = writeAll(tmp.fd(), data)) return cannotWrite(opError("write", tmp.path(), e));
  if (::fsync(tmp.fd()) != 0) return cannotWrite(opError("sync", tmp.path(), errno));
  if (int e = tmp.close()) return cannotWrite(opError("close", tmp.path(), e));
  if (::rename(tmp.path().c_str(), path.c_str()) != 0)
    return cannotWrite(format("rename %s %s: %s", tmp.path(), path, reason(errno)));
  tmp.commit();
  syncDirectory(dir);
  return {};
}

result<std::string> readFile(const std::string& path) {
  ownedFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (f.get() < 0) return err(plainError(opError("open", path, errno)));
  struct stat st;
  if (::fstat(f.get(), &st) != 0) return err(plainError(opError("stat", path, errno)));
  if (S_ISDIR(st.st_mode)) return err(plainError(opError("read", path, EISDIR)));
  if (!S_ISREG(st.st_mode)) return err(plainError(format("open %s: not a regular file", path)));
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return err(plainError(opError("read", path, errno)));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace tovi::platform
