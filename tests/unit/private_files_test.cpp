/*
 * Checks, on real files in a fresh temporary directory per test, that a file is replaced whole
 * with owner-only access, that permissions are tightened on request, and that a failed read says
 * what went wrong. The writer tests read the result back through readFile, compare the mode bits
 * and list the directory for leftovers; a failed write must leave the directory as it was. Tests
 * of changed permissions first widen the mode with chmod, so a later 0600 or 0700 proves that the
 * code under test set it.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/harness.h"

namespace tovi::platform {
namespace {

namespace fs = std::filesystem;
using testing::tempDir;

mode_t modeOf(const std::string& p) {
  // lstat reports on a link itself instead of its target. The zeroed struct makes a failed call
  // come back as mode 0, which no expectation here accepts.
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Names in dir other than the ones given.
std::vector<std::string> strays(const std::string& dir, std::initializer_list<std::string> known) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto name = e.path().filename().string();
    // Names are compared whole, so a temporary file left beside the target comes back as a stray.
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
  }
  return out;
}

TEST(WritePrivate, CreatesOwnerOnlyFile) {
  tempDir d;
  const auto target = d.file("cert.pem");
  ASSERT_TRUE(writePrivate(target, "new"));
  EXPECT_EQ(*readFile(target), "new");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_TRUE(strays(d.path(), {"cert.pem"}).empty());
}

TEST(WritePrivate, ReplacesExistingFileInOneStep) {
  tempDir d;
  const auto target = d.write("cert.pem", "old");
  ::chmod(target.c_str(), 0644);
  // An open descriptor stays with the old inode across a rename. Had the target been overwritten
  // in place, pread would return the 11 bytes of "new content" instead of 3.
  const int before = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(before, 0);
  ASSERT_TRUE(writePrivate(target, "new content"));
  // The old file was never written to: a reader that had it open still sees it whole.
  char buf[16] = {};
  EXPECT_EQ(::pread(before, buf, sizeof buf, 0), 3);
  EXPECT_STREQ(buf, "old");
  ::close(before);
  EXPECT_EQ(*readFile(target), "new content");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_TRUE(strays(d.path(), {"cert.pem"}).empty());
}

TEST(WritePrivate, FailedRenameLeavesTargetAndNoTemporary) {
  tempDir d;
  d.write("cert.pem/inside", "keep");  // a non-empty directory cannot be replaced by a file
  const auto target = d.file("cert.pem");
  auto r = writePrivate(target, "new");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg.starts_with("无法写入 " + target + "：rename ")) << r.error().msg;
  EXPECT_EQ(r.error().kind, failureKind::plain);
  EXPECT_EQ(*readFile(d.file("cert.pem/inside")), "keep");
  EXPECT_TRUE(strays(d.path(), {"cert.pem"}).empty());
}

TEST(WritePrivate, MissingDirectoryIsNotCreated) {
  tempDir d;
  const auto target = d.file("nope/cert.pem");
  auto r = writePrivate(target, "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg.starts_with("无法写入 " + target + "：open ")) << r.error().msg;
  EXPECT_TRUE(r.error().msg.ends_with(": no such file or directory")) << r.error().msg;
  EXPECT_FALSE(fs::exists(d.file("nope")));
}

TEST(RestrictToUser, DirectoryAndFileModes) {
  tempDir d;
  fs::create_directory(d.file("cfg"));
  ::chmod(d.file("cfg").c_str(), 0755);
  const auto f = d.write("cfg/key.pem", "k");
  ::chmod(f.c_str(), 0644);
  ASSERT_TRUE(restrictToUser(d.file("cfg")));
  ASSERT_TRUE(restrictToUser(f));
  EXPECT_EQ(modeOf(d.file("cfg")), 0700u);
  EXPECT_EQ(modeOf(f), 0600u);
}

TEST(RestrictToUser, RefusesSymbolicLink) {
  tempDir d;
  const auto f = d.write("real", "x");
  ::chmod(f.c_str(), 0644);
  fs::create_symlink(f, d.file("link"));
  EXPECT_FALSE(restrictToUser(d.file("link")));
  // A plain chmod follows links, so without the refusal the file behind the link could now have
  // mode 0600.
  EXPECT_EQ(modeOf(f), 0644u);
}

TEST(ReadFile, ErrorsNameOperationAndPath) {
  tempDir d;
  EXPECT_EQ(readFile(d.file("missing")).error().msg, "open " + d.file("missing") + ": no such file or directory");
  EXPECT_EQ(readFile(d.path()).error().msg, "read " + d.path() + ": is a directory");
  ASSERT_EQ(::mkfifo(d.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(readFile(d.file("fifo")));  // refused at once, never waits for a writer
}

}  // namespace
}  // namespace tovi::platform
