// The swap of the running executable for a downloaded one, run as a user
// who owns the directory but not the executable: the kernel refuses hard
// links to such a file (protected_hardlinks), and the swap needs none.
#include "platform/executable_swap.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/atomic_file.h"
#include "support/harness.h"

namespace tovi::platform {
namespace {

constexpr uid_t kPlainUser = 65534;  // nobody
constexpr int kLinkAllowed = 77;     // the child's answer: this machine allows the link

// In a child running as the plain user: the download, then the swap. The
// exit code is 0 for a swap that worked.
[[noreturn]] void swapAsPlainUser(const std::string& dir, const std::string& exe) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(kPlainUser) != 0 || ::setuid(kPlainUser) != 0) ::_exit(2);
  const std::string probe = dir + "/probe";
  if (::link(exe.c_str(), probe.c_str()) == 0) ::_exit(kLinkAllowed);
  auto download = atomicFile::create(dir, ".tovi-update-", 0755);
  if (!download || !download->write("new build")) ::_exit(3);
  ::_exit(swapExecutable(exe, *download) ? 0 : 1);
}

TEST(UpdateSwap, AnExecutableOfAnotherUserInTheUsersOwnDirectoryIsSwapped) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: to give the executable another owner than the user who runs the swap";
  testing::tempDir top;
  ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
  const std::string dir = top.file("bin");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chown(dir.c_str(), kPlainUser, kPlainUser), 0);
  const std::string exe = top.write("bin/tovi", "old build");
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) swapAsPlainUser(dir, exe);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kLinkAllowed)
    GTEST_SKIP() << "this kernel links files of other users (fs.protected_hardlinks is off)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::fileText(exe), "new build");
  EXPECT_EQ(testing::fileText(exe + ".old"), "old build");
  struct stat st{};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kPlainUser);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"tovi", "tovi.old"}));
}

}  // namespace
}  // namespace tovi::platform
