// Enrolment of an employee machine: the broker address rule, the guard of
// the configuration directory, the client key, the CA-pinned client, the
// checks of an issued certificate and the writing of the identity files.
// The self-service join builds on the same pieces.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "broker/certs.h"
#include "broker/client.h"
#include "broker/remote_transport.h"

struct stack_st_X509;

namespace tovi::broker {

inline constexpr std::string_view kEnrollPath = "/v1/remote/enroll";
inline constexpr millis kEnrollTimeout{15000};

// A broker address: "https://host[:port]" with at most a "/" path.
struct brokerAddress {
  std::string base;  // "https://" + the host part as written, no trailing slash
  std::string host;  // the bare host name: no port, no IPv6 brackets
};
result<brokerAddress> brokerURL(std::string_view address);

// The configuration directory, refused when it already holds an enrolment
// and force is not set. Creates nothing.
result<std::string> enrollDir(const clientEnv& env, bool force);

// A pin: 64 lower-case hex digits.
bool validPin(std::string_view pin);

// The check of a finished handshake against the pinned CA: a CA certificate
// after the server's own whose fingerprint is pin, and the server's
// certificate issued by it directly for host at `at`.
outcome verifyPinned(std::string_view host, std::string_view pin, const std::vector<X509*>& chain,
                     std::chrono::system_clock::time_point at);

// TLS 1.3 with the library's own verification off: after every handshake
// verifyPinned decides, for host and pin on the clock of env. No client
// certificate.
tlsSettings pinnedSettings(const clientEnv& env, const std::string& host, const std::string& pin);

// The broker client for base that trusts only a server proven by the pinned
// CA (checked on the clock of env) and presents no client certificate.
client pinnedClient(const clientEnv& env, const std::string& base, const std::string& host, const std::string& pin);

// The CA of the reply must have the pinned fingerprint, and the certificate
// must pair with the key and verify against that CA alone at `at`. Gives
// the CA.
result<x509Ptr> checkIssued(std::chrono::system_clock::time_point at, std::string_view caPEM, std::string_view certPEM,
                            std::string_view keyPEM, std::string_view pin);

// Creates the directory (and its parents) for the current user alone.
outcome makeConfigDir(const std::string& dir);

// Whether saveEnrolled could write into dir (made first when missing);
// nothing is written. Called before a one-time token is spent.
outcome canSaveEnrolled(const std::string& dir);

// Writes key.pem, cert.pem, ca.pem and remote.json in that order.
outcome saveEnrolled(const std::string& dir, std::string_view keyPEM, std::string_view certPEM, X509* ca,
                     std::string_view base, std::string_view host);

}  // namespace tovi::broker
