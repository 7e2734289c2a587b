// Remote brokers: the configuration directory and the mutual-TLS client.
#pragma once

#include <string>

#include "base/failure.h"
#include "cli/client.h"

namespace tovi::cli {

// $TOVI_CONFIG_DIR, else the user configuration directory joined with "tovi".
result<std::string> configDir(const app& a);

// The client for a remote broker configured in dir (remote.json, ca.pem,
// cert.pem, key.pem); renews a certificate that expires soon.
result<client> openRemote(const app& a, const std::string& dir, const std::string& cwd);

}  // namespace tovi::cli
