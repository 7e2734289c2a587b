// Files that appear whole or not at all. Every file the program writes for
// the user goes through here: a temporary file beside its final place, owner
// only from its creation, written whole, flushed and then moved into place,
// either over what is there or only where nothing has the name yet.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "platform/files.h"

namespace tovi::platform {

// 12 lower-case hexadecimal digits from 6 bytes of the system's random source.
sysResult<std::string> randomSuffix();

// The system's reason for errnum in the lower-case form error texts use.
std::string reasonText(int errnum);
// An error naming the operation and the path: "open /a/b: no such file or directory".
sysError opError(std::string_view op, std::string_view path, int errnum);
// Writes all of data, again after an interrupted write; the error names path.
sysResult<void> writeAll(int fd, std::string_view data, std::string_view path);
// The directory of a path and its last name: "." for a bare name, "/" for a
// name right under the root.
std::pair<std::string, std::string> splitPath(const std::string& path);

// A new file in a directory, written and then moved to its final name. Until
// it is placed its bits are 0600, whatever the final bits; the destructor
// removes it unless it was placed.
class atomicFile {
 public:
  // Creates prefix + randomSuffix() in dir exclusively, never through a
  // link. mode is the file's bits once placed.
  static sysResult<atomicFile> create(const std::string& dir, std::string_view prefix, unsigned mode = 0600);

  atomicFile(atomicFile&& o) noexcept;
  atomicFile& operator=(atomicFile&&) = delete;
  atomicFile(const atomicFile&) = delete;
  atomicFile& operator=(const atomicFile&) = delete;
  ~atomicFile();

  sysResult<void> write(std::string_view data);
  // Sets the final bits, flushes and closes; called by the placing methods,
  // at most once in effect.
  sysResult<void> finish();
  // Finishes, then renames the file over target.
  sysResult<void> replace(const std::string& target);
  // Finishes, then swaps the file with target in one step: target is the
  // file from now on, and path() names what target was before.
  sysResult<void> exchange(const std::string& target);
  // Finishes, then moves the file to target only if nothing has that name:
  // false when the name is taken (the file stays for another name).
  sysResult<bool> placeNew(const std::string& target);

  const std::string& path() const { return path_; }

 private:
  atomicFile(int fd, std::string path, unsigned mode) : fd_(fd), path_(std::move(path)), mode_(mode) {}
  int fd_ = -1;
  std::string path_;
  unsigned mode_ = 0600;
  bool placed_ = false;
};

// The bits a new file gets from the process's file-creation mask (0666
// without the masked bits).
unsigned sharedFileMode();

// Renames from to to only when to does not exist; a directory that exists
// is never replaced, even an empty one. "Exists" is reported as EEXIST.
// Where the file system lacks the flag (EINVAL), a file is linked and its
// old name removed; what cannot be linked, a directory included, is renamed
// once nothing has the target name (an empty directory made just then is
// the one thing that could still be replaced).
sysResult<void> renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to);
// The same with the flagged rename given (renameat2 with RENAME_NOREPLACE
// in the one above), so that a test can be a file system without the flag.
using renameCall = int (*)(int fromDir, const char* from, int toDir, const char* to);
sysResult<void> renameNoReplaceBy(renameCall withFlag, int fromDir, const std::string& from, int toDir,
                                  const std::string& to);
// The same for two paths, each relative to the working directory when not
// absolute.
sysResult<void> renameNoReplace(const std::string& from, const std::string& to);

// Flushes the directory itself, so that a rename in it survives a crash.
void syncDirectory(const std::string& dir);

// One file of a set saved together.
struct namedContent {
  std::string_view name;  // a plain name inside the set's directory
  std::string_view data;
};

// Saves files into dir as one set, each owner-only: a reader, or a process
// interrupted at any point, sees the old set or the new one, never a new
// file beside an old one. The set is written whole into a staging directory
// first; once that directory is renamed to its committed name the set counts
// as saved, and finishFileSet completes it (this call does, and so does the
// next reader after an interruption). Errors: "无法写入 %s：%v".
outcome saveFileSet(const std::string& dir, std::span<const namedContent> files);

// Whether saveFileSet(dir, files) can work, without writing anything: the
// nearest existing directory on the way to dir (dir itself when it exists)
// takes new entries, and no file of the set has a directory in its place.
// The contents are not looked at; errors as saveFileSet's.
outcome canSaveFileSet(const std::string& dir, std::span<const namedContent> files);

// Completes a set that was committed but not yet moved into place. Cheap
// when there is none; readers of a set call it first.
outcome finishFileSet(const std::string& dir);

}  // namespace tovi::platform
