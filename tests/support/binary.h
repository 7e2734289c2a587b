// Runs the built tovi (TOVI_BINARY) as a real child process, for the few
// end-to-end tests of the executable itself.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/harness.h"

namespace tovi::testing {

struct binaryRun {
  std::vector<std::string> args;  // after the program's name
  // The child's whole environment.
  std::map<std::string, std::string, std::less<>> env;
  std::string cwd;  // empty: the test's own
  std::string stdinData;
  std::string program;  // empty: the built executable
  // Runs with the child's process id while the child runs (to signal it).
  std::function<void(int)> meanwhile;
};

// Waits for the child; its standard output and error are captured whole.
// Descriptors above 2 are not inherited.
runResult runBinary(const binaryRun& run);

// The path of the built executable.
std::string binaryPath();

// The argument and environment lists of one start of a program, as
// posix_spawn and execve take them: program, then args; "name=value" for
// each variable. The pointers point into the object.
class execLists {
 public:
  execLists(std::string program, const std::vector<std::string>& args,
            const std::map<std::string, std::string, std::less<>>& env);
  execLists(const execLists&) = delete;
  execLists& operator=(const execLists&) = delete;

  const char* path() const { return args_.front().c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

}  // namespace tovi::testing
