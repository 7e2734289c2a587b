/*
 * Signals through a pipe whose byte this class never reads back, so the read end stays readable.
 */
#include "platform/wakeup.h"

#include <fcntl.h>
#include <unistd.h>

namespace tovi::platform {

wakeup::wakeup() {
  int fds[2];
  // Non-blocking, so signal cannot hang on a full pipe.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_ = fds[0];
  write_ = fds[1];
}

wakeup::~wakeup() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

void wakeup::signal() const noexcept {
  if (write_ < 0) return;
  const char one = 1;
  // A full pipe is already readable.
  [[maybe_unused]] const auto n = ::write(write_, &one, 1);
}

}  // namespace tovi::platform
