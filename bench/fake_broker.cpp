// A broker for the start-up benchmark: serves GET /v1/whoami on a Unix
// socket, and a signed client manifest of the client's own version (so the
// update check finds nothing to install); prints the socket's path and the
// signing key's list entry (for TOVI_SIGN_PUBKEYS) on two lines, and runs
// until SIGINT or SIGTERM (the socket's directory is removed on the way out).
#include <csignal>
#include <cstdio>

#include "base/version.h"
#include "support/broker.h"
#include "support/signing.h"

int main() {
  // Blocked before the broker's thread starts, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  tovi::testing::broker b;
  b.on("GET", "/v1/whoami",
       tovi::testing::reply::json(R"({"name":"bench","kind":"agent","machine":"m1","roles":["dev"]})"));
  const tovi::testing::signingKey key("bench");
  const std::string manifest = std::string(R"({"version":")") + std::string(tovi::kClientVersion) +
                               R"(","files":{"linux-amd64":{"name":"tovi-linux-amd64","sha256":")" +
                               std::string(64, '0') + "\"}}}\n";
  b.on("GET", "/v1/client/manifest", tovi::testing::reply::json(manifest));
  b.on("GET", "/v1/client/manifest.sig", tovi::testing::reply::json(key.signatureBody(manifest)));
  std::printf("%s\n%s\n", b.socketPath().c_str(), key.listEntry().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
