// Running a program with credentials in its environment: the child's
// environment, the child runner with signal forwarding and exit-code
// pass-through, and the same runner with its output redacted. Shared by
// `run`, the managed-key `run` of ses, s3 and rekognition, and `ssh`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/stream.h"
#include "cli/credentials/credentials.h"
#include "cli/frame/app.h"

namespace tovi::cli {

// A program to start directly (a bare name is looked up on $PATH), its
// arguments after the program, and its whole environment.
struct preparedCommand {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

// The texts of the two ways a child can fail to give an exit status.
inline constexpr std::string_view kCannotStart = "无法运行命令";
inline constexpr std::string_view kWaitFailed = "运行命令出错";

// The parent's entries whose name is not injected, in their order, then one
// entry per injected variable in ascending byte order of the names.
std::vector<std::string> mergeEnv(const std::vector<std::string>& parent, const envMap& injected);

// Runs the child on the given streams until it ends. A zero exit status is
// success; any other becomes a failure with that code and no message (128+N
// for a child ended by signal N); failing to start or to wait gives code 1
// "%s：%v" with the matching text.
outcome runChildIO(app& a, const preparedCommand& cmd, reader& in, writer& out, writer& errout,
                   std::string_view startText, std::string_view waitText);
// The same on the application's own standard streams.
outcome runChild(app& a, const preparedCommand& cmd, std::string_view startText, std::string_view waitText);
// The same with standard output and error each through a redacting writer
// over the secrets; both are flushed after the child has ended.
outcome runChildRedacted(app& a, const preparedCommand& cmd, const envMap& secrets, std::string_view startText,
                         std::string_view waitText);

}  // namespace tovi::cli
