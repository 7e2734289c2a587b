#include "platform/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/private_files.h"
#include "support/harness.h"

namespace tovi::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::tempDir;

fileHandle openDir(const std::string& path) {
  return fileHandle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
}

// Sets the modification time of a file to now - age (in the future when
// age is negative).
void age(const std::string& path, std::chrono::seconds by) {
  const auto t = wallClock::now() - by;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A clock that moves only when the lock pauses.
struct fakeWait {
  wallClock::time_point now = wallClock::now();
  int pauses = 0;
  int cancelAfter = -1;
  lockWaiter waiter() {
    return lockWaiter{[this] { return now; },
                      [this](std::chrono::milliseconds d) {
                        if (pauses++ == cancelAfter) return false;
                        now += d;
                        return true;
                      }};
  }
};

TEST(LockFile, CreatedOwnerOnlyWithThePid) {
  tempDir d;
  auto dir = openDir(d.path());
  auto id = createLock(dir, "x.lock");
  ASSERT_TRUE(id);
  EXPECT_EQ(*readFile(d.file("x.lock")), std::to_string(::getpid()) + "\n");
  struct stat st{};
  ::stat(d.file("x.lock").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(createLock(dir, "x.lock").error().errnum, EEXIST);
  fs::create_symlink(d.file("elsewhere"), d.file("link.lock"));
  EXPECT_EQ(createLock(dir, "link.lock").error().errnum, EEXIST) << "a dangling link is never followed";
  EXPECT_FALSE(fs::exists(d.file("elsewhere")));
}

TEST(LockFile, WaitingLockByAgeOfTheHolder) {
  struct row {
    std::chrono::seconds age;
    bool acquired;
    int minPauses;
  };
  // A negative age: the clock stepped back after the holder crashed.
  const row rows[] = {{0s, false, 99},  {54s, false, 99},  {61s, true, 0},
                      {3600s, true, 0}, {-30s, false, 99}, {-3600s, true, 0}};
  for (const auto& r : rows) {
    tempDir d;
    auto dir = openDir(d.path());
    ASSERT_TRUE(createLock(dir, "tovi-sync.lock"));
    age(d.file("tovi-sync.lock"), r.age);
    fakeWait w;
    auto got = takeLock(w.waiter(), dir, "tovi-sync.lock");
    ASSERT_TRUE(got) << got.error().msg;
    EXPECT_EQ(got->has_value(), r.acquired) << r.age.count();
    EXPECT_GE(w.pauses, r.minPauses) << r.age.count();
    EXPECT_LE(w.pauses, 102) << r.age.count();
    if (r.acquired) {
      EXPECT_EQ(*readFile(d.file("tovi-sync.lock")), std::to_string(::getpid()) + "\n");
      got->value().release();
      EXPECT_FALSE(fs::exists(d.file("tovi-sync.lock")));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), r.acquired ? 0 : 1)
        << "no take-over or replacement file is left";
  }
}

TEST(LockFile, AWaitEndsOnCancellation) {
  tempDir d;
  auto dir = openDir(d.path());
  ASSERT_TRUE(createLock(dir, "l"));
  fakeWait w;
  w.cancelAfter = 3;
  auto got = takeLock(w.waiter(), dir, "l");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, 1);
  EXPECT_EQ(got.error().msg, "被中断");
}

TEST(LockFile, TheFormerHolderNeverRemovesItsSuccessor) {
  tempDir d;
  auto dir = openDir(d.path());
  auto first = createLock(dir, "l");
  ASSERT_TRUE(first);
  heldLock old(dir.fd(), "l", *first);
  age(d.file("l"), 120s);
  auto stale = lockIdentity(dir, "l");
  ASSERT_TRUE(stale);
  auto taken = takeOverLock(dir, "l", *stale, wallClock::now());
  ASSERT_TRUE(taken && *taken);
  old.release();
  EXPECT_TRUE(fs::exists(d.file("l"))) << "the successor's lock stays";
  releaseLock(dir, "l", **taken);
  EXPECT_FALSE(fs::exists(d.file("l")));
}

TEST(LockFile, ATakeOverLeftByACrashedContender) {
  struct row {
    std::chrono::seconds guardAge;
    bool removed;
  };
  for (const row r : {row{30s, false}, row{61s, true}}) {
    tempDir d;
    auto dir = openDir(d.path());
    ASSERT_TRUE(createLock(dir, "l"));
    age(d.file("l"), 120s);
    ASSERT_TRUE(createLock(dir, "l.takeover"));
    age(d.file("l.takeover"), r.guardAge);
    auto stale = lockIdentity(dir, "l");
    auto taken = takeOverLock(dir, "l", *stale, wallClock::now());
    ASSERT_TRUE(taken);
    EXPECT_FALSE(*taken) << "this attempt gives way";
    EXPECT_EQ(fs::exists(d.file("l.takeover")), !r.removed);
    if (r.removed) {
      auto again = takeOverLock(dir, "l", *stale, wallClock::now());
      ASSERT_TRUE(again && *again) << "the next attempt proceeds";
    }
  }
}

TEST(LockFile, NoWaitLockByAge) {
  struct row {
    std::chrono::seconds age;
    bool busy;
  };
  for (const row r : {row{0s, true}, row{300s, true}, row{601s, false}, row{-300s, true}, row{-3600s, false}}) {
    tempDir d;
    auto dir = openDir(d.path());
    ASSERT_TRUE(createLock(dir, ".tovi-update.lock"));
    age(d.file(".tovi-update.lock"), r.age);
    auto got = lockFile(d.path(), ".tovi-update.lock", wallClock::now());
    EXPECT_EQ(!got && got.error().kind == lockRefusal::busy, r.busy) << r.age.count();
  }
  tempDir d;
  auto missing = lockFile(d.file("nope"), "l", wallClock::now());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, lockRefusal::failed);
  {
    auto held = lockFile(d.path(), "l", wallClock::now());
    ASSERT_TRUE(held);
    EXPECT_TRUE(fs::exists(d.file("l")));
  }
  EXPECT_FALSE(fs::exists(d.file("l"))) << "released when the holder ends";
}

TEST(LockFile, TwoProcessesNeverHoldItTogether) {
  tempDir d;
  d.write("count", "0");
  auto work = [&] {
    auto dir = openDir(d.path());
    for (int i = 0; i < 20; ++i) {
      lockWaiter w{[] { return wallClock::now(); },
                   [](std::chrono::milliseconds) {
                     ::usleep(200);
                     return true;
                   }};
      auto got = takeLock(w, dir, "l");
      if (!got || !*got) return false;
      const int n = std::stoi(*readFile(d.file("count")));
      ::usleep(100);
      if (!writePrivate(d.file("count"), std::to_string(n + 1))) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(work() ? 0 : 1);
  const bool mine = work();
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(mine);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(*readFile(d.file("count")), "40") << "no increment lost";
}

}  // namespace
}  // namespace tovi::platform
