// A certificate authority made at test time with OpenSSL: server and client
// certificates with fresh P-256 keys, and client certificates for the key
// of a certificate request (the broker's side of a renewal).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "broker/certs.h"

namespace tovi::testing {

using sysTime = std::chrono::system_clock::time_point;

struct issued {
  std::string certPEM;
  std::string keyPEM;  // PKCS#8
};

class testCA {
 public:
  explicit testCA(std::string_view name);

  const std::string& certPEM() const { return certPEM_; }

  // A server certificate for the DNS names and IP addresses, valid a year.
  issued server(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips) const;
  // A client certificate (client authentication only) ending at notAfter.
  issued client(std::string_view commonName, sysTime notAfter) const;
  // A client certificate for the key of a DER request, with its subject.
  std::string signRequest(std::string_view csrDER, sysTime notAfter) const;

 private:
  std::string sign(EVP_PKEY* subjectKey, std::string_view commonName, sysTime notAfter,
                   const std::vector<std::pair<int, std::string>>& extensions) const;

  tovi::broker::pkeyPtr key_;
  tovi::broker::x509Ptr cert_;
  std::string certPEM_;
};

// The common name of a DER certificate request ("" when it has none), and
// whether its subject holds anything else.
struct requestSubject {
  std::string commonName;
  int entries = 0;
  bool signatureValid = false;
};
requestSubject inspectRequest(std::string_view csrDER);

// The serial number of a PEM certificate's first block, in hex.
std::string serialOf(std::string_view certPEM);

sysTime inDays(int days);

}  // namespace tovi::testing
