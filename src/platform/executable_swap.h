// Putting a new executable in the place of the running one.
#pragma once

#include <string>

#include "platform/atomic_file.h"
#include "platform/files.h"

namespace tovi::platform {

// Swaps newFile in at exe, keeping the previous executable at exe + ".old".
// The path exe names an executable at every moment.
sysResult<void> swapExecutable(const std::string& exe, atomicFile& newFile);

}  // namespace tovi::platform
