// The HTTPS transport of remote brokers, on libcurl loaded at the first
// request: pinned roots, a client certificate, a minimum TLS version, the
// proxy chosen per request by our own rule, no redirects, sockets that no
// child inherits.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/failure.h"
#include "broker/client.h"
#include "proxyenv/proxyenv.h"

struct stack_st_X509;  // OpenSSL's STACK_OF(X509)

namespace tovi::broker {

// A check of the server's certificates (as sent, leaf first; null when it
// sent none) run after every handshake, before any byte of the request.
using peerCheck = std::function<outcome(const stack_st_X509* chain)>;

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
  // When set, the library's own verification of the server is off and this
  // check decides instead; its failure ends the request as it is.
  peerCheck checkPeer{};
};

std::shared_ptr<transport> newTLSTransport(tlsSettings settings, proxyenv::proxyFunc proxy);

// Opens one new connection to the host of url (through the proxy the rule
// chooses for a GET of url), completes the TLS handshake and the peer check
// over HTTP/1.1 and closes it again; no request is sent. The whole probe has
// the time limit.
std::expected<void, transportError> tlsHandshake(tlsSettings settings, proxyenv::proxyFunc proxy,
                                                 const std::string& url, millis timeout);

}  // namespace tovi::broker
