/*
 * Restricts, writes and reads whole files named by path, and turns system errors into plain text.
 * Writing goes through an atomicFile in the target's own directory, which is created, filled and
 * moved over the target in that order. Reading opens first and then judges the descriptor, so the
 * checks and the bytes concern the same file even if the name changes meanwhile.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "platform/atomic_file.h"

namespace tovi::platform {
namespace {

std::string opText(std::string_view op, std::string_view path, int e) { return opError(op, path, e).text; }

}  // namespace

outcome restrictToUser(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return err(plainError(opText("lstat", path, errno)));
  if (S_ISLNK(st.st_mode)) return err(plainError(opText("chmod", path, ELOOP)));
  const mode_t mode = S_ISDIR(st.st_mode) ? 0700 : 0600;
  if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0)
    return err(plainError(opText("chmod", path, errno)));
  return {};
}

outcome writePrivate(const std::string& path, std::string_view data) {
  const auto [dir, base] = splitPath(path);
  // Creating, writing and replacing share this message, so a failure names the target and not the
  // temporary.
  auto cannotWrite = [&](const sysError& why) { return err(plainError(format("无法写入 %s：%v", path, why.text))); };
  auto tmp = atomicFile::create(dir, "." + base + ".", 0600);
  if (!tmp) return cannotWrite(tmp.error());
  if (auto w = tmp->write(data); !w) return cannotWrite(w.error());
  if (auto r = tmp->replace(path); !r) return cannotWrite(r.error());
  return {};
}

result<std::string> readFile(const std::string& path, std::size_t limit) {
  std::optional<fileStamp> ignored;
  return readFile(path, limit, ignored);
}

result<std::string> readFile(const std::string& path, std::size_t limit, std::optional<fileStamp>& stamp) {
  stamp.reset();
  // O_NONBLOCK keeps the open of a pipe without a writer from hanging; its type then refuses it
  // below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return err(plainError(opText("open", path, errno)));
  const fileHandle f(fd, path);
  struct stat st;
  if (::fstat(f.fd(), &st) != 0) return err(plainError(opText("stat", path, errno)));
  if (S_ISDIR(st.st_mode)) return err(plainError(opText("read", path, EISDIR)));
  if (!S_ISREG(st.st_mode)) return err(plainError(format("open %s: not a regular file", path)));
  auto tooLarge = [&] { return err(plainError(format("read %s: larger than %d bytes", path, limit))); };
  if (static_cast<std::uint64_t>(st.st_size) > limit) return tooLarge();
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(f.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return err(plainError(opText("read", path, errno)));
    }
    if (n == 0) {
      // A change during the read leaves stamp empty, but the content is still returned.
      const fileStamp before = stampOf(st);
      if (auto after = stampOf(f); after && *after == before) stamp = before;
      return out;
    }
    // The file may have grown since it was looked at.
    if (static_cast<std::size_t>(n) > limit - out.size()) return tooLarge();
    // Only a chunk that fits gets here, so out stays within limit and the subtraction above cannot
    // wrap: with limit 10 and 8 bytes held, a read of 3 is refused because 3 > 2.
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace tovi::platform
