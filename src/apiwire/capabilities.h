// The broker's answer to /v1/capabilities: its protocol, its version, the
// oldest client it still serves and the features it offers.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::apiwire {

struct Capabilities {
  std::int64_t protocolVersion = 0;
  std::string brokerVersion;
  std::string minSupported;
  std::vector<std::string> features;
};

std::expected<Capabilities, std::string> decodeCapabilities(std::string_view body);

}  // namespace tovi::apiwire
