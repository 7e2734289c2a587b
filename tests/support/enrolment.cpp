/*
 * Writes the files of an enrolled machine and sets up a harness that uses them. The client
 * certificate should come from the CA passed along with it, as enrolledMachine does.
 */
#include "support/enrolment.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

#include "base/format.h"

namespace tovi::testing {

void writeEnrolment(const std::string& dir, std::string_view url, const testCA& ca, const issued& client,
                    std::string_view host) {
  std::filesystem::create_directories(dir);
  const std::pair<std::string, std::string> files[] = {
      {"remote.json", format(R"({"url":%q,"host":%q})", url, host)},
      {"ca.pem", ca.certPEM()},
      {"cert.pem", client.certPEM},
      {"key.pem", client.keyPEM},
  };
  // Each temporary stream is flushed and closed at the end of its statement, so the files are
  // complete on return.
  for (const auto& [name, content] : files) std::ofstream(dir + "/" + name, std::ios::binary) << content;
}

enrolledMachine::enrolledMachine() {
  h.clock = std::chrono::system_clock::now();
  writeEnrolment(h.env["TOVI_CONFIG_DIR"], b.url(), ca, clientCert);
}

}  // namespace tovi::testing
