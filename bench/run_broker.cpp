// A broker for the run benchmark (bench/run.sh): GET /v1/env answers N
// random secrets (the first argument, 100 by default) of 8 to 4096 bytes on
// a Unix socket. Prints the socket's path on a line of its own and runs
// until SIGINT or SIGTERM.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "apiwire/json.h"
#include "support/broker.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100;
  // Blocked before the broker's thread starts, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::mt19937_64 rng(7);
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/_-";
  std::uniform_int_distribution<std::size_t> ch(0, sizeof alphabet - 2);
  std::uniform_real_distribution<double> logLen(3.0, 12.0);
  tovi::apiwire::json env = tovi::apiwire::json::object();
  for (int i = 0; i < count; ++i) {
    std::string v(static_cast<std::size_t>(std::exp2(logLen(rng))), ' ');
    for (auto& c : v) c = alphabet[ch(rng)];
    env["SECRET_" + std::to_string(i)] = v;
  }
  tovi::apiwire::json body = tovi::apiwire::json::object();
  body["env"] = env;

  tovi::testing::broker b;
  b.on("GET", "/v1/env", tovi::testing::reply::json(body.dump()));
  std::printf("%s\n", b.socketPath().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
