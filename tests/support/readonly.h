// Runs a piece of a test while one directory cannot be written. Permission
// bits do that for an ordinary user; root ignores them, so for root the
// directory is made immutable instead (no entry can be added), and the flag
// is cleared again afterwards.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "support/harness.h"

namespace tovi::testing {

// The piece's result, or nothing when this machine can do neither (root on
// a file system without the immutable flag).
std::optional<runResult> withReadOnlyDir(const std::string& dir, const std::function<runResult()>& piece);

}  // namespace tovi::testing
