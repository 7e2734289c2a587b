/*
 * Drives the real ssh-keygen through a shell and reads back the files it leaves in the CA's
 * directory. The constructor makes the CA key that sign later uses, and any failing command there
 * throws.
 */
#include "support/sshkeygen.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovi::testing {
namespace {

std::string shellWord(std::string_view s) {
  std::string out = "'";
  // A quote inside the word closes the quoting, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string readWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string withoutNewline(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void mustRun(std::initializer_list<std::string_view> args) {
  if (sshKeygen(args).status != 0) throw std::runtime_error("ssh-keygen failed");
}

}  // namespace

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

commandOutput sshKeygen(std::initializer_list<std::string_view> args) {
  std::string cmd = "ssh-keygen";
  for (auto a : args) cmd += " " + shellWord(a);
  // With no input to read, a question from ssh-keygen ends the command instead of hanging the
  // test.
  cmd += " </dev/null 2>/dev/null";
  commandOutput r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = ::pclose(p);
  // A shell that did not exit normally gives -1, the same value as when popen fails.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

sshCA::sshCA() { mustRun({"-q", "-t", "ed25519", "-N", "", "-C", "ca", "-f", dir_.file("ca")}); }

std::string sshCA::sign(std::string_view publicKeyLine, std::string_view id) const {
  // ssh-keygen names its output after this file: "test.pub" yields "test-cert.pub", which is read
  // back below.
  const std::string pub = dir_.write(std::string(id) + ".pub", std::string(publicKeyLine) + "\n");
  // The certificate is for the login name ubuntu and runs out five minutes from now.
  mustRun({"-q", "-s", dir_.file("ca"), "-I", id, "-n", "ubuntu", "-V", "+5m", pub});
  return withoutNewline(readWhole(dir_.file(std::string(id) + "-cert.pub")));
}

std::string sshCA::otherKey(std::string_view name) const {
  // The name must be new in this directory: ssh-keygen asks before it overwrites a key, gets no
  // answer and fails, which throws.
  mustRun({"-q", "-t", "ed25519", "-N", "", "-C", "other", "-f", dir_.file(name)});
  return withoutNewline(readWhole(dir_.file(std::string(name) + ".pub")));
}

}  // namespace tovi::testing
