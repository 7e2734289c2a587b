// The ground of a self-service join: the admin site's bootstrap document,
// the broker's join addresses behind the pinned CA (probed, then used in a
// rotation that never sends a request twice when it may have arrived), and
// the pending request kept in the configuration directory between runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "broker/client.h"

namespace tovi::broker {

inline constexpr std::string_view kJoinStateFile = "join.json";
inline constexpr std::string_view kJoinKeyFile = "join-key.pem";
inline constexpr millis kJoinBootstrapTimeout{15000};
inline constexpr std::size_t kJoinBootstrapCap = 65536;

struct joinBootstrapDoc {
  std::vector<std::string> urls;
  std::string fingerprint;  // lower case, 32 bytes in hex
};

// GET site + "/client/join.json" over TLS 1.2 or newer with the system's
// roots ($SSL_CERT_FILE when set), the proxy of the environment and none of
// the broker's request headers.
result<joinBootstrapDoc> joinBootstrap(const clientEnv& env, const std::string& site);
// The bootstrap document's body: at least one address and a valid pin.
result<joinBootstrapDoc> readJoinBootstrap(std::string_view body);

// One usable join address.
struct joinAddr {
  std::string base;
  std::string host;
  client c;
};

// The join addresses of one request and the one in use.
class joinRemote {
 public:
  joinRemote() = default;
  // The clients carry no working directory.
  joinRemote(const clientEnv& env, std::string fp, std::vector<joinAddr> addrs);

  // Probes the addresses in their order; the first that completes a pinned
  // handshake becomes the current one.
  outcome pick();
  // The request through the current address, then the next ones while a
  // request surely did not arrive.
  result<std::string> post(std::string_view path, std::string_view body, millis timeout);
  // Closes the idle connections of every address.
  void close();
  std::string url() const;
  // The base URLs from the current address on, wrapping around.
  std::vector<std::string> urls() const;
  const std::string& fingerprint() const { return fp_; }

 private:
  clientEnv env_;
  std::string fp_;
  std::vector<joinAddr> addrs_;
  std::size_t cur_ = 0;
};

// The addresses that pass the broker address rule, each with its own pinned
// client; none at all is a failure naming every given address.
result<joinRemote> newJoinRemote(const clientEnv& env, const std::vector<std::string>& urls, const std::string& fp);

// The pending request as join.json keeps it.
struct joinState {
  std::string site;
  std::vector<std::string> urls;
  std::string fingerprint;
  std::string employee;
  std::string host;
  std::string secret;
  std::string id;
  std::string code;
  std::string kind;
  std::string confirmPath;
};

outcome saveJoin(const std::string& dir, const joinState& s);

struct pendingJoin {
  std::string keyPEM;
  joinState state;
};
// The pending request for site, when join.json and join-key.pem are whole
// and belong to it; anything else is simply not found.
std::optional<pendingJoin> loadJoin(const std::string& dir, const std::string& site);

// Removes join.json, then join-key.pem; trouble is reported, never returned.
void forgetJoin(const clientEnv& env, const std::string& dir);

}  // namespace tovi::broker
