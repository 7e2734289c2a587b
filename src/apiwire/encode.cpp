/*
 * Builds the pieces that request bodies share: compact text, times and text lists. An absent time
 * and a zero timestamp give the same text.
 */
#include "apiwire/encode.h"

namespace tovi::apiwire {

std::string compactJSON(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string timeText(const std::optional<timestamp>& t) {
  return !t || *t == timestamp{} ? std::string("0001-01-01T00:00:00Z") : rfc3339Text(*t);
}

json textsJSON(const std::vector<std::string>& items) {
  json a = json::array();
  for (const auto& s : items) a.push_back(s);
  return a;
}

}  // namespace tovi::apiwire
