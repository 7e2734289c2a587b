// The body of the broker's error replies: {"error":{"code":..,"message":..}}.
#pragma once

#include <string>
#include <string_view>

namespace tovi::apiwire {

struct BrokerError {
  std::string code;
  std::string message;
};

// What an error body says; members that do not decode read as empty, and a
// body that is no JSON says nothing.
BrokerError decodeBrokerError(std::string_view body);

}  // namespace tovi::apiwire
