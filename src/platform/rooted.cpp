/*
 * Works on files named relative to an open root directory, resolving parents beneath that root
 * instead of joining path strings. A relative path is split by locate into an open parent
 * descriptor and a last name, and the operations then hand that pair to an *at system call, which
 * acts on the last name itself and not on what a link there points to. Listing is the exception:
 * it opens its whole path through openBeneath. Errors carry their errno, which small predicates
 * classify for callers. The functions at the end take whole paths instead and check that a path
 * still names the directory that was opened.
 */
#include "platform/rooted.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/format.h"
#include "platform/atomic_file.h"

namespace tovi::platform {
namespace {

// Bounds the recursion of removeTreeAt, which holds one open descriptor per directory level.
constexpr int kMaxTreeDepth = 256;

// Builds the name used in messages and in returned handles; the root shows as its own path,
// without a trailing "/.".
std::string shown(const fileHandle& root, std::string_view rel) {
  if (rel.empty() || rel == ".") return root.path();
  return root.path() + "/" + std::string(rel);
}

// The number 0 matches no errno, so isNotFound, isExists and isUnsupported all answer false for
// such an error.
sysError message(std::string text) { return sysError{0, std::move(text)}; }

// A pipe, socket or device matches no branch and leaves kind at its default. The identity combines
// seconds and nanoseconds into one number: 5 s and 7 ns become 5000000007.
entryStat statOf(const struct stat& st) {
  entryStat out;
  out.size = static_cast<std::int64_t>(st.st_size);
  out.mode = static_cast<unsigned>(st.st_mode & 07777);
  if (S_ISREG(st.st_mode))
    out.kind = entryKind::regular;
  else if (S_ISDIR(st.st_mode))
    out.kind = entryKind::directory;
  else if (S_ISLNK(st.st_mode))
    out.kind = entryKind::symlink;
  out.id = fileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return out;
}

// Opens the directory dir beneath root, following only links that stay
// inside it; where the kernel lacks openat2, no link at all.
int openBeneath(int root, const std::string& dir) {
  // An empty dir means the root itself. It is opened anew, so the caller owns and closes the
  // result in this case too.
  if (dir.empty()) return ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root, dir.c_str(), &how, sizeof how);
  // Besides a kernel without the call (ENOSYS), EPERM leads to the walk below, because system call
  // filters may answer that way. Any other error is final, with errno left for the caller.
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  int cur = ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Walks one component at a time, holding one descriptor: "a/b" opens "a" beneath root, then "b"
  // beneath "a", and start ends at 4, past the size of 3. A failed open makes cur negative and
  // ends the loop.
  for (std::size_t start = 0; cur >= 0 && start < dir.size();) {
    auto slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    const std::string part = dir.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    // Refused even where it would stay inside, so "a/../b" fails here. EXDEV is also what openat2
    // reports for a path that leaves the root.
    if (part == "..") {
      ::close(cur);
      errno = EXDEV;
      return -1;
    }
    const int next = ::openat(cur, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // close may overwrite errno, and callers build their message from the errno of the openat.
    const int e = errno;
    ::close(cur);
    errno = e;
    cur = next;
  }
  return cur;
}

// The parent of rel opened beneath root (the root itself, borrowed, for a
// single name), and the last component.
struct place {
  // Empty when the parent is the root itself; fd is then borrowed, so a place must not outlive the
  // root handle it came from. Otherwise owned closes fd when the place ends.
  fileHandle owned;
  int fd = -1;
  std::string last;  // "." for the root itself
  std::string path;  // the parent, for messages
};

// Only the parent is opened; the last name need not exist and is not examined, so callers that
// create, remove or stat share this step. "a/b/c/" yields the parent "a/b" and the last name "c".
sysResult<place> locate(const fileHandle& root, std::string_view rel) {
  std::string r(rel);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (r.empty() || r == ".") return place{{}, root.fd(), ".", root.path()};
  const auto slash = r.rfind('/');
  std::string last = slash == std::string::npos ? r : r.substr(slash + 1);
  // A final "." or ".." after a slash would act on a directory other than the named parent's
  // entry. A lone "/" ends here as well, since its last component is empty.
  if (last == "." || last == ".." || last.empty()) return std::unexpected(opError("open", shown(root, rel), EINVAL));
  if (slash == std::string::npos) return place{{}, root.fd(), std::move(last), root.path()};
  const std::string dir = r.substr(0, slash);
  const int fd = openBeneath(root.fd(), dir);
  if (fd < 0) return std::unexpected(opError("open", shown(root, dir), errno));
  return place{fileHandle(fd, shown(root, dir)), fd, std::move(last), shown(root, dir)};
}

// Removes name beneath the open directory parent, children before their directory. An entry that
// is already gone counts as removed, so a concurrent removal is no error. The first real failure
// stops the work, and what was deleted before it stays deleted.
sysResult<void> removeTreeAt(int parent, const std::string& name, const std::string& path, int depth) {
  struct stat st;
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(opError("lstat", path, errno));
  }
  if (S_ISDIR(st.st_mode)) {
    // The entry removal started from has depth 0, so a directory at depth 256 is refused before it
    // is opened.
    if (depth >= kMaxTreeDepth) return std::unexpected(opError("remove", path, ELOOP));
    // O_NOFOLLOW makes this fail if a link replaced the directory after the look above, so the
    // removal does not descend into the link's target.
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return {};
      return std::unexpected(opError("open", path, errno));
    }
    fileHandle dir(fd, path);
    // The list is complete before the first deletion, so removing entries does not disturb the
    // reading of the directory. Kinds are enough here, as the recursive call looks at the entry
    // again.
    auto entries = entriesOf(fd, path, true);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& e : *entries)
      if (auto r = removeTreeAt(fd, e.name, path + "/" + e.name, depth + 1); !r) return r;
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      return std::unexpected(opError("remove", path, errno));
    return {};
  }
  // For a symbolic link this removes the link and leaves its target alone.
  if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
    return std::unexpected(opError("remove", path, errno));
  return {};
}

}  // namespace

sysResult<std::vector<dirEntry>> entriesOf(int dirfd, const std::string& path, bool kindOnly) {
  // Opens the directory again rather than duplicating the descriptor, because a duplicate shares
  // its read position. closedir also closes this one, while dirfd remains the caller's.
  const int dup = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return std::unexpected(opError("open", path, errno));
  DIR* d = ::fdopendir(dup);
  if (!d) {
    const int e = errno;
    ::close(dup);
    return std::unexpected(opError("open", path, e));
  }
  std::vector<dirEntry> out;
  std::optional<sysError> failed;
  // readdir returns null both at the end and on an error, and errno is what tells them apart.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    // The directory record already tells the kind, which saves a stat per entry; size, mode and id
    // then keep their defaults. A file system that reports no type falls through to the full
    // look-up.
    if (kindOnly && (e->d_type == DT_REG || e->d_type == DT_DIR || e->d_type == DT_LNK)) {
      dirEntry known{std::string(n), {}};
      known.st.kind = e->d_type == DT_REG   ? entryKind::regular
                      : e->d_type == DT_DIR ? entryKind::directory
                                            : entryKind::symlink;
      out.push_back(std::move(known));
      errno = 0;
      continue;
    }
    struct stat st;
    if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      failed = opError("lstat", path + "/" + std::string(n), errno);
      break;
    }
    out.push_back({std::string(n), statOf(st)});
    errno = 0;
  }
  if (!failed && errno != 0) failed = opError("readdir", path, errno);
  ::closedir(d);
  // A partial list is dropped, so a caller cannot take it for the whole directory.
  if (failed) return std::unexpected(*failed);
  // Sorting by name makes the result independent of the order the file system keeps.
  std::sort(out.begin(), out.end(), [](const dirEntry& a, const dirEntry& b) { return a.name < b.name; });
  return out;
}

bool isNotFound(const sysError& e) { return e.errnum == ENOENT; }
// A rename onto a directory that is not empty may report either number, depending on the file
// system.
bool isExists(const sysError& e) { return e.errnum == EEXIST || e.errnum == ENOTEMPTY; }

// Follows links, the last component included; openVerified is the stricter way to open a directory
// by path.
sysResult<fileHandle> openDirectory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(opError("open", path, errno));
  return fileHandle(fd, path);
}

sysResult<entryStat> statHandle(const fileHandle& h) {
  struct stat st;
  if (::fstat(h.fd(), &st) != 0) return std::unexpected(opError("stat", h.path(), errno));
  return statOf(st);
}

sysResult<entryStat> statIn(const fileHandle& root, std::string_view rel) {
  auto at = locate(root, rel);
  if (!at) return std::unexpected(at.error());
  // The root has no parent entry to look up, so its own descriptor answers.
  if (at->last == ".") return statHandle(root);
  struct stat st;
  if (::fstatat(at->fd, at->last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(opError("lstat", shown(root, rel), errno));
  return statOf(st);
}

sysResult<fileHandle> openDirIn(const fileHandle& root, std::string_view rel) {
  auto at = locate(root, rel);
  if (!at) return std::unexpected(at.error());
  // The caller gets a descriptor of its own, so closing the result leaves root open.
  if (at->last == ".") {
    const int fd = ::openat(root.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(opError("open", root.path(), errno));
    return fileHandle(fd, root.path());
  }
  // A link as the last component is refused, although a parent may be a link that stays inside the
  // root.
  const int fd = ::openat(at->fd, at->last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(opError("open", shown(root, rel), errno));
  return fileHandle(fd, shown(root, rel));
}

namespace {

// Reads an open regular file that its information says holds size bytes,
// at most limit bytes, with one read into a buffer of one byte more: a
// short read that ends where the size said is the file's end, so no second
// read looks for it. A file that grew or shrank since is read to its end.
sysResult<std::string> readSized(const fileHandle& f, std::size_t size, std::size_t limit) {
  // With size 100, want is 101: a read of 100 bytes stops at once, while 101 bytes prove that the
  // file grew and lead to the second read below. A size of 0 still asks for one byte, so content
  // behind a reported size of 0 is found.
  const std::size_t want = std::min(size + 1, limit);
  std::string out(want, '\0');
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(f.fd(), out.data() + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(opError("read", f.path(), errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got == size) break;
  }
  out.resize(got);
  // A full buffer below limit means more may follow; a full buffer at limit ends the reading
  // there.
  if (got == want && want < limit) {
    auto rest = readUpTo(f, limit - got);
    if (!rest) return std::unexpected(rest.error());
    out += *rest;
  }
  return out;
}

// Opens name in dirfd without following a link and reads it whole when it
// is a regular file of at most max bytes; shownName is the name as passed.
sysResult<regularFile> readOpened(int dirfd, const std::string& name, const std::string& path,
                                  const std::string& shownName, std::size_t max) {
  auto notRegular = [&] { return std::unexpected(message(format("%s 不是普通文件，tovi 不读取它", shownName))); };
  auto tooLarge = [&] { return std::unexpected(message(format("%s 超过 %d 字节，tovi 不读取它", shownName, max))); };
  // O_NONBLOCK: a pipe swapped in after the look-up does not hang the open;
  // for the regular file that is read it changes nothing.
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // With O_NOFOLLOW, a link as the last name fails with ELOOP, which gets the same answer as any
    // other entry that is not a regular file.
    if (errno == ELOOP) return notRegular();
    return std::unexpected(opError("open", path, errno));
  }
  fileHandle f(fd, path);
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(opError("stat", f.path(), errno));
  // Type and size are judged on the descriptor, since the name may denote another file than when
  // the caller looked.
  if (!S_ISREG(st.st_mode)) return notRegular();
  if (static_cast<std::uint64_t>(st.st_size) > max) return tooLarge();
  regularFile out;
  out.exec = (st.st_mode & S_IXUSR) != 0;
  // The one byte above max reveals growth after the size check. With max 10 and a file of 8 bytes
  // that grew to 20, up to 11 bytes are read, and 11 > 10 refuses it.
  auto data = readSized(f, static_cast<std::size_t>(st.st_size), max + 1);
  if (!data) return std::unexpected(data.error());
  if (data->size() > max) return tooLarge();
  out.data = std::move(*data);
  return out;
}

}  // namespace

sysResult<regularFile> readRegularIn(const fileHandle& root, std::string_view rel, std::size_t max) {
  const std::string name(rel);
  auto at = locate(root, rel);
  if (!at) return std::unexpected(at.error());
  if (at->last == ".") return std::unexpected(message(format("%s 不是普通文件，tovi 不读取它", name)));
  struct stat st;
  // Looking before opening keeps devices and pipes from being opened at all in the usual case, as
  // an open can have effects of its own.
  if (::fstatat(at->fd, at->last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(opError("lstat", shown(root, rel), errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(message(format("%s 不是普通文件，tovi 不读取它", name)));
  return readOpened(at->fd, at->last, shown(root, rel), name, max);
}

// The kind comes from an earlier listing and may be out of date; readOpened checks again on the
// open file.
sysResult<regularFile> readEntry(const fileHandle& dir, const dirEntry& e, std::size_t max) {
  if (e.st.kind != entryKind::regular)
    return std::unexpected(message(format("%s 不是普通文件，tovi 不读取它", e.name)));
  return readOpened(dir.fd(), e.name, dir.path() + "/" + e.name, e.name, max);
}

sysResult<void> writeNew(const fileHandle& root, std::string_view rel, std::string_view data, unsigned mode) {
  auto at = locate(root, rel);
  if (!at) return std::unexpected(at.error());
  // O_EXCL makes an existing name fail with EEXIST, even a link that points nowhere. The process
  // umask still applies to mode.
  const int fd = ::openat(at->fd, at->last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(opError("open", shown(root, rel), errno));
  std::optional<sysError> failed;
  if (auto written = writeAll(fd, data, shown(root, rel)); !written) failed = written.error();
  // close can report a write error that was delayed until then. The first failure is the one kept,
  // and the new name stays in place after either.
  if (::close(fd) != 0 && !failed) failed = opError("close", shown(root, rel), errno);
  if (failed) return std::unexpected(*failed);
  return {};
}

sysResult<void> mkdirIn(const fileHandle& root, std::string_view rel, unsigned mode) {
  auto at = locate(root, rel);
  if (!at) return std::unexpected(at.error());
  // The root exists already, so asking for it reports EEXIST without a system call.
  if (at->last == "." || ::mkdirat(at->fd, at->last.c_str(), static_cast<mode_t>(mode)) != 0)
    return std::unexpected(opError("mkdir", shown(root, rel), at->last == "." ? EEXIST : errno));
  return {};
}

sysResult<void> mkdirAll(const std::string& path, unsigned mode) {
  // The search starts at 1 to skip a leading slash: "/a/b" makes "/a", then "/a/b". Prefixes that
  // end in a slash, as from "a//b", are passed over, and an empty path succeeds without making
  // anything.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    if (!prefix.empty() && !prefix.ends_with('/') && ::mkdir(prefix.c_str(), mode) != 0) {
      const int e = errno;
      struct stat st{};
      if (e != EEXIST) return std::unexpected(opError("mkdir", prefix, e));
      // stat follows links, so an existing link to a directory is accepted; an existing directory
      // keeps its mode.
      if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(opError("mkdir", prefix, ENOTDIR));
    }
    if (end == std::string::npos) return {};
  }
}

// Rebuilds the path without empty and "." parts, so "a/./b/" makes "a" and then "a/b". A ".." part
// is refused by locate with EINVAL.
sysResult<void> mkdirAllIn(const fileHandle& root, std::string_view rel, unsigned mode) {
  std::string prefix;
  for (std::size_t start = 0; start < rel.size();) {
    auto slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    const std::string_view part = rel.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (!prefix.empty()) prefix += '/';
    prefix += part;
    auto made = mkdirIn(root, prefix, mode);
    if (made || made.error().errnum != EEXIST) {
      if (!made) return made;
      continue;
    }
    // Something has the name: it must be a directory reachable beneath root.
    const int fd = openBeneath(root.fd(), prefix);
    // ENOTDIR means something other than a directory holds the name, so it is reported as EEXIST,
    // which isExists recognises.
    if (fd < 0) return std::unexpected(opError("mkdir", shown(root, prefix), errno == ENOTDIR ? EEXIST : errno));
    ::close(fd);
  }
  return {};
}

sysResult<void> renameIn(const fileHandle& root, std::string_view from, std::string_view to, bool noReplace) {
  auto a = locate(root, from);
  if (!a) return std::unexpected(a.error());
  auto b = locate(root, to);
  if (!b) return std::unexpected(b.error());
  // Without noReplace, the rename below atomically replaces an existing target that the system
  // allows to be replaced.
  if (noReplace) return renameNoReplace(a->fd, a->last, b->fd, b->last);
  if (::renameat(a->fd, a->last.c_str(), b->fd, b->last.c_str()) != 0) {
    const int e = errno;
    return std::unexpected(sysError{e, format("rename %s %s: %s", shown(root, from), shown(root, to), reasonText(e))});
  }
  return {};
}

sysResult<void> exchangeIn(const fileHandle& root, std::string_view a, std::string_view b) {
  auto x = locate(root, a);
  if (!x) return std::unexpected(x.error());
  auto y = locate(root, b);
  if (!y) return std::unexpected(y.error());
  // Both names must exist. They swap in one step, so neither is absent at any moment.
  if (::renameat2(x->fd, x->last.c_str(), y->fd, y->last.c_str(), RENAME_EXCHANGE) != 0) {
    const int e = errno;
    return std::unexpected(sysError{e, format("exchange %s %s: %s", shown(root, a), shown(root, b), reasonText(e))});
  }
  return {};
}

// EINVAL is included because renameat2 reports it when a file system does not support the
// requested flag.
bool isUnsupported(const sysError& e) { return e.errnum == EINVAL || e.errnum == ENOSYS || e.errnum == EOPNOTSUPP; }

sysResult<void> unlinkIn(const fileHandle& root, std::string_view rel) {
  auto at = locate(root, rel);
  if (!at) return std::unexpected(at.error());
  // Without AT_REMOVEDIR a directory is refused, so this cannot remove one even when it is empty.
  if (::unlinkat(at->fd, at->last.c_str(), 0) != 0) return std::unexpected(opError("remove", shown(root, rel), errno));
  return {};
}

sysResult<void> removeTreeIn(const fileHandle& root, std::string_view rel) {
  auto at = locate(root, rel);
  if (!at) return std::unexpected(at.error());
  // Only what lies beneath the root may be removed. A missing last name succeeds in removeTreeAt,
  // but a missing parent has already failed in locate.
  if (at->last == ".") return std::unexpected(opError("remove", root.path(), EINVAL));
  return removeTreeAt(at->fd, at->last, shown(root, rel), 0);
}

sysResult<std::vector<dirEntry>> listIn(const fileHandle& root, std::string_view rel, bool kindOnly) {
  const std::string dir(rel);
  // Because the whole path goes through openBeneath, a final link that stays inside the root is
  // followed where openat2 works, unlike in openDirIn.
  const int fd = openBeneath(root.fd(), dir == "." ? std::string() : dir);
  if (fd < 0) return std::unexpected(opError("open", shown(root, rel), errno));
  fileHandle h(fd, shown(root, rel));
  return entriesOf(h.fd(), h.path(), kindOnly);
}

// Passes only if path is a directory and not a link, resolves to exactly itself, and denotes the
// same file as the handle. A link among the parents fails the second test: "/a/link/b" resolving
// to "/a/real/b" is refused.
sysResult<void> verifyHandle(const fileHandle& h, const std::string& path) {
  auto opened = statHandle(h);
  if (!opened) return std::unexpected(opened.error());
  auto named = lookNoFollow(path);
  if (!named) return std::unexpected(named.error());
  auto resolved = resolveLinks(path);
  if (!resolved) return std::unexpected(resolved.error());
  struct stat st;
  // Looked up after the resolution, so the identity compared is the latest one.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(opError("lstat", path, errno));
  if (named->kind != entryKind::directory || *resolved != path || !statOf(st).sameFile(*opened))
    return std::unexpected(message("不是打开的那个目录"));
  return {};
}

sysResult<std::pair<fileHandle, entryStat>> openVerified(const std::string& path) {
  auto named = lookNoFollow(path);
  if (!named) return std::unexpected(named.error());
  if (named->kind != entryKind::directory)
    return std::unexpected(message(format("%s 不是目录（可能是符号链接）", path)));
  // The name can change between the look above and this open, so verifyHandle compares the two
  // again before the handle is handed out.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(opError("open", path, errno));
  fileHandle h(fd, path);
  auto info = statHandle(h);
  if (!info) return std::unexpected(message(format("%s 在检查之后变了：%v", path, info.error().text)));
  if (auto ok = verifyHandle(h, path); !ok)
    return std::unexpected(message(format("%s 在检查之后变了：%v", path, ok.error().text)));
  return std::pair<fileHandle, entryStat>(std::move(h), *info);
}

// Compares resolved paths, so a home reached through a link still matches. An empty home, or a
// path that cannot be resolved, answers false.
bool isHomeDir(const std::string& home, const std::string& path) {
  if (home.empty()) return false;
  auto a = resolveLinks(home);
  auto b = resolveLinks(path);
  return a && b && *a == *b;
}

}  // namespace tovi::platform
