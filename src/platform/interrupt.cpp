/*
 * Turns a signal into three things: the flag gFired, a call of the hook, and a byte in a pipe that
 * sleepFor polls. The state is global because a signal handler gets no argument of ours, so one
 * scope at a time owns it; a scope begun while another is live installs nothing, and its
 * destructor does nothing. The constructor fills the state before it installs the handler, and the
 * destructor restores the old dispositions before it takes the state down.
 */
#include "platform/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace tovi::platform {
namespace {

// What the signal handler reaches: one live scope at a time.
std::atomic<bool> gActive{false};
std::atomic<bool> gFired{false};
std::atomic<interruptScope::hook> gHook{nullptr};
std::atomic<void*> gArg{nullptr};
std::atomic<int> gWakeWrite{-1};
int gWakeRead = -1;
struct sigaction gSaved{};
struct sigaction gSavedTerm{};
struct sigaction gSavedHup{};
bool gTerm = false;
bool gHup = false;

void onSigint(int) {
  // The interrupted code may be about to read errno, which the hook or the write could change.
  const int saved = errno;
  gFired.store(true);
  if (auto h = gHook.load()) h(gArg.load());
  if (const int fd = gWakeWrite.load(); fd >= 0) {
    const char byte = 1;
    // The write end does not block, so a full pipe cannot hang the handler; the bytes already in
    // it wake the reader just as well.
    [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

bool makeWakePipe() {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  for (int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  gWakeRead = fds[0];
  gWakeWrite.store(fds[1]);
  return true;
}

}  // namespace

interruptScope::interruptScope(hook onInterrupt, void* arg) : interruptScope(onInterrupt, arg, false, false) {}

interruptScope::interruptScope(hook onInterrupt, void* arg, bool once, bool withTerminate, bool withHangup) {
  if (gActive.exchange(true)) return;  // an outer scope already listens
  struct sigaction old{};
  if (::sigaction(SIGINT, nullptr, &old) != 0 || old.sa_handler == SIG_IGN || !makeWakePipe()) {
    gActive.store(false);
    return;
  }
  gSaved = old;
  gFired.store(false);
  gArg.store(arg);
  gHook.store(onInterrupt);
  struct sigaction act{};
  act.sa_handler = onSigint;
  sigemptyset(&act.sa_mask);
  // SA_RESETHAND restores the default action for each signal separately: after one SIGINT the next
  // ends the process, while a first SIGTERM, if asked for, is still caught.
  act.sa_flags = SA_RESTART | (once ? SA_RESETHAND : 0);
  if (::sigaction(SIGINT, &act, nullptr) != 0) {
    gHook.store(nullptr);
    ::close(gWakeRead);
    ::close(gWakeWrite.exchange(-1));
    gActive.store(false);
    return;
  }
  gTerm = false;
  struct sigaction oldTerm{};
  if (withTerminate && ::sigaction(SIGTERM, nullptr, &oldTerm) == 0 && oldTerm.sa_handler != SIG_IGN) {
    gSavedTerm = oldTerm;
    gTerm = ::sigaction(SIGTERM, &act, nullptr) == 0;
  }
  gHup = false;
  struct sigaction oldHup{};
  if (withHangup && ::sigaction(SIGHUP, nullptr, &oldHup) == 0 && oldHup.sa_handler != SIG_IGN) {
    gSavedHup = oldHup;
    gHup = ::sigaction(SIGHUP, &act, nullptr) == 0;
  }
  owner_ = true;
}

interruptScope::~interruptScope() {
  if (!owner_) return;
  ::sigaction(SIGINT, &gSaved, nullptr);
  if (gTerm) ::sigaction(SIGTERM, &gSavedTerm, nullptr);
  if (gHup) ::sigaction(SIGHUP, &gSavedHup, nullptr);
  gTerm = false;
  gHup = false;
  gHook.store(nullptr);
  gArg.store(nullptr);
  ::close(gWakeWrite.exchange(-1));
  ::close(gWakeRead);
  gWakeRead = -1;
  gActive.store(false);
}

bool interruptScope::interrupted() const { return gActive.load() && gFired.load(); }

void sleepFor(std::chrono::milliseconds d) {
  using clock = std::chrono::steady_clock;
  if (!gActive.load() || gWakeRead < 0) {
    std::this_thread::sleep_for(d);
    return;
  }
  const auto until = clock::now() + d;
  while (!gFired.load()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
    if (left.count() <= 0) return;
    // A signal between the test of gFired and this poll leaves its byte in the pipe, so poll
    // returns at once; after any other early return the loop waits for what is left.
    pollfd p{gWakeRead, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

}  // namespace tovi::platform
