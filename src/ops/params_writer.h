// Builds the JSON object of a parameter record member by member, in the
// record's order, leaving out the members that are empty unless the record
// always writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiwire/json.h"

namespace tovi::ops {

class objectWriter {
 public:
  // Members left out when empty.
  objectWriter& text(std::string_view key, const std::string& v) {
    if (!v.empty()) put(key, v);
    return *this;
  }
  objectWriter& flag(std::string_view key, bool v) {
    if (v) put(key, v);
    return *this;
  }
  objectWriter& number(std::string_view key, std::int64_t v) {
    if (v != 0) put(key, v);
    return *this;
  }
  objectWriter& list(std::string_view key, const std::vector<std::string>& v) {
    if (!v.empty()) put(key, v);
    return *this;
  }
  // Written whenever present, a false or 0 included.
  template <class T>
  objectWriter& present(std::string_view key, const std::optional<T>& v) {
    if (v) put(key, *v);
    return *this;
  }
  // Always written.
  template <class T>
  objectWriter& always(std::string_view key, const T& v) {
    put(key, v);
    return *this;
  }

  apiwire::json done() { return std::move(obj_); }

 private:
  template <class T>
  void put(std::string_view key, const T& v) {
    obj_[std::string(key)] = v;
  }
  apiwire::json obj_ = apiwire::json::object();
};

}  // namespace tovi::ops
