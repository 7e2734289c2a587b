// A broker for the start-up benchmark: serves GET /v1/whoami on a Unix
// socket, prints the socket's path on a line of its own, and runs until
// SIGINT or SIGTERM (the socket's directory is removed on the way out).
#include <csignal>
#include <cstdio>

#include "support/broker.h"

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
  std::printf("%s\n", b.socketPath().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
