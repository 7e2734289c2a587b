// Rooted directory handles: a directory opened once, below which every
// later operation stays. Paths are relative to the handle, in slash form;
// "" and "." name the directory itself. Nothing is resolved through a link
// or ".." that leads outside the directory (links that stay inside it are
// followed in the leading components), and the final component of a path
// is never followed when it is a link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/lock_file.h"

namespace tovi::platform {

struct entryStat {
  entryKind kind = entryKind::other;
  std::int64_t size = 0;
  unsigned mode = 0;  // the permission bits
  fileIdentity id;
  bool sameFile(const entryStat& o) const { return id.dev == o.id.dev && id.ino == o.id.ino; }
};

// errno values of the rules: "does not exist" and "exists" (ENOTEMPTY
// counts as exists for a directory in the way).
bool isNotFound(const sysError& e);
bool isExists(const sysError& e);

// Opens a directory, following links (a handle used without verification).
sysResult<fileHandle> openDirectory(const std::string& path);

// The entry at rel, a final link not followed.
sysResult<entryStat> statIn(const fileHandle& root, std::string_view rel);
// The entry of the open handle itself.
sysResult<entryStat> statHandle(const fileHandle& h);
// Opens the directory at rel; a final link is refused.
sysResult<fileHandle> openDirIn(const fileHandle& root, std::string_view rel);

struct regularFile {
  std::string data;
  bool exec = false;  // the owner's execute bit
};
// A regular file of at most max bytes: "%s 不是普通文件，tovi 不读取它" for
// anything else, "%s 超过 %d 字节，tovi 不读取它" when larger (the name as passed).
sysResult<regularFile> readRegularIn(const fileHandle& root, std::string_view rel, std::size_t max);
// Creates rel exclusively with the bits (the creation mask applies) and
// writes data; a file whose write failed stays for the caller to remove.
sysResult<void> writeNew(const fileHandle& root, std::string_view rel, std::string_view data, unsigned mode);

// Creates one directory (EEXIST when something has the name).
sysResult<void> mkdirIn(const fileHandle& root, std::string_view rel, unsigned mode);
// Creates path and its missing parents with the bits (the creation mask
// applies), following links as a path does; an existing directory is fine.
sysResult<void> mkdirAll(const std::string& path, unsigned mode);
// Creates rel and its missing parents; an existing directory is fine.
sysResult<void> mkdirAllIn(const fileHandle& root, std::string_view rel, unsigned mode);
// Renames within the handle; noReplace never replaces anything, an empty
// directory included.
sysResult<void> renameIn(const fileHandle& root, std::string_view from, std::string_view to, bool noReplace);
// Swaps the two names within the handle in one step; both must exist.
// Fails with an error that isUnsupported recognises where the file system
// cannot exchange names.
sysResult<void> exchangeIn(const fileHandle& root, std::string_view a, std::string_view b);
bool isUnsupported(const sysError& e);
sysResult<void> unlinkIn(const fileHandle& root, std::string_view rel);
// Removes rel and everything below it; a link is removed, never entered.
sysResult<void> removeTreeIn(const fileHandle& root, std::string_view rel);

struct dirEntry {
  std::string name;
  entryStat st;
};
// The entries of the directory at rel (reached through links that stay
// beneath root), sorted by name bytes, each looked up without following it.
// kindOnly: only each entry's kind is wanted (taken from the listing where
// the file system gives it, without a look-up of its own).
sysResult<std::vector<dirEntry>> listIn(const fileHandle& root, std::string_view rel, bool kindOnly = false);
// The same for an open directory descriptor; path names it in errors.
sysResult<std::vector<dirEntry>> entriesOf(int dirfd, const std::string& path, bool kindOnly);
// Reads a regular entry of an open directory as readRegularIn does, the
// entry's kind taken from the listing (a swap since is still caught).
sysResult<regularFile> readEntry(const fileHandle& dir, const dirEntry& e, std::size_t max);

// Opens path as a rooted handle and verifies that it is the directory the
// path names: "%s 不是目录（可能是符号链接）", "%s 在检查之后变了：%v".
sysResult<std::pair<fileHandle, entryStat>> openVerified(const std::string& path);
// "不是打开的那个目录" unless h is the directory path names, reached
// without any link.
sysResult<void> verifyHandle(const fileHandle& h, const std::string& path);
// Whether path, with every link resolved, is home with every link resolved.
bool isHomeDir(const std::string& home, const std::string& path);

}  // namespace tovi::platform
