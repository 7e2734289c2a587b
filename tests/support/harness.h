// Runs the whole frame in-process: string streams, a map environment, a
// file-existence test over a set of paths (or the real one), a fake clock.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"
#include "cli/frame/app.h"

namespace tovi::testing {

// The whole content of a file; empty when it cannot be read.
std::string fileText(const std::string& path);

// Whether a program of that name is on the search path.
bool onPath(std::string_view program);

// A fresh directory under the system's temporary directory, removed at the end.
class tempDir {
 public:
  tempDir();
  ~tempDir();
  tempDir(const tempDir&) = delete;
  tempDir& operator=(const tempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view rel) const { return path_ + "/" + std::string(rel); }
  // Writes a file (making its parents) and returns its path.
  std::string write(std::string_view rel, std::string_view content) const;

 private:
  std::string path_;
};

struct runResult {
  int code = 0;
  std::string out;
  std::string err;
};

class harness {
 public:
  harness();

  // The environment the frame sees; HOME and TOVI_CONFIG_DIR point into a
  // temporary directory, TOVI_NO_UPDATE is "1" and TOVI_EGRESS_TRACE_URL
  // names a closed loopback port unless a test changes them.
  std::map<std::string, std::string, std::less<>> env;
  // Paths the existence test reports; when realFiles is set the real file
  // system answers instead.
  std::set<std::string, std::less<>> files;
  bool realFiles = true;
  std::string stdinData;
  std::string cwd;  // the working directory requests carry; empty for the process's own
  bool terminal = false;
  // The computer's name the app reports; unset for the real one.
  std::optional<std::string> hostName;
  // The effective user and the owner of a path the app reports; unset for
  // the real ones.
  std::optional<int> euid;
  std::function<std::pair<long, bool>(const std::string&)> pathOwner;
  std::chrono::system_clock::time_point clock{std::chrono::sys_days{std::chrono::year{2026} / 12 / 31}};
  std::chrono::milliseconds slept{0};

  const tempDir& home() const { return home_; }

  // Builds the app as newApp would, with the fakes above.
  cli::app makeApp(reader& in, writer& out, writer& err);
  runResult run(const std::vector<std::string>& args);

 private:
  tempDir home_;
};

}  // namespace tovi::testing
