#include <limits.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "platform/platform.h"

extern char** environ;

namespace tovi::platform {

std::string_view platformString() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-amd64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-arm64";
#elif defined(__APPLE__) && defined(__aarch64__)
  return "darwin-arm64";
#elif defined(__APPLE__)
  return "darwin-amd64";
#else
  return "unknown";
#endif
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool fileIsTerminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

int effectiveUID() { return static_cast<int>(::geteuid()); }

std::pair<long, bool> pathOwner(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {0, false};
  return {static_cast<long>(st.st_uid), true};
}

result<std::string> executablePath() {
#ifdef __linux__
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return err(plainError(format("readlink /proc/self/exe: %s", std::strerror(errno))));
  std::string path(buf, static_cast<std::size_t>(n));
  // An executable replaced since the start reads with this mark.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
#else
  return err(plainError("executable path unknown"));
#endif
}

result<std::string> hostname() {
  char buf[256];
  if (::gethostname(buf, sizeof buf) != 0) return err(plainError(format("gethostname: %s", std::strerror(errno))));
  buf[sizeof buf - 1] = 0;
  return std::string(buf);
}

result<std::string> workingDirectory() {
  // The shell's name for the directory, links and all, when it still is
  // the directory we are in.
  if (const char* pwd = std::getenv("PWD"); pwd && pwd[0] == '/') {
    struct stat dot, named;
    if (::stat(".", &dot) == 0 && ::stat(pwd, &named) == 0 && dot.st_dev == named.st_dev && dot.st_ino == named.st_ino)
      return std::string(pwd);
  }
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return err(plainError(format("getwd: %s", std::strerror(errno))));
  return std::string(buf);
}

std::vector<std::string> environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::string getenv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

void unsetenv(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

void keepMemoryOutOfDumps() {
#ifdef __linux__
  // Also refuses other processes of the user a look into this one's memory.
  // A program it starts is dumpable again from its exec on.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace tovi::platform
