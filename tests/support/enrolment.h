// A machine enrolled with a remote broker: the configuration files as
// enrolment leaves them (remote.json naming the broker and this host, the
// pinned CA, the client certificate with its key) and a broker over mutual
// TLS that wants that certificate.
#pragma once

#include <string>
#include <string_view>

#include "support/harness.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::testing {

// Creates dir and writes remote.json, ca.pem, cert.pem and key.pem into it.
void writeEnrolment(const std::string& dir, std::string_view url, const testCA& ca, const issued& client,
                    std::string_view host = "host-1");

// host-1, enrolled with a broker at 127.0.0.1 (named broker.test in its
// certificate). The harness's clock is now: the certificates are checked
// against it.
struct enrolledMachine {
  testCA ca{"tovi test CA"};
  issued clientCert = ca.client("host-1", inDays(200));
  tlsBroker b{tlsBrokerOptions{.server = ca.server({"broker.test"}, {"127.0.0.1"}), .clientCA = ca.certPEM()}};
  harness h;

  enrolledMachine();
};

}  // namespace tovi::testing
