// Child processes: a program started directly (no shell) in the caller's
// process group, with the interrupt and termination signals that reach this
// process forwarded to it, and its exit status passed back.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/stream.h"

namespace tovi::platform {

struct childCommand {
  std::string program;            // a bare name is looked up on the search path
  std::vector<std::string> args;  // the arguments after the program
  std::vector<std::string> env;   // the whole environment, "NAME=value" entries
};

// Why a child did not run to an exit status of its own.
struct childError {
  bool started = false;  // false: it could not be started; true: waiting failed
  std::string text;
  bool closedPipe = false;  // the reader of the output went away
};

// The program to start: program itself when it holds a slash, else the first
// executable regular file of that name in an absolute directory of
// searchPath (a colon-separated list; relative and empty entries are
// skipped, so the working directory is never searched by accident).
result<std::string> findProgram(std::string_view program, std::string_view searchPath);

// Runs the child to its end and returns its exit code: the status it exited
// with, or 128 + N when signal N ended it.
//
// A stream backed by a descriptor is inherited; any other is connected by a
// pipe and copied here (in-memory streams, the redacting writers). While the
// child runs, SIGINT and SIGTERM do not end this process: they are passed
// on to the child, except one the terminal already sent to the whole
// foreground group, which the child has received itself. No other
// descriptor of this process reaches the child, SIGPIPE is at its default
// there, and an argument or variable holding a NUL byte is refused.
//
// A write error while copying closes that pipe (so the child is not left
// blocked); when the child then exits with 0 the error is reported as a
// failed wait.
std::expected<int, childError> runChild(const childCommand& cmd, std::string_view searchPath, reader& in, writer& out,
                                        writer& errout);

}  // namespace tovi::platform
