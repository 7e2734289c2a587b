// A broker that takes self-service join requests, behind the admin site
// that names it: the admin site serves its bootstrap document over TLS 1.2
// with a certificate of its own CA (trusted through SSL_CERT_FILE), the
// broker answers the join and status requests over TLS 1.3 behind its
// pinned CA and, once the status says "delivered", signs the request's key.
//
//   joinSite s;
//   s.status = {R"({"state":"pending"})", s.delivered(R"("password":"pw-1")")};
//   s.h.stdinData = "ann\n\n";
//   auto r = s.h.run({"join", s.admin.url()});
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/testcerts.h"
#include "support/tls_broker.h"

namespace tovi::testing {

struct joinSite {
  testCA adminCA{"tovi admin site CA"};
  testCA brokerCA{"tovi join CA"};
  tlsBroker admin;
  tlsBroker b;
  harness h;
  std::string dir;

  // The acceptance of a join request, and the status answers in turn (the
  // last one repeats). "{delivered}" in a status answer is replaced by the
  // certificate and CA of the last request's key.
  std::string accept = R"({"id":"j-1","code":"K7Q2","kind":"new_employee"})";
  std::vector<std::string> status{R"({"state":"pending"})"};

  // A broker whose server certificate comes from this other CA instead.
  explicit joinSite(const testCA* serverCA = nullptr);

  std::string pin() const;
  // A delivered answer for host-7 of ann, with the given extra members.
  static std::string delivered(std::string_view extra = "");
  // The bootstrap document naming these addresses (the broker by default).
  void bootstrap(const std::vector<std::string>& urls, std::string fingerprint = "");

  std::vector<recordedRequest> joinRequests() const;
  std::vector<recordedRequest> statusRequests() const;
  std::vector<std::string> files() const;

 private:
  mutable std::mutex mu_;
  std::string lastCSR_;
  std::size_t statusServed_ = 0;
};

}  // namespace tovi::testing
