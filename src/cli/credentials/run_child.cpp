// The child runner shared by run, the managed-key run and ssh.
#include <memory>

#include "base/format.h"
#include "base/stream.h"
#include "cli/credentials/run.h"
#include "platform/child.h"
#include "redact/redact.h"

namespace tovi::cli {
namespace {

// Starts a child with a merged environment and turns the way it ended into an outcome. mergeEnv
// drops the parent entries whose name, the part before the first "=" or the whole entry without
// one, is injected. runChild and runChildRedacted differ only in the writers they give runChildIO.
std::string_view entryName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> mergeEnv(const std::vector<std::string>& parent, const envMap& injected) {
  std::vector<std::string> env;
  env.reserve(parent.size() + injected.size());
  // Dropping the parent's entry first keeps an injected name from appearing twice with two values.
  for (const auto& entry : parent)
    if (injected.find(std::string(entryName(entry))) == injected.end()) env.push_back(entry);
  for (const auto& [name, value] : injected) env.push_back(name + "=" + value);
  return env;
}

outcome runChildIO(app& a, const preparedCommand& cmd, reader& in, writer& out, writer& errout,
                   std::string_view startText, std::string_view waitText) {
  const platform::childCommand child{cmd.program, cmd.args, cmd.env};
  auto code = platform::runChild(child, a.getenv("PATH"), in, out, errout);
  // Tested before the general failure, so a closed pipe is not reported as a start or wait error.
  if (!code && code.error().closedPipe) return err(closedPipe());
  if (!code)
    return err(
        fail(exitCode::failed, format("%s：%v", code.error().started ? waitText : startText, code.error().text)));
  if (*code == 0) return {};
  failure f = fail(*code, "");  // the frame prints nothing and exits with the child's code
  f.noUsage = true;
  return err(std::move(f));
}

outcome runChild(app& a, const preparedCommand& cmd, std::string_view startText, std::string_view waitText) {
  return runChildIO(a, cmd, *a.in, *a.out, *a.errout, startText, waitText);
}

outcome runChildRedacted(app& a, const preparedCommand& cmd, const envMap& secrets, std::string_view startText,
                         std::string_view waitText) {
  // One matcher serves both writers.
  auto matcher = std::make_shared<const redact::secretMatcher>(secrets);
  redact::redactingWriter out(*a.out, matcher);
  redact::redactingWriter errout(*a.errout, matcher);
  auto result = runChildIO(a, cmd, *a.in, out, errout, startText, waitText);
  (void)out.flush();
  (void)errout.flush();
  return result;
}

}  // namespace tovi::cli
