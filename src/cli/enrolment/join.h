// The rules of the join dialogue and wait that stand on their own.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"

namespace tovi::cli {

// The host name suggested for a computer name: up to the first ".", lower
// case, runs of "-", "_" and blanks between kept letters and digits as one
// "-", other characters dropped; empty when that breaks the name rule.
std::string defaultHostName(std::string_view computer);

// The trouble a join wait sits out ("frozen", "too many", "broker",
// "unreachable"), or empty for a failure that ends the wait.
std::string joinTrouble(const failure& f);

// Whether the broker's confirm path may be shown after the site address: a
// path of letters, digits, "/", "-" and "_" only.
bool safeConfirmPath(std::string_view p);

}  // namespace tovi::cli
