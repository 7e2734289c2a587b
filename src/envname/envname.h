// Rules for environment-variable names that the client writes into a shell
// line, a dotenv line or a child's environment.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace tovi::envname {

inline constexpr std::string_view ErrMalformed = "malformed environment variable name";
inline constexpr std::string_view ErrReserved = "reserved environment variable name";
inline constexpr std::size_t kMaxNameLength = 128;

// An error of Validate: its text, and which of the two sentinels it wraps.
struct nameError {
  std::string text;
  bool reserved = false;  // wraps ErrReserved; otherwise ErrMalformed
};

// 1 to 128 bytes of ^[A-Z_][A-Z0-9_]*$.
bool wellFormed(std::string_view name);
// Nothing for a name that may be used; the first broken rule otherwise.
std::expected<void, nameError> Validate(std::string_view name);
// "export NAME='value'"; a name that is not well-formed gives the malformed
// error of Validate instead of a line.
std::expected<std::string, nameError> ExportLine(std::string_view name, std::string_view value);
// The value in single quotes for a POSIX shell.
std::string ShellQuote(std::string_view value);

// The reserved names and prefixes, as data.
std::span<const std::string_view> reservedNames();
std::span<const std::string_view> reservedPrefixes();

}  // namespace tovi::envname
