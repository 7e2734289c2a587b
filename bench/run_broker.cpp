// A broker for the run and credential benchmarks (bench/run.sh,
// bench/credentials.sh): GET /v1/env answers N random secrets (the first
// argument, 100 by default) of 8 to 2^E bytes (E the second argument, 12 by
// default), GET /v1/credentials lists N
// credentials and GET /v1/whoami answers a small record, on a Unix socket.
// Prints the socket's path on a line of its own and runs until SIGINT or
// SIGTERM.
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
  const double longest = argc > 2 ? std::atof(argv[2]) : 12.0;
  // Blocked before the broker's thread starts, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::mt19937_64 rng(7);
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/_-";
  std::uniform_int_distribution<std::size_t> ch(0, sizeof alphabet - 2);
  std::uniform_real_distribution<double> logLen(3.0, longest);
  tovi::apiwire::json env = tovi::apiwire::json::object();
  for (int i = 0; i < count; ++i) {
    std::string v(static_cast<std::size_t>(std::exp2(logLen(rng))), ' ');
    for (auto& c : v) c = alphabet[ch(rng)];
    env["SECRET_" + std::to_string(i)] = v;
  }
  tovi::apiwire::json body = tovi::apiwire::json::object();
  body["env"] = env;
  tovi::apiwire::json creds = tovi::apiwire::json::array();
  for (int i = 0; i < count; ++i)
    creds.push_back({{"name", "cred-" + std::to_string(i)},
                     {"env", {"SECRET_" + std::to_string(i)}},
                     {"notes", ""},
                     {"source", "project"},
                     {"environment", "prod"}});
  tovi::apiwire::json list = tovi::apiwire::json::object();
  list["project"] = "bench";
  list["credentials"] = creds;

  tovi::testing::broker b;
  b.on("GET", "/v1/env", tovi::testing::reply::json(body.dump()));
  b.on("GET", "/v1/credentials", tovi::testing::reply::json(list.dump()));
  b.on("GET", "/v1/whoami", tovi::testing::reply::json(R"({"identity":"bench","kind":"agent"})"));
  std::printf("%s\n", b.socketPath().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
