/*
 * Builds the app that commands work through, filling its slots with the caller's streams and
 * lookups and with the platform's clock, sleep and system calls.
 */
#include "cli/app.h"

#include "platform/interrupt.h"
#include "platform/platform.h"

namespace tovi::cli {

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
  a.executable = platform::executablePath;
  a.platform = std::string(platform::platformString());
  // Reads through a.getenv because the parameter was moved from above.
  a.updated = a.getenv("TOVI_UPDATED") == "1";
  a.unsetenv = platform::unsetenv;
  a.environ = platform::environment;
  // Both ends must be terminals. The streams are captured by reference, so they must outlive the
  // app.
  a.isTerminal = [&in, &out] { return platform::fileIsTerminal(in.fd()) && platform::fileIsTerminal(out.fd()); };
  a.hostname = platform::hostname;
  a.getwd = platform::workingDirectory;
  a.euid = platform::effectiveUID;
  a.homeOwner = platform::pathOwner;
  return a;
}

}  // namespace tovi::cli
