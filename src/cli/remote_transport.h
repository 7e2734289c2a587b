// The HTTPS transport of remote brokers, on libcurl loaded at the first
// request: pinned roots, a client certificate, a minimum TLS version, the
// proxy chosen per request by our own rule, no redirects, sockets that no
// child inherits.
#pragma once

#include <memory>
#include <string>

#include "cli/client.h"
#include "proxyenv/proxyenv.h"

namespace tovi::cli {

struct tlsSettings {
  // PEM certificates that are the only trusted roots; empty means the
  // system's roots.
  std::string rootsPEM;
  // The client certificate (leaf first, then its chain) and its key; empty
  // for none.
  std::string certPEM;
  std::string keyPEM;
  // TLS 1.3 at least; otherwise TLS 1.2 at least.
  bool tls13 = true;
};

std::shared_ptr<transport> newTLSTransport(tlsSettings settings, proxyenv::proxyFunc proxy);

}  // namespace tovi::cli
