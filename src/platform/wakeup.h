// A descriptor that becomes readable once signal() is called, so that a
// wait can block on it beside a socket instead of waking up to look at a
// flag. signal() may be called from a signal handler.
#pragma once

namespace tovi::platform {

class wakeup {
 public:
  wakeup();
  ~wakeup();
  wakeup(const wakeup&) = delete;
  wakeup& operator=(const wakeup&) = delete;

  // Makes fd() readable, for good.
  void signal() const noexcept;
  // The end to wait on (readable once signalled); -1 when none could be made.
  int fd() const { return read_; }

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace tovi::platform
