// The project's one text formatter for printf-style verbs:
//   %s text unchanged, %d decimal, %q quoted (see quote), %v and %w an
//   error's text or a value's default form, %x hex, %% a percent sign.
//   A width pads with blanks to that many characters: "%-16s" on the right,
//   "%5d" on the left.
// Messages stay in the code exactly as written, e.g.
//   format("未知命令 %q", word)
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/failure.h"

namespace tovi {

// One argument of format(), kept by reference for the duration of the call.
class fmtArg {
 public:
  enum class kind { text, signedInt, unsignedInt, boolean, floating };

  fmtArg(std::string_view s) : kind_(kind::text), text_(s) {}
  fmtArg(const std::string& s) : kind_(kind::text), text_(s) {}
  fmtArg(const char* s) : kind_(kind::text), text_(s) {}
  fmtArg(const failure& f) : kind_(kind::text), text_(f.msg) {}
  fmtArg(bool b) : kind_(kind::boolean), u_(b ? 1 : 0) {}
  fmtArg(double d) : kind_(kind::floating), d_(d) {}
  template <std::signed_integral T>
  fmtArg(T v) : kind_(kind::signedInt), i_(v) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  fmtArg(T v) : kind_(kind::unsignedInt), u_(v) {}

  kind which() const { return kind_; }
  std::string_view text() const { return text_; }
  std::int64_t signedValue() const { return i_; }
  std::uint64_t unsignedValue() const { return u_; }
  double floating() const { return d_; }

 private:
  kind kind_;
  std::string_view text_;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double d_ = 0;
};

std::string vformat(std::string_view fmt, std::initializer_list<fmtArg> args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return vformat(fmt, {fmtArg(args)...});
}

// A text in double quotes: printable characters as they are, '"' and '\\'
// behind a backslash, \a \b \f \n \r \t \v for those controls, other
// controls and DEL as \xNN, other unprintable characters as \uNNNN or
// \UNNNNNNNN, and a byte that is not UTF-8 as \xNN.
std::string quote(std::string_view s);

// Decodes one UTF-8 sequence at the front of s: an invalid or overlong
// sequence, a surrogate or a value above U+10FFFF gives (-1, 1).
struct decodedRune {
  std::int32_t rune;  // -1 for an invalid byte
  std::size_t width;
};
decodedRune decodeRune(std::string_view s);

// The number of code points in s, an invalid byte counting as one.
std::size_t runeCount(std::string_view s);

// Whether s is made of valid UTF-8 sequences only.
bool validUTF8(std::string_view s);

// Appends the UTF-8 encoding of r.
void appendRune(std::string& out, std::int32_t r);

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintRune(std::int32_t r);

// The text without control characters (U+0000-U+001F, U+007F-U+009F); a byte
// that is not valid UTF-8 becomes U+FFFD. Every text from outside that
// reaches a terminal goes through it.
std::string printable(std::string_view s);
// printable, but line feeds stay: for a whole view of several lines.
std::string printableLines(std::string_view s);

}  // namespace tovi
