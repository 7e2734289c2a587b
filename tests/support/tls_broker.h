// The test broker over TLS on 127.0.0.1 (or another local address), port 0:
// the same scripted routes and request record as the socket broker, behind
// a TLS server that can require a client certificate from a given CA and
// can be limited to TLS 1.2.
//
//   testCA ca("test CA");
//   tlsBroker b({.server = ca.server({"broker.test"}, {"127.0.0.1"}), .clientCA = ca.certPEM()});
//   b.on("GET", "/v1/whoami", reply::json(R"({"name":"ann"})"));
//   ... b.url() is "https://127.0.0.1:PORT"; b.peerCertificates() lists the
//   client certificate of every connection that finished its handshake.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/broker.h"
#include "support/testcerts.h"

namespace tovi::testing {

struct tlsBrokerOptions {
  issued server;         // certificate and key the server presents
  std::string clientCA;  // when set, a client certificate from this CA is required
  // With clientCA: a client certificate is asked for and checked, but a
  // client may present none.
  bool clientCertOptional = false;
  bool tls12Only = false;  // offer TLS 1.2 and nothing newer (otherwise TLS 1.3 only)
  std::string groups{};    // the key-exchange groups accepted, e.g. "P-384"; empty: the library's
  std::string address = "127.0.0.1";
};

class tlsBroker {
 public:
  explicit tlsBroker(tlsBrokerOptions options);
  ~tlsBroker();
  tlsBroker(const tlsBroker&) = delete;
  tlsBroker& operator=(const tlsBroker&) = delete;

  int port() const;
  // "https://" + host + ":" + port.
  std::string url(const std::string& host = "127.0.0.1") const;

  void on(std::string method, std::string path, reply r) {
    routes().on(std::move(method), std::move(path), std::move(r));
  }
  void on(std::string method, std::string path, script::responder fn) {
    routes().on(std::move(method), std::move(path), std::move(fn));
  }
  std::vector<recordedRequest> requests() const { return routes().requests(); }
  script& routes() const;

  // The client certificate (PEM, "" for none) of each finished handshake.
  std::vector<std::string> peerCertificates() const;
  // The key-exchange group of each finished handshake, e.g. "X25519".
  std::vector<std::string> keyExchanges() const;
  // Handshakes that failed (wrong version, no or bad client certificate...).
  int failedHandshakes() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace tovi::testing
