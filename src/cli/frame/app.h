// The application record: everything a handler may touch of the outside
// world. Handlers are functions of an app, so tests run the whole frame
// in-process with string streams, a map environment and a fake clock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/stream.h"
#include "base/version.h"
#include "platform/files.h"

namespace tovi::cli {

struct resultView;

struct app {
  reader* in = nullptr;
  writer* out = nullptr;
  writer* errout = nullptr;
  // An unset variable reads as empty.
  std::function<std::string(std::string_view)> getenv;
  std::function<bool(const std::string&)> exists;
  // The command reaches the broker over mutual TLS rather than the socket.
  bool remoteCaller = false;
  const resultView* view = nullptr;
  std::string version{kClientVersion};
  std::function<std::chrono::system_clock::time_point()> now;
  // Sleeps for the duration; a fake clock advances instead.
  std::function<void(std::chrono::milliseconds)> sleep;
  // The executable's path as it was when the process started.
  std::function<result<std::string>()> executable;
  // Which file the process runs, whatever its name is now; empty when unknown.
  std::function<std::optional<platform::fileID>()> runningImage;
  std::string platform;
  bool updated = false;
  // Removes a variable from the process environment (children inherit it).
  std::function<void(std::string_view)> unsetenv;
  std::function<std::vector<std::string>()> environ;
  std::function<bool()> isTerminal;
  std::function<result<std::string>()> hostname;
  // The working directory of the process.
  std::function<result<std::string>()> getwd;
  // Replaces the running process by another program.
  std::function<outcome(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&)> execve;
  // Runs a freshly installed client with "install-skills".
  std::function<outcome(const std::string&, const std::vector<std::string>&)> skillsChild;
  // The system installation, and the host updater's trigger socket.
  std::string systemInstall{"/opt/tovi/bin/tovi"};
  std::string updaterSocket{"/run/tovi-updater/trigger.sock"};
  std::function<int()> euid;
  std::function<std::pair<long, bool>(const std::string&)> homeOwner;

  // Writes to standard output / error.
  outcome print(std::string_view s) const { return out->write(s); }
  outcome eprint(std::string_view s) const { return errout->write(s); }
};

// The record of a real process: its streams, environment and clock.
app newApp(reader& in, writer& out, writer& errout, std::function<std::string(std::string_view)> getenv,
           std::function<bool(const std::string&)> exists);

// Start-up, dispatch and the outcome mapping; returns the exit code.
int runMain(app& a, const std::vector<std::string>& args);

// Routes the first argument to its handler.
outcome dispatch(app& a, const std::vector<std::string>& args);

// Prints a broker JSON body re-indented by two spaces (apiwire::indentJSON),
// then a line feed.
outcome printJSON(const app& a, std::string_view body);

}  // namespace tovi::cli
