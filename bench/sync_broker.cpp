// A broker for the sync benchmark (bench/sync.sh): a plan of N skills (the
// first argument, 50 by default) of F files each (the second, 20), each file
// 2 KiB, served on a Unix socket. Prints the socket's path on a line of its
// own and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apiwire/json.h"
#include "base/base64.h"
#include "knowledge/digest.h"
#include "support/broker.h"

int main(int argc, char** argv) {
  const int skills = argc > 1 ? std::atoi(argv[1]) : 50;
  const int perSkill = argc > 2 ? std::atoi(argv[2]) : 20;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  using tovi::apiwire::json;
  tovi::testing::broker b;
  json plan = {
      {"snapshot", "0123456789abcdef0123456789abcdef01234567"}, {"project", "bench"}, {"skills", json::array()}};
  for (int s = 0; s < skills; ++s) {
    const std::string name = "skill-" + std::to_string(s);
    std::vector<tovi::content::File> files;
    json reply = {{"name", name}, {"files", json::array()}};
    for (int f = 0; f < perSkill; ++f) {
      std::string data(2048, static_cast<char>('a' + (s + f) % 26));
      const std::string path = f == 0 ? "SKILL.md" : "references/doc-" + std::to_string(f) + ".md";
      files.push_back({path, false, data});
      reply["files"].push_back({{"path", path}, {"data", tovi::base64Encode(data)}});
    }
    const std::string digest = *tovi::knowledge::Digest(files);
    reply["digest"] = digest;
    plan["skills"].push_back({{"name", name}, {"digest", digest}, {"layer", "project"}});
    b.on("GET", "/v1/content/skills/" + name, tovi::testing::reply::json(reply.dump()));
  }
  b.on("POST", "/v1/content/sync", tovi::testing::reply::json(plan.dump()));
  std::printf("%s\n", b.socketPath().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
