#include "platform/executable_swap.h"

#include <unistd.h>

#include <cerrno>

#include "base/format.h"

namespace tovi::platform {

sysResult<void> swapExecutable(const std::string& exe, atomicFile& newFile) {
  // The previous executable gets a second name first; the one rename that
  // follows replaces the path in a single step, so a tovi started at any
  // moment finds either the old or the new executable there.
  const std::string old = exe + ".old";
  ::unlink(old.c_str());
  if (::link(exe.c_str(), old.c_str()) != 0) {
    const int e = errno;
    return std::unexpected(sysError{e, format("link %s %s: %s", exe, old, reasonText(e))});
  }
  if (auto placed = newFile.replace(exe); !placed) {
    ::unlink(old.c_str());
    return placed;
  }
  return {};
}

}  // namespace tovi::platform
