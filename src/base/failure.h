// The one error record of the program. Every handler returns an outcome; the
// frame alone turns a failure into a message and an exit code.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tovi {

// A failure is a record, with the code, status and broker code its maker
// chose, or a plain error: code 1 and its text.
enum class failureKind { record, plain };

struct failure {
  int code = 1;                 // the exit code
  std::string msg;              // printed as "tovi: %s\n"; empty prints nothing
  bool mayHaveArrived = false;  // a transport failure may have reached the broker
  int status = 0;               // HTTP status of the broker's reply, 0 for none
  std::string apiCode;          // the broker's error code, empty for none
  bool noUsage = false;         // a usage error not followed by the usage text
  failureKind kind = failureKind::record;

  const std::string& text() const { return msg; }
};

// A failure record with its own code.
inline failure fail(int code, std::string msg) {
  failure f;
  f.code = code;
  f.msg = std::move(msg);
  return f;
}

// A usage error: code 2, followed by the usage text.
inline failure usageError(std::string msg) { return fail(2, std::move(msg)); }

// A plain error: not a failure record, so the frame gives it code 1.
inline failure plainError(std::string msg) {
  failure f = fail(1, std::move(msg));
  f.kind = failureKind::plain;
  return f;
}

using outcome = std::expected<void, failure>;
template <class T>
using result = std::expected<T, failure>;

inline std::unexpected<failure> err(failure f) { return std::unexpected(std::move(f)); }

}  // namespace tovi
