/*
 * Replaces the app's view of the outside world with the harness's own fields and runs the command
 * line in-process on string streams. The constructor fills a private environment, makeApp wires
 * the fakes into an app, and run collects the exit code and both outputs. Most fakes read the
 * harness through a captured pointer when they are called, so the harness must outlive the app.
 */
#include "support/harness.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "platform/platform.h"

namespace tovi::testing {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool onPath(std::string_view program) {
  return std::system(format("command -v %s >/dev/null 2>&1", program).c_str()) == 0;
}

tempDir::tempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovi-test-XXXXXX").string();
  // mkdtemp rewrites the X's inside tmpl and returns a pointer into it, so the name is copied
  // while tmpl still lives.
  path_ = ::mkdtemp(tmpl.data());
}

tempDir::~tempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string tempDir::write(std::string_view rel, std::string_view content) const {
  const std::string p = file(rel);
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

harness::harness() {
  env["HOME"] = home_.path();
  env["TOVI_CONFIG_DIR"] = home_.file("cfg");
  env["TOVI_NO_UPDATE"] = "1";
  env["TOVI_NO_SKILL_UPDATE"] = "1";
  // Public address detection never leaves the machine: nothing listens here.
  env["TOVI_EGRESS_TRACE_URL"] = "http://127.0.0.1:9/trace";
  env["PATH"] = platform::getenv("PATH");
}

cli::app harness::makeApp(reader& in, writer& out, writer& err) {
  cli::app a = cli::newApp(
      in, out, err,
      [this](std::string_view name) {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
      },
      [this](const std::string& path) { return realFiles ? platform::fileExists(path) : files.contains(path); });
  a.now = [this] { return clock; };
  // The test runs no executable of its own; the update tests name one.
  a.runningImage = nullptr;
  // No real time passes: a sleep of 250 ms moves clock and slept on by 250 ms each and returns at
  // once.
  a.sleep = [this](std::chrono::milliseconds d) {
    clock += d;
    slept += d;
  };
  a.unsetenv = [this](std::string_view name) {
    if (auto it = env.find(name); it != env.end()) env.erase(it);
  };
  a.environ = [this] {
    std::vector<std::string> list;
    for (const auto& [k, v] : env) list.push_back(k + "=" + v);
    return list;
  };
  a.isTerminal = [this] { return terminal; };
  // Whether these overrides are installed is decided here, so hostName, euid, pathOwner and cwd
  // must be set before the app is built.
  if (hostName) a.hostname = [this]() -> result<std::string> { return *hostName; };
  if (euid) a.euid = [id = *euid] { return id; };
  if (pathOwner) a.homeOwner = pathOwner;
  if (!cwd.empty()) a.getwd = [this]() -> result<std::string> { return cwd; };
  return a;
}

runResult harness::run(const std::vector<std::string>& args) {
  stringReader in(stdinData);
  stringWriter out, err;
  cli::app a = makeApp(in, out, err);
  runResult r;
  r.code = cli::runMain(a, args);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace tovi::testing
