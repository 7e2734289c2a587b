#include "cli/frame/app.h"

#include "base/format.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

namespace tovi::cli {
namespace {

// Runs a freshly installed client with "install-skills": the given list is
// its whole environment, its output goes to ours, its input is empty. A
// start that fails or an exit other than 0 is the error.
outcome runInstallSkills(writer& out, writer& errout, const std::string& exe, const std::vector<std::string>& env) {
  stringReader nothing;
  const platform::childCommand cmd{exe, {"install-skills"}, env};
  auto code = platform::runChild(cmd, "", nothing, out, errout);
  if (!code) return err(plainError(code.error().text));
  if (*code != 0) return err(plainError(format("exit status %d", *code)));
  return {};
}

}  // namespace

app newApp(reader& in, writer& out, writer& errout, std::function<std::string(std::string_view)> getenv,
           std::function<bool(const std::string&)> exists) {
  app a;
  a.in = &in;
  a.out = &out;
  a.errout = &errout;
  a.getenv = std::move(getenv);
  a.exists = std::move(exists);
  a.now = [] { return std::chrono::system_clock::now(); };
  a.sleep = platform::sleepFor;  // cut short when an interrupted wait is listening
  // Taken now: once an update has moved this executable aside, the path
  // the system gives for it is the new name.
  a.executable = [exe = platform::executablePath()] { return exe; };
  a.runningImage = []() -> std::optional<platform::fileID> {
    auto id = platform::runningImage();
    if (!id) return std::nullopt;
    return *id;
  };
  a.platform = std::string(platform::platformString());
  a.updated = a.getenv("TOVI_UPDATED") == "1";
  a.unsetenv = platform::unsetenv;
  a.environ = platform::environment;
  a.isTerminal = [&in, &out] { return platform::fileIsTerminal(in.fd()) && platform::fileIsTerminal(out.fd()); };
  a.hostname = platform::hostname;
  a.getwd = platform::workingDirectory;
  a.skillsChild = [&out, &errout](const std::string& exe, const std::vector<std::string>& env) {
    return runInstallSkills(out, errout, exe, env);
  };
  a.euid = platform::effectiveUID;
  a.homeOwner = platform::pathOwner;
  return a;
}

}  // namespace tovi::cli
