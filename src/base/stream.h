// Byte streams of the program. A stream backed by a descriptor says so, so a
// child process can inherit it; in-memory streams let tests run the frame.
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace tovi {

// The code of a command whose output pipe the reader closed: what a shell
// shows for a program that the closed pipe ended.
inline constexpr int kClosedPipeCode = 141;

// A write to a pipe whose reader has gone: the command stops quietly (no
// message) with kClosedPipeCode.
failure closedPipe();
bool isClosedPipe(const failure& f);

class writer {
 public:
  virtual ~writer() = default;
  // Writes all of data or fails with a plain error.
  virtual outcome write(std::string_view data) = 0;
  // The descriptor behind the stream, or -1.
  virtual int fd() const { return -1; }
};

class reader {
 public:
  virtual ~reader() = default;
  // Reads up to buf.size() bytes; 0 means the end.
  virtual result<std::size_t> read(std::span<char> buf) = 0;
  virtual int fd() const { return -1; }
};

// Reads everything up to limit bytes (limit+1 tells the caller it was more).
result<std::string> readAll(reader& r, std::size_t limit);

class fdWriter final : public writer {
 public:
  explicit fdWriter(int fd) : fd_(fd) {}
  outcome write(std::string_view data) override;
  int fd() const override { return fd_; }

 private:
  int fd_;
};

class fdReader final : public reader {
 public:
  explicit fdReader(int fd) : fd_(fd) {}
  result<std::size_t> read(std::span<char> buf) override;
  int fd() const override { return fd_; }

 private:
  int fd_;
};

// Collects everything written; safe to write from several threads.
class stringWriter final : public writer {
 public:
  outcome write(std::string_view data) override;
  std::string str() const;
  void fail(std::string why);  // later writes fail with this text

 private:
  mutable std::mutex mu_;
  std::string data_;
  std::string failWith_;
};

class stringReader final : public reader {
 public:
  explicit stringReader(std::string data = {}) : data_(std::move(data)) {}
  result<std::size_t> read(std::span<char> buf) override;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

}  // namespace tovi
