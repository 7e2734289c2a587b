/*
 * Implements the byte streams over descriptors and over strings in memory. The descriptor versions
 * hide EINTR, the writer also short writes, and other errno values become failures, with EPIPE on
 * a write kept apart as the closed-pipe failure; readAll works on either kind of reader.
 */
#include "base/stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace tovi {
namespace {

// The name of a standard stream in error texts.
std::string_view streamName(int fd) {
  switch (fd) {
    case 0:
      return "/dev/stdin";
    case 1:
      return "/dev/stdout";
    case 2:
      return "/dev/stderr";
    default:
      return "output";
  }
}

// "op name: reason", the reason in lower case as system errors read.
failure streamError(std::string_view op, int fd, int e) {
  std::string why = std::strerror(e);
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
  return plainError(format("%s %s: %s", op, streamName(fd), why));
}

}  // namespace

failure closedPipe() { return fail(kClosedPipeCode, ""); }

// Both parts must match: a failure with this code and a message of its own is not a closed pipe.
bool isClosedPipe(const failure& f) { return f.code == kClosedPipeCode && f.msg.empty(); }

result<std::string> readAll(reader& r, std::size_t limit) {
  std::string out;
  char buf[65536];
  while (out.size() <= limit) {
    // One byte more than limit is let in so the caller can tell too much from just enough: with
    // limit 10 the loop stops at 11 bytes.
    const std::size_t want = std::min(sizeof buf, limit + 1 - out.size());
    auto n = r.read(std::span<char>(buf, want));
    if (!n) return err(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

outcome fdWriter::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) return err(closedPipe());
      return err(streamError("write", fd_, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

result<std::size_t> fdReader::read(std::span<char> buf) {
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return err(streamError("read", fd_, errno));
  }
}

outcome stringWriter::write(std::string_view data) {
  std::lock_guard lock(mu_);
  // An empty failWith_ means no failure is set, so fail("") lets writes succeed again.
  if (!failWith_.empty()) return err(plainError(failWith_));
  data_.append(data);
  return {};
}

std::string stringWriter::str() const {
  std::lock_guard lock(mu_);
  return data_;
}

void stringWriter::fail(std::string why) {
  std::lock_guard lock(mu_);
  failWith_ = std::move(why);
}

result<std::size_t> stringReader::read(std::span<char> buf) {
  // pos_ never passes data_.size(), so once all is read n is 0, which callers take as the end.
  const std::size_t n = std::min(buf.size(), data_.size() - pos_);
  std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

}  // namespace tovi
