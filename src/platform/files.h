// Reading files without following links: the look-ups and opens that the
// git work-tree reader and the option-file reader need. A link is never
// followed in the final component; the "At"/"Beneath" forms follow none at
// all below their directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

struct stat;

namespace tovi::platform {

// An operating-system error: its number and a text naming the operation and
// the path, e.g. "lstat /a/b: No such file or directory".
struct sysError {
  int errnum = 0;
  std::string text;
  bool notFound() const;
};
template <class T>
using sysResult = std::expected<T, sysError>;

enum class entryKind { regular, directory, symlink, other };

struct entryInfo {
  entryKind kind = entryKind::other;
  std::int64_t size = 0;
};

// A read-only descriptor, closed when the handle goes.
class fileHandle {
 public:
  fileHandle() = default;
  fileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  fileHandle(fileHandle&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
  fileHandle& operator=(fileHandle&& o) noexcept;
  fileHandle(const fileHandle&) = delete;
  fileHandle& operator=(const fileHandle&) = delete;
  ~fileHandle();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// The entry at path itself, a final link not followed (lstat).
sysResult<entryInfo> lookNoFollow(const std::string& path);
// The opened file (fstat).
sysResult<entryInfo> lookAt(const fileHandle& f);
// Opens read-only; a final link is refused and a named pipe does not wait
// for a writer.
sysResult<fileHandle> openNoBlock(const std::string& path);
// Opens read-only, following links (a file the user named).
sysResult<fileHandle> openReadOnly(const std::string& path);
// The same, but a named pipe does not wait for a writer (for a file that
// must be a regular one).
sysResult<fileHandle> openNoBlockFollowing(const std::string& path);
// Reads until the end or until n bytes were read.
sysResult<std::string> readUpTo(const fileHandle& f, std::size_t n);
// The path with every link resolved (realpath).
sysResult<std::string> resolveLinks(const std::string& path);

// Which file a path or a program is: device and inode.
struct fileID {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const fileID&) const = default;
};
// What changes whenever a file's content is changed or replaced: the file,
// its size and its modification and change times.
struct fileStamp {
  fileID id;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const fileStamp&) const = default;
};
// The opened file's stamp (fstat).
sysResult<fileStamp> stampOf(const fileHandle& f);
// The stamp of a file's status as fstat or stat gave it.
fileStamp stampOf(const struct stat& st);
// The stamp as one line of text: device, inode, size, the two times.
std::string stampLine(const fileStamp& s);
// The stamp of the executable this process runs.
std::optional<fileStamp> runningImageStamp();

// The file path names, links followed.
sysResult<fileID> fileIDOf(const std::string& path);
// The file this process runs, whatever name it has now.
sysResult<fileID> runningImage();

// Removes the regular files of dir named prefix followed by 12 lower-case
// hexadecimal digits (what a process that died left of its temporary
// files); a link is removed, never followed. Errors are ignored.
void removeLeftoverFiles(const std::string& dir, std::string_view prefix);

// Opens the directory base, then each of parts below it, refusing any link.
sysResult<fileHandle> openDirBeneath(const std::string& base, std::span<const std::string> parts);
// The entry name in dir, not followed.
sysResult<entryInfo> lookNoFollowAt(const fileHandle& dir, const std::string& name);
// Opens name in dir as openNoBlock does.
sysResult<fileHandle> openNoBlockAt(const fileHandle& dir, const std::string& name);

}  // namespace tovi::platform
