/*
 * Runs a child program, carries its standard streams and signals, and returns its exit status.
 * runChild first installs a signalRelay, then resolves the program, prepares the descriptors in
 * spawnSetup and starts the child. A stream that has a descriptor is given to the child directly;
 * the others go through pipes or a socket, which childSession::pump serves in one poll loop
 * together with the signal pipe and the child's exit. The handler and the loop meet in
 * gSignalPipe, which is process-wide like the signal actions themselves, so one relay may be alive
 * at a time. In childError the leading flag is false when the child did not start and true for
 * failures after that.
 */
#include "platform/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "base/format.h"

namespace tovi::platform {
namespace {

// Size of the session's one buffer, which serves input and output in turn; feedIn copies what it
// read into pendingInput_ before the buffer is used again.
constexpr std::size_t kCopyChunk = 1024 * 1024;
constexpr int kPipeSize = 1024 * 1024;
constexpr int kForwarded[] = {SIGINT, SIGTERM};

std::string errnoText(int e) { return std::strerror(e); }

// Owns one descriptor, with -1 for none. Moving leaves -1 behind, so a descriptor is closed by one
// owner, and close may be called repeatedly.
class fdHandle {
 public:
  fdHandle() = default;
  explicit fdHandle(int fd) : fd_(fd) {}
  fdHandle(fdHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  fdHandle& operator=(fdHandle&& o) noexcept {
    if (this != &o) {
      close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~fdHandle() { close(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The write end of the self-pipe while a child runs. A signal handler can
// reach nothing else, so it is the one process-wide variable of this file.
std::atomic<int> gSignalPipe{-1};

// Small enough for a pipe write to be atomic, so take reads whole records and not fragments of
// two.
struct signalRecord {
  int signo;
  int code;
};

void onSignal(int signo, siginfo_t* info, void*) {
  // write may change errno, and the interrupted code may be about to read it.
  const int saved = errno;
  const int fd = gSignalPipe.load(std::memory_order_relaxed);
  if (fd >= 0) {
    // The code is kept because onSignals uses it to tell a signal from the terminal from one sent
    // by a process.
    const signalRecord rec{signo, info ? info->si_code : SI_USER};
    const ssize_t n = ::write(fd, &rec, sizeof rec);  // a full pipe drops the signal
    (void)n;
  }
  errno = saved;
}

// While alive, SIGINT and SIGTERM land in a pipe instead of ending the
// process; a signal that was ignored on entry stays ignored (the child
// inherits that). SIGCHLD is at its default so the child can be waited for.
class signalRelay {
 public:
  signalRelay() {
    int fds[2];
    // Leaves read_ empty, which ok() reports, with errno still set by pipe2 for the caller.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    read_ = fdHandle(fds[0]);
    write_ = fdHandle(fds[1]);
    // Published before the handlers are installed; a signal arriving in between would otherwise
    // find no pipe and be lost.
    gSignalPipe.store(write_.get());
    for (int signo : kForwarded) {
      struct sigaction old{};
      if (::sigaction(signo, nullptr, &old) != 0) continue;
      // sa_handler has a meaning only without SA_SIGINFO, hence the flag test first.
      if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
      struct sigaction act{};
      act.sa_sigaction = onSignal;
      // SA_RESTART spares most blocking calls an EINTR, but poll is interrupted regardless, which
      // pump allows for.
      act.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&act.sa_mask);
      if (::sigaction(signo, &act, nullptr) == 0) saved_.push_back({signo, old});
    }
    struct sigaction child{};
    // While SIGCHLD is ignored the kernel discards the status of an ended child, and waitpid in
    // waitFor would fail with ECHILD.
    if (::sigaction(SIGCHLD, nullptr, &child) == 0 && !(child.sa_flags & SA_SIGINFO) && child.sa_handler == SIG_IGN) {
      struct sigaction dfl{};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      if (::sigaction(SIGCHLD, &dfl, nullptr) == 0) saved_.push_back({SIGCHLD, child});
    }
  }
  ~signalRelay() {
    // The old actions return before the pipe is withdrawn, and the descriptors close after this
    // body as members, so the handler does not write to a closed descriptor.
    for (const auto& [signo, old] : saved_) ::sigaction(signo, &old, nullptr);
    gSignalPipe.store(-1);
  }
  signalRelay(const signalRelay&) = delete;
  signalRelay& operator=(const signalRelay&) = delete;

  bool ok() const { return static_cast<bool>(read_); }
  int fd() const { return read_.get(); }

  // The signals received since the last call.
  std::vector<signalRecord> take() const {
    // The pipe is non-blocking, so the loop ends once it is empty instead of waiting for another
    // signal.
    std::vector<signalRecord> got;
    signalRecord rec;
    while (::read(read_.get(), &rec, sizeof rec) == static_cast<ssize_t>(sizeof rec)) got.push_back(rec);
    return got;
  }

 private:
  fdHandle read_, write_;
  std::vector<std::pair<int, struct sigaction>> saved_;
};

// Arguments and environment reach the child as C strings, where a NUL would silently cut the rest
// off. Arguments are counted from 1, without the program name.
std::optional<std::string> nulRefusal(const childCommand& cmd) {
  if (cmd.program.find('\0') != std::string::npos) return "命令名含有 NUL 字节，不能传给子进程";
  for (std::size_t i = 0; i < cmd.args.size(); ++i)
    if (cmd.args[i].find('\0') != std::string::npos) return format("第 %d 个参数含有 NUL 字节，不能传给子进程", i + 1);
  for (const auto& entry : cmd.env) {
    if (entry.find('\0') == std::string::npos) continue;
    // The message names the variable without its value: "A=b" is reported as A.
    const std::string name = entry.substr(0, entry.find('='));
    return format("环境变量 %q 含有 NUL 字节，不能传给子进程", name);
  }
  return std::nullopt;
}

// The pointers lead into the strings of v, so v must outlive the result and stay unchanged. The
// closing null pointer is the end mark that argv and envp require.
std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// One standard stream of the child that is connected through us.
struct pipedStream {
  fdHandle ours;    // our end; empty once closed
  fdHandle theirs;  // the child's end, closed after the start
};

std::optional<pipedStream> newPipe(bool forInput) {
  int fds[2];
  if (forInput) {
    // A socket, so a child that stops reading gives EPIPE, not SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
    ::shutdown(fds[0], SHUT_RD);
    return pipedStream{fdHandle(fds[0]), fdHandle(fds[1])};
  }
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  ::fcntl(fds[0], F_SETPIPE_SZ, kPipeSize);  // fewer, larger reads; the default stays when refused
  // fds[0] is our end in both cases: here the reading end, above the socket half we send on.
  return pipedStream{fdHandle(fds[0]), fdHandle(fds[1])};
}

class spawnSetup {
 public:
  spawnSetup() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~spawnSetup() {
    ::posix_spawnattr_destroy(&attr_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  spawnSetup(const spawnSetup&) = delete;
  spawnSetup& operator=(const spawnSetup&) = delete;

  // An empty signal mask and the default SIGPIPE and SIGCHLD in the child.
  int prepareSignals() {
    // A signal mask and ignored signals survive exec, so without this the child would inherit
    // whatever this process has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    if (int e = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) return e;
    if (int e = ::posix_spawnattr_setsigmask(&attr_, &none)) return e;
    return ::posix_spawnattr_setsigdefault(&attr_, &defaults);
  }
  int connect(int from, int to) {
    if (from == to) return 0;
    return ::posix_spawn_file_actions_adddup2(&actions_, from, to);
  }
  // Nothing of ours above the standard streams reaches the child.
  int closeTheRest() { return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3); }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// Gives -1 where the kernel refuses the call; forward and pump then work from the pid.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void forward(pid_t pid, int pidfd, int signo) {
  // A process descriptor keeps referring to this child, so the signal cannot reach another process
  // that was given the same number.
  if (pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0) == 0) return;
  // The pid is still the child's own here, because it is not reaped until waitFor runs after pump.
  if (pidfd < 0) ::kill(pid, signo);
}

bool hasExited(pid_t pid) {
  // Zeroed because waitid also returns 0 when nothing has exited yet; si_pid then stays 0 and the
  // comparison fails. WNOWAIT leaves the status for waitFor to collect.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The running child and its streams, until it has exited and its output
// pipes are drained.
class childSession {
 public:
  childSession(pid_t pid, const signalRelay& relay, reader& in, writer& out, writer& errout)
      : pid_(pid), relay_(relay), in_(in), out_(out), err_(errout), chunk_(kCopyChunk) {
    pidfd_ = fdHandle(pidfdOpen(pid));
  }

  // Filled in before pump runs. An empty one means that the child uses the caller's descriptor
  // directly.
  std::optional<pipedStream> stdinFeed, stdoutCopy, stderrCopy;

  // Forwards signals and copies the streams until the child has exited and
  // its output reached its end.
  void pump();
  std::optional<failure> copyError;  // the first failure to copy an output

 private:
  void onSignals();
  void copyOut(pipedStream& s, writer& w);
  void feedIn();

  pid_t pid_;
  const signalRelay& relay_;
  reader& in_;
  writer& out_;
  writer& err_;
  fdHandle pidfd_;
  bool exited_ = false;
  std::vector<char> chunk_;
  std::string pendingInput_;
};

void childSession::onSignals() {
  for (const auto& rec : relay_.take()) {
    // The terminal's Ctrl-C already reached the whole foreground group.
    if (rec.code == SI_KERNEL) continue;
    forward(pid_, pidfd_.get(), rec.signo);
  }
}

void childSession::copyOut(pipedStream& s, writer& w) {
  const ssize_t n = ::read(s.ours.get(), chunk_.data(), chunk_.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // Zero is the end of the output. Closing our end makes pump stop watching this stream, and after
  // an error the first one is kept.
  if (n <= 0) {
    if (n < 0 && !copyError) copyError = plainError(errnoText(errno));
    s.ours.close();
    return;
  }
  if (auto ok = w.write(std::string_view(chunk_.data(), static_cast<std::size_t>(n))); !ok) {
    if (!copyError) copyError = ok.error();
    s.ours.close();  // the child sees a closed pipe instead of blocking
  }
}

void childSession::feedIn() {
  auto& s = *stdinFeed;
  // New input is read only when the last chunk has gone out completely, so at most one chunk is
  // held.
  if (pendingInput_.empty()) {
    auto n = in_.read(std::span<char>(chunk_.data(), chunk_.size()));
    // The end of the input and a failed read are treated alike: closing our end is what the child
    // sees as end of file.
    if (!n || *n == 0) {
      s.ours.close();
      return;
    }
    pendingInput_.assign(chunk_.data(), *n);
  }
  const ssize_t sent = ::send(s.ours.get(), pendingInput_.data(), pendingInput_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0) {
    // A full socket or an interruption keeps the pending bytes for the next round; other errors
    // mean that the child takes no more input.
    if (errno != EINTR && errno != EAGAIN) s.ours.close();
    return;
  }
  // A send may be partial: with 1000 bytes pending and 600 sent, 400 remain for the next time poll
  // reports room.
  pendingInput_.erase(0, static_cast<std::size_t>(sent));
}

void childSession::pump() {
  auto open = [](const std::optional<pipedStream>& s) { return s && s->ours; };
  for (;;) {
    if (exited_ && stdinFeed) stdinFeed->ours.close();
    // The exit alone is not enough, since output written just before it may still lie in the
    // pipes.
    if (exited_ && !open(stdoutCopy) && !open(stderrCopy)) return;

    // The positions 0 to 4 are fixed, and the tests below rely on them. A stream that is absent or
    // closed gets -1, which poll skips.
    std::vector<pollfd> fds;
    fds.push_back({relay_.fd(), POLLIN, 0});
    const bool watchPidfd = !exited_ && pidfd_;
    fds.push_back({watchPidfd ? pidfd_.get() : -1, POLLIN, 0});
    fds.push_back({open(stdoutCopy) ? stdoutCopy->ours.get() : -1, POLLIN, 0});
    fds.push_back({open(stderrCopy) ? stderrCopy->ours.get() : -1, POLLIN, 0});
    fds.push_back({open(stdinFeed) ? stdinFeed->ours.get() : -1, POLLOUT, 0});
    // Without a process descriptor the exit is looked for every few milliseconds.
    const int timeout = !exited_ && !pidfd_ ? 20 : -1;
    // After an interruption the revents are still 0, so the round does nothing and the next poll
    // finds the signal record.
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;

    if (fds[0].revents & POLLIN) onSignals();
    if (watchPidfd ? (fds[1].revents & (POLLIN | POLLHUP)) != 0 : (!exited_ && hasExited(pid_))) exited_ = true;
    // When the child closes an empty pipe, poll may report just POLLHUP. The read must still
    // happen, as it finds the end and closes the stream.
    const short readable = POLLIN | POLLHUP | POLLERR;
    if (fds[2].revents & readable) copyOut(*stdoutCopy, out_);
    if (fds[3].revents & readable) copyOut(*stderrCopy, err_);
    if (fds[4].revents & (POLLOUT | POLLHUP | POLLERR)) feedIn();
  }
}

std::expected<int, childError> waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(childError{true, errnoText(errno)});
  }
  // Follows the shell's convention: a child ended by SIGTERM, number 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::unexpected<childError> startFailure(std::string text) {
  return std::unexpected(childError{false, std::move(text)});
}

}  // namespace

result<std::string> findProgram(std::string_view program, std::string_view searchPath) {
  // A name with a slash is a path already and is returned unchecked; if it cannot be run,
  // posix_spawn reports that.
  if (program.find('/') != std::string_view::npos) return std::string(program);
  if (!program.empty()) {
    std::size_t at = 0;
    // For "/usr/bin:/bin", 13 characters long, the entries start at 0 and 9; the next start is 14,
    // past the end, and the loop stops.
    while (at <= searchPath.size()) {
      std::size_t end = searchPath.find(':', at);
      if (end == std::string_view::npos) end = searchPath.size();
      const std::string_view dir = searchPath.substr(at, end - at);
      at = end + 1;
      // Empty and relative entries are passed over, so a program is not picked up from the working
      // directory through the search path.
      if (dir.empty() || dir.front() != '/') continue;
      std::string candidate = std::string(dir) + "/" + std::string(program);
      struct stat st;
      // stat follows links, so a link to an executable regular file is accepted, while a directory
      // of that name is not.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0)
        return candidate;
    }
  }
  return err(plainError(format("在 $PATH 里找不到可执行文件 %q", program)));
}

std::expected<int, childError> runChild(const childCommand& cmd, std::string_view searchPath, reader& in, writer& out,
                                        writer& errout) {
  signalRelay relay;  // before the start: a signal from now on goes to the child
  // errno still holds the reason from pipe2 in the constructor.
  if (!relay.ok()) return startFailure(errnoText(errno));
  if (auto why = nulRefusal(cmd)) return startFailure(*why);
  auto path = findProgram(cmd.program, searchPath);
  if (!path) return startFailure(path.error().msg);

  spawnSetup setup;
  if (int e = setup.prepareSignals()) return startFailure(errnoText(e));
  std::optional<pipedStream> feed, copyOut, copyErr;
  // Connects one standard stream and returns 0 or an error number. A negative descriptor means
  // that the stream exists only inside this process and needs a pipe.
  auto attach = [&](int fd, int target, std::optional<pipedStream>& piped) -> int {
    if (fd >= 0) return setup.connect(fd, target);
    piped = newPipe(target == 0);
    if (!piped) return errno;
    return setup.connect(piped->theirs.get(), target);
  };
  if (int e = attach(in.fd(), 0, feed)) return startFailure(errnoText(e));
  if (int e = attach(out.fd(), 1, copyOut)) return startFailure(errnoText(e));
  if (int e = attach(errout.fd(), 2, copyErr)) return startFailure(errnoText(e));
  // Must be added last: the actions run in order, and closing everything from 3 up earlier would
  // take away the descriptors that the dup2 actions copy from.
  if (int e = setup.closeTheRest()) return startFailure(errnoText(e));

  // The child sees the name as the caller gave it in argv[0], not the path that was found.
  std::vector<std::string> argvStore{cmd.program};
  argvStore.insert(argvStore.end(), cmd.args.begin(), cmd.args.end());
  std::vector<std::string> envStore = cmd.env;
  auto argv = cStrings(argvStore);
  auto envp = cStrings(envStore);

  // Writes out buffered stdio text first, so that it comes before the child's output on a shared
  // descriptor.
  std::fflush(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number rather than setting errno.
  if (int e = ::posix_spawn(&pid, path->c_str(), setup.actions(), setup.attr(), argv.data(), envp.data()))
    return startFailure(format("%s: %s", *path, errnoText(e)));

  childSession session(pid, relay, in, out, errout);
  // Our copies of the child's ends must go before pump: while we hold a writing end open, reading
  // that pipe would not reach its end.
  for (auto* s : {&feed, &copyOut, &copyErr})
    if (*s) (*s)->theirs.close();
  session.stdinFeed = std::move(feed);
  session.stdoutCopy = std::move(copyOut);
  session.stderrCopy = std::move(copyErr);
  session.pump();
  // Closes what is still open if pump left early on a poll error, so that a child blocked on one
  // of these streams is released before waitFor.
  session.stdinFeed.reset();
  session.stdoutCopy.reset();
  session.stderrCopy.reset();

  auto code = waitFor(pid);
  // A copy failure is reported only when the child itself ended with 0; its own non-zero status
  // takes precedence.
  if (code && *code == 0 && session.copyError)
    return std::unexpected(childError{true, session.copyError->msg, isClosedPipe(*session.copyError)});
  return code;
}

}  // namespace tovi::platform
