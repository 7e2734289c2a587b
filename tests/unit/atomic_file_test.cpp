/*
 * Tests writing files so that a reader finds the old content or the new, never a mix. The first
 * tests place a single file or directory under a name and check that whatever already has the name
 * survives, also when the kernel refuses the no-replace flag. The FileSet tests save several files
 * as one set, and cover a clean save, failures that must leave the old set, and a commit cut short
 * that a later call completes. Each case works in its own temporary directory and compares the
 * full list of names to catch leftovers.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/private_files.h"
#include "support/harness.h"

namespace tovi::platform {
namespace {

namespace fs = std::filesystem;
using testing::tempDir;

// Sorted because directory_iterator gives no fixed order, and the tests compare whole lists.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Uses lstat, so for a link this is the mode of the link itself. A missing path gives 0, which
// matches none of the modes expected here.
unsigned modeOf(const std::string& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AtomicFile, PlaceNewNeverReplacesWhatHasTheName) {
  struct row {
    const char* what;
    // Puts something under the name "t" before the new file is placed there.
    std::function<void(const tempDir&)> plant;
  };
  const row rows[] = {
      {"a file", [](const tempDir& d) { d.write("t", "user's"); }},
      {"an empty directory", [](const tempDir& d) { fs::create_directory(d.file("t")); }},
      {"a link to a file", [](const tempDir& d) { fs::create_symlink(d.write("other", "user's"), d.file("t")); }},
      {"a dangling link", [](const tempDir& d) { fs::create_symlink(d.file("nowhere"), d.file("t")); }},
  };
  for (const auto& r : rows) {
    tempDir d;
    r.plant(d);
    // Taken before the temporary file exists, so the later comparison shows both that it went away
    // and that nothing else changed.
    const auto before = namesIn(d.path());
    {
      // The inner block ends the life of f, and its temporary must be gone by the time the names
      // are listed.
      auto f = atomicFile::create(d.path(), ".t.", 0600);
      ASSERT_TRUE(f) << f.error().text;
      ASSERT_TRUE(f->write("new"));
      auto placed = f->placeNew(d.file("t"));
      // A taken name is not an error: the call succeeds and its value is false.
      ASSERT_TRUE(placed) << r.what << ": " << placed.error().text;
      EXPECT_FALSE(*placed) << r.what;
    }
    EXPECT_EQ(namesIn(d.path()), before) << r.what << ": the temporary is gone, the entry untouched";
    // Follows links, so this runs for the plain file and for the link to a file; the empty
    // directory and the dangling link are covered by the list of names.
    if (fs::is_regular_file(d.file("t"))) {
      EXPECT_EQ(*readFile(d.file("t")), "user's") << r.what;
    }
  }
  tempDir d;
  auto f = atomicFile::create(d.path(), ".t.", 0640);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write("whole"));
  // The mode asked for is 0640, yet the temporary has 0600 until it is placed, so the group cannot
  // read a half-written file.
  EXPECT_EQ(modeOf(f->path()), 0600u) << "owner-only until placed";
  ASSERT_TRUE(*f->placeNew(d.file("t")));
  EXPECT_EQ(*readFile(d.file("t")), "whole");
  EXPECT_EQ(modeOf(d.file("t")), 0640u);
  EXPECT_EQ(namesIn(d.path()), std::vector<std::string>{"t"});
}

// A plain POSIX rename may replace an empty directory with another directory, so this case shows
// that the no-replace rule is really applied.
TEST(AtomicFile, DirectoryRenameNeverReplacesAnEmptyDirectory) {
  tempDir d;
  fs::create_directory(d.file("new"));
  d.write("new/f", "x");
  fs::create_directory(d.file("old"));
  auto r = renameNoReplace(AT_FDCWD, d.file("new"), AT_FDCWD, d.file("old"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().errnum, EEXIST);
  EXPECT_TRUE(fs::exists(d.file("new/f")));
  ASSERT_TRUE(renameNoReplace(AT_FDCWD, d.file("new"), AT_FDCWD, d.file("moved")));
  EXPECT_TRUE(fs::exists(d.file("moved/f")));
}

// A file system without the no-replace flag (FUSE, 9p, NFS, shared folders)
// answers EINVAL: files and directories still move, and nothing that has
// the name is replaced.
int flagRefused(int, const char*, int, const char*) {
  // Set by hand because the function takes the place of the system rename, which reports its
  // reason through errno.
  errno = EINVAL;
  return -1;
}

TEST(AtomicFile, RenameWithoutTheFlagStillNeverReplaces) {
  struct row {
    std::string label;
    bool dir;
    bool targetTaken;
  };
  const row rows[] = {{"file to a free name", false, false},
                      {"file to a taken name", false, true},
                      {"directory to a free name", true, false},
                      {"directory to an empty directory", true, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    tempDir d;
    if (r.dir) {
      fs::create_directory(d.file("from"));
      d.write("from/f", "new");
    } else {
      d.write("from", "new");
    }
    if (r.targetTaken && r.dir) fs::create_directory(d.file("to"));
    if (r.targetTaken && !r.dir) d.write("to", "old");
    auto moved = renameNoReplaceBy(flagRefused, AT_FDCWD, d.file("from"), AT_FDCWD, d.file("to"));
    // Where the content "new" is found after a move: inside the directory, or in the file itself.
    const std::string landed = r.dir ? d.file("to/f") : d.file("to");
    if (r.targetTaken) {
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error().errnum, EEXIST);
      // A refused move must leave the source where it was, and the next check shows that it did
      // not land inside the target either.
      EXPECT_TRUE(fs::exists(d.file("from")));
      EXPECT_FALSE(fs::exists(d.file("to/f")));
      if (!r.dir) {
        EXPECT_EQ(*readFile(d.file("to")), "old");
      }
    } else {
      ASSERT_TRUE(moved) << moved.error().text;
      EXPECT_FALSE(fs::exists(d.file("from")));
      EXPECT_EQ(*readFile(landed), "new");
    }
  }
}

// The order counts: a staged file's name starts with its position in the set, so the certificate
// is 01 and remote.json is 02 in the interrupted case below.
const namedContent kNewSet[] = {{"key.pem", "new key"}, {"cert.pem", "new cert"}, {"remote.json", "{}"}};

void writeOldSet(const tempDir& d) {
  d.write("key.pem", "old key");
  d.write("cert.pem", "old cert");
  d.write("remote.json", "{\"old\":1}");
}

// The list includes "other", so each test calling this must first create that file, which is not
// part of the set.
void expectNewSet(const tempDir& d) {
  for (const auto& f : kNewSet) {
    EXPECT_EQ(*readFile(d.file(f.name)), f.data) << f.name;
    EXPECT_EQ(modeOf(d.file(f.name)), 0600u) << f.name;
  }
  EXPECT_EQ(namesIn(d.path()), (std::vector<std::string>{"cert.pem", "key.pem", "other", "remote.json"}));
}

TEST(FileSet, SavesAllFilesAndLeavesNothingElse) {
  tempDir d;
  writeOldSet(d);
  d.write("other", "untouched");
  ASSERT_TRUE(saveFileSet(d.path(), kNewSet));
  expectNewSet(d);
  EXPECT_EQ(*readFile(d.file("other")), "untouched");
}

TEST(FileSet, AFailedStagingLeavesTheOldSet) {
  tempDir d;
  writeOldSet(d);
  // 300 bytes is over the 255 that common Linux file systems allow for a name. The first file of
  // the set is fine and the second fails, so the failure comes partway through staging.
  const std::string tooLong(300, 'n');
  const namedContent bad[] = {{"key.pem", "new key"}, {tooLong, "x"}};
  auto r = saveFileSet(d.path(), bad);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg.starts_with("无法写入 ")) << r.error().msg;
  EXPECT_EQ(*readFile(d.file("key.pem")), "old key");
  // The full list shows that no staging directory or temporary remains.
  EXPECT_EQ(namesIn(d.path()), (std::vector<std::string>{"cert.pem", "key.pem", "remote.json"}));
}

// A file of the set whose name is taken by a directory: the save fails
// before anything is moved, and nothing is left for a later reader to
// complete.
TEST(FileSet, ASetThatCannotBePlacedLeavesTheOldSetAndNoLitter) {
  tempDir d;
  d.write("key.pem", "old key");
  d.write("cert.pem", "old cert");
  // A directory with something in it cannot be replaced by renaming a file over it, so the last
  // file of the set has no place to go.
  fs::create_directory(d.file("remote.json"));
  d.write("remote.json/x", "");
  auto r = saveFileSet(d.path(), kNewSet);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg.starts_with("无法写入 " + d.file("remote.json") + "：")) << r.error().msg;
  // Run on purpose after the failure: if the failed save had left a committed set behind, this
  // call would move the new key into place and the checks below would fail.
  ASSERT_TRUE(finishFileSet(d.path()));
  EXPECT_EQ(*readFile(d.file("key.pem")), "old key");
  EXPECT_EQ(*readFile(d.file("cert.pem")), "old cert");
  EXPECT_EQ(namesIn(d.path()), (std::vector<std::string>{"cert.pem", "key.pem", "remote.json"}));
}

// A process that died after committing a set but before moving all of it:
// the key already moved, the certificate and remote.json not yet.
void interruptedCommit(const tempDir& d) {
  writeOldSet(d);
  // Overwrites the old key, as if the first move had been done; that is why no file with the
  // number 00 is staged.
  d.write("key.pem", "new key");
  d.write(".tovi-set/01-cert.pem", "new cert");
  d.write(".tovi-set/02-remote.json", "{}");
  // Sets the mode by hand, since expectNewSet requires 0600 and the files keep their mode when
  // moved.
  for (const char* f : {"key.pem", ".tovi-set/01-cert.pem", ".tovi-set/02-remote.json"})
    ::chmod(d.file(f).c_str(), 0600);
}

TEST(FileSet, AnInterruptedSetIsCompletedByTheNextReaderOrWriter) {
  {
    tempDir d;
    interruptedCommit(d);
    d.write("other", "");
    ASSERT_TRUE(finishFileSet(d.path()));
    expectNewSet(d);
    // A second call with nothing staged must succeed too, as readers may call it at any time.
    ASSERT_TRUE(finishFileSet(d.path())) << "nothing left to finish";
  }
  {
    tempDir d;
    interruptedCommit(d);
    d.write("other", "");
    // Names only the certificate, so "{}" in remote.json can come only from the interrupted set.
    // The writer must finish that set first and then save its own; in the other order the staged
    // certificate would overwrite the newer one.
    const namedContent newer[] = {{"cert.pem", "newer cert"}};
    ASSERT_TRUE(saveFileSet(d.path(), newer));
    EXPECT_EQ(*readFile(d.file("cert.pem")), "newer cert");
    EXPECT_EQ(*readFile(d.file("remote.json")), "{}");
    EXPECT_EQ(namesIn(d.path()), (std::vector<std::string>{"cert.pem", "key.pem", "other", "remote.json"}));
  }
}

}  // namespace
}  // namespace tovi::platform
