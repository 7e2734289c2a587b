// The records of a remote connection: the saved remote.json, and the
// broker's answer to an enrolment or a certificate renewal.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovi::apiwire {

// remote.json.
struct RemoteConfig {
  std::string url;   // the broker's base URL
  std::string host;  // the enrolled host name; may be empty
};

// The answer of enrolment and renewal; the PEM members travel as base64
// byte strings and are held decoded.
struct EnrollResponse {
  std::string host;
  std::string certPEM;
  std::string caPEM;
};

std::expected<RemoteConfig, std::string> decodeRemoteConfig(std::string_view text);
std::expected<EnrollResponse, std::string> decodeEnrollResponse(std::string_view body);

}  // namespace tovi::apiwire
