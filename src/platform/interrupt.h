// Interrupting a wait: while an interruptScope is alive, SIGINT does not end
// the process; it marks the scope as interrupted, runs the scope's hook
// (from the signal handler, so the hook may only do what a signal handler
// may, such as storing to a lock-free atomic) and wakes sleepFor at once.
// When the scope ends, the signal's earlier disposition is back, so a second
// Ctrl-C after the wait ended stops the program as usual. An interrupt that
// was ignored when the scope began stays ignored.
#pragma once

#include <chrono>

namespace tovi::platform {

class interruptScope {
 public:
  using hook = void (*)(void*);

  explicit interruptScope(hook onInterrupt = nullptr, void* arg = nullptr);
  // once: the first signal is caught and a second one ends the process as
  // usual; withTerminate: SIGTERM is caught as well (a run that must leave
  // nothing behind when its parent stops it); withHangup: SIGHUP too (the
  // terminal was closed).
  interruptScope(hook onInterrupt, void* arg, bool once, bool withTerminate, bool withHangup = false);
  ~interruptScope();
  interruptScope(const interruptScope&) = delete;
  interruptScope& operator=(const interruptScope&) = delete;

  // SIGINT arrived while the scope was alive.
  bool interrupted() const;

 private:
  bool owner_ = false;  // this scope installed the handler
};

// Sleeps for d, or less when a live interruptScope is interrupted.
void sleepFor(std::chrono::milliseconds d);

}  // namespace tovi::platform
