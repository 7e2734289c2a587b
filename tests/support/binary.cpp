/*
 * Starts a program with posix_spawn, waits for it and returns its exit code and output. The three
 * standard streams are files in a temporary directory, so a child that writes a lot cannot block
 * on a full pipe. execLists owns the strings behind the argument and environment pointers and must
 * live until the spawn call returns.
 */
#include "support/binary.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

namespace tovi::testing {
namespace {

// posix_spawn's file actions, released on every way out.
struct fileActions {
  posix_spawn_file_actions_t fa;
  fileActions() { posix_spawn_file_actions_init(&fa); }
  ~fileActions() { posix_spawn_file_actions_destroy(&fa); }
};

}  // namespace

std::string binaryPath() { return TOVI_BINARY; }

runResult runBinary(const binaryRun& run) {
  tempDir io;
  const std::string inPath = io.write("in", run.stdinData);
  const std::string outPath = io.file("out");
  const std::string errPath = io.file("err");

  fileActions actions;
  posix_spawn_file_actions_addopen(&actions.fa, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions.fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions.fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions.fa, run.cwd.c_str());
  // The actions run in the order added: the files are opened before the directory changes, and the
  // closing of descriptors from 3 up comes last.
  posix_spawn_file_actions_addclosefrom_np(&actions.fa, 3);

  const std::string exe = run.program.empty() ? binaryPath() : run.program;
  const execLists lists(exe, run.args, run.env);

  pid_t pid = 0;
  if (int rc = posix_spawn(&pid, lists.path(), &actions.fa, nullptr, lists.argv(), lists.envp()); rc != 0)
    throw std::runtime_error("cannot start " + exe);
  // The child is not yet reaped here, so pid still names it even if it has already exited.
  if (run.meanwhile) run.meanwhile(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  runResult r;
  // A child killed by a signal gives 128 plus its number, e.g. 143 for SIGTERM (15).
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = fileText(outPath);
  r.err = fileText(errPath);
  return r;
}

execLists::execLists(std::string program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string, std::less<>>& env) {
  args_.push_back(std::move(program));
  args_.insert(args_.end(), args.begin(), args.end());
  for (const auto& [k, v] : env) env_.push_back(k + "=" + v);
  // Pointers are taken only once both string vectors are complete; a later push_back could move
  // the strings and leave them dangling.
  for (auto& a : args_) argv_.push_back(a.data());
  for (auto& e : env_) envp_.push_back(e.data());
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

}  // namespace tovi::testing
