// The one error record of the program. Every handler returns an outcome; the
// frame alone turns a failure into a message and an exit code.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tovi {

// The exit codes of the program. A command that runs a child exits with the
// child's own code instead.
enum class exitCode : int {
  ok = 0,           // success
  failed = 1,       // any other failure
  usage = 2,        // a usage error; the usage text follows unless suppressed
  unreachable = 3,  // no broker found, or the request did not get through
  frozen = 4,       // the broker is frozen
  notFound = 5,     // not found or locked
  waitEnded = 6,    // a wait ended before the outcome
  refused = 7,      // an approval denied or expired
  notAllowed = 8,   // the caller's identity may not use the feature or the personal layer
};

// The number the process exits with.
constexpr int codeOf(exitCode c) { return static_cast<int>(c); }

struct exitCodeEntry {
  exitCode code;
  std::string_view text;  // as the usage text lists it
};

// The table of exit codes as the usage text gives it, in order.
inline constexpr exitCodeEntry kExitCodes[] = {
    {exitCode::ok, "成功"},
    {exitCode::failed, "失败"},
    {exitCode::usage, "用法错误"},
    {exitCode::unreachable, "连不上 broker"},
    {exitCode::frozen, "broker 已冻结"},
    {exitCode::notFound, "找不到/无权"},
    {exitCode::waitEnded, "等待超时（用 tovi status <ID> 续查）"},
    {exitCode::refused, "审批被拒或过期"},
    {exitCode::notAllowed, "当前身份无权使用该功能或个人层"},
};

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
  bool is(exitCode c) const { return code == codeOf(c); }
  void setCode(exitCode c) { code = codeOf(c); }
};

// A failure record with its own code.
inline failure fail(int code, std::string msg) {
  failure f;
  f.code = code;
  f.msg = std::move(msg);
  return f;
}

inline failure fail(exitCode code, std::string msg) { return fail(codeOf(code), std::move(msg)); }

// A usage error: code 2, followed by the usage text.
inline failure usageError(std::string msg) { return fail(exitCode::usage, std::move(msg)); }

// A plain error: not a failure record, so the frame gives it code 1.
inline failure plainError(std::string msg) {
  failure f = fail(exitCode::failed, std::move(msg));
  f.kind = failureKind::plain;
  return f;
}

using outcome = std::expected<void, failure>;
template <class T>
using result = std::expected<T, failure>;

inline std::unexpected<failure> err(failure f) { return std::unexpected(std::move(f)); }

}  // namespace tovi
