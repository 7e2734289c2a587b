// The previous key (or token) of a rotated managed credential, still valid
// for a while after the rotation; nested in several results.
#pragma once

#include <optional>
#include <string>

#include "ops/reading.h"

namespace tovi::ops {

struct ManagedKeyGrace {
  std::string PreviousKeyHint;          // the last characters of the previous key
  std::optional<timestamp> GraceUntil;  // end of its validity
};

decoded readValue(const jsonValue& v, ManagedKeyGrace& r);

}  // namespace tovi::ops
