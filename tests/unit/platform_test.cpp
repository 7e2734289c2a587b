// What the frame asks of the system: the working directory as the shell
// names it.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "support/harness.h"

namespace tovi::platform {
namespace {

// Enters a directory for the test and restores the directory and $PWD after.
class inDirectory {
 public:
  explicit inDirectory(const std::string& dir) : before_(std::filesystem::current_path()) {
    if (const char* pwd = std::getenv("PWD")) pwd_ = pwd;
    std::filesystem::current_path(dir);
  }
  ~inDirectory() {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
    if (pwd_)
      ::setenv("PWD", pwd_->c_str(), 1);
    else
      ::unsetenv("PWD");
  }
  inDirectory(const inDirectory&) = delete;
  inDirectory& operator=(const inDirectory&) = delete;

 private:
  std::filesystem::path before_;
  std::optional<std::string> pwd_;
};

TEST(WorkingDirectory, KeepsTheShellsNameOnlyWhileItNamesThisDirectory) {
  testing::tempDir dir;
  const std::string real = std::filesystem::canonical(dir.path()).string() + "/real";
  std::filesystem::create_directory(real);
  const std::string link = dir.path() + "/link";
  std::filesystem::create_directory_symlink(real, link);
  inDirectory here(link);

  struct pwdCase {
    std::optional<std::string> pwd;
    std::string want;
  };
  const pwdCase cases[] = {
      {link, link},        // the name with its link
      {dir.path(), real},  // names another directory
      {"link", real},      // not absolute
      {dir.path() + "/gone", real},
      {std::nullopt, real},
  };
  for (const auto& c : cases) {
    if (c.pwd)
      ::setenv("PWD", c.pwd->c_str(), 1);
    else
      ::unsetenv("PWD");
    auto got = workingDirectory();
    ASSERT_TRUE(got) << got.error().msg;
    EXPECT_EQ(*got, c.want) << c.pwd.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tovi::platform
