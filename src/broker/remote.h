// Remote brokers: the configuration directory and its four files, the
// mutual-TLS client, and the renewal of a client certificate near its end.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "broker/certs.h"
#include "broker/client.h"
#include "broker/remote_transport.h"
#include "proxyenv/proxyenv.h"

namespace tovi::broker {

inline constexpr std::string_view kRemoteJSON = "remote.json";
inline constexpr std::string_view kCAFile = "ca.pem";
inline constexpr std::string_view kCertFile = "cert.pem";
inline constexpr std::string_view kKeyFile = "key.pem";
// The most bytes read of any of the four.
inline constexpr std::size_t kConfigFileLimit = 1024 * 1024;

// A certificate that ends within this time is renewed before the first request.
inline constexpr std::chrono::hours kRenewBefore{720};
inline constexpr millis kRenewTimeout{5000};

// $TOVI_CONFIG_DIR, else the user configuration directory joined with "tovi".
result<std::string> configDir(const proxyenv::envReader& getenv);
// dir made absolute against the working directory that getwd gives (asked
// only when dir is relative) and cleaned, or "找不到配置目录 %s：%v".
result<std::string> absoluteConfigDir(std::string_view dir, const std::function<result<std::string>()>& getwd);

// The content of remote.json.
struct remoteConfig {
  std::string url;   // the broker's base URL
  std::string host;  // the enrolled host name; may be empty
};

struct remoteFiles {
  remoteConfig cfg;
  certPool roots;
  keyPair cert;
  std::string keyPEM;
};

// Reads remote.json, ca.pem, cert.pem and key.pem of dir. Every problem is
// code 1 "远程接入的配置无法读取（%s）：%v；可以用 tovi enroll --force 重新接入".
result<remoteFiles> loadRemote(const std::string& dir);

// A client of the broker at url over the given TLS settings, with the proxy
// of the environment. Its messages name url without any user name or
// password in it.
client newTLSClient(std::string url, std::string cwd, tlsSettings settings, const proxyenv::envReader& getenv);

// loadRemote and the client, without the renewal check.
result<client> newRemoteClient(const clientEnv& env, const std::string& dir);

// Asks the broker for a new certificate for the same key and writes it to
// cert.pem once it checks out.
outcome renew(const clientEnv& env, const client& c, const std::string& dir, const remoteFiles& files);

// The client for a remote broker configured in dir; renews a certificate
// that expires soon first (a failed renewal is reported on standard error,
// an answer 409 silently, and the old certificate stays in use).
result<client> openRemote(const clientEnv& env, const std::string& dir);

}  // namespace tovi::broker
