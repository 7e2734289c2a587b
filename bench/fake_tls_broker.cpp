// A remote broker for bench/remote.sh: makes a test CA, a server certificate
// for 127.0.0.1 and a client certificate, writes the four files of an
// enrolled machine into the directory given as the argument, serves GET
// /v1/whoami over TLS 1.3 with a required client certificate, prints the
// broker URL on a line of its own and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace {

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake_tls_broker CONFIG_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  using namespace tovi::testing;
  testCA ca("bench CA");
  const auto client = ca.client("bench-host", inDays(365));
  tlsBroker b({.server = ca.server({}, {"127.0.0.1"}), .clientCA = ca.certPEM(), .groups = {}});
  b.on("GET", "/v1/whoami", reply::json(R"({"name":"bench","kind":"agent","machine":"m1","roles":["dev"]})"));
  writeFile(dir + "/remote.json", "{\"url\":\"" + b.url() + "\",\"host\":\"bench-host\"}");
  writeFile(dir + "/ca.pem", ca.certPEM());
  writeFile(dir + "/cert.pem", client.certPEM);
  writeFile(dir + "/key.pem", client.keyPEM);
  std::printf("%s\n", b.url().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
