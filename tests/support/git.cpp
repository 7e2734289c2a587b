/*
 * Runs git through runBinary with fixed settings and turns a non-zero exit into an exception
 * carrying its stderr.
 */
#include "support/git.h"

#include <filesystem>
#include <stdexcept>

#include "support/binary.h"

namespace tovi::testing {

std::string git(const std::string& cwd, const std::vector<std::string>& args) {
  binaryRun run;
  run.program = "/usr/bin/git";
  run.cwd = cwd;
  run.args = {"-c", "user.name=t",
              "-c", "user.email=t@example.invalid",
              "-c", "protocol.file.allow=always",
              "-c", "init.defaultBranch=main"};
  run.args.insert(run.args.end(), args.begin(), args.end());
  // This is the whole environment, so neither the user's nor the system's git configuration
  // affects a test.
  run.env = {
      {"PATH", "/usr/bin:/bin"}, {"HOME", cwd}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
  const auto r = runBinary(run);
  if (r.code != 0) throw std::runtime_error("git failed in " + cwd + ": " + r.err);
  return r.out;
}

// The empty commit gives HEAD something to resolve to; after init alone the branch has no commit.
void gitRepo(const std::string& dir) {
  std::filesystem::create_directories(dir);
  (void)git(dir, {"init", "-q"});
  (void)git(dir, {"commit", "-q", "--allow-empty", "-m", "start"});
}

}  // namespace tovi::testing
