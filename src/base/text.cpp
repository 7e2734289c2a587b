/*
 * Reads and reshapes text that comes as bytes: white space is recognised by decoded code point,
 * letter case by ASCII alone and without regard to the locale. trimSpace and fields look for white
 * space through spaceAt and spaceBefore and return views into their argument, whose bytes must
 * therefore outlive the result; splitItems builds on trimSpace but returns copies.
 */
#include "base/text.h"

#include <charconv>
#include <limits>

#include "base/format.h"

namespace tovi {
namespace {

// The white space rune at the front of s, or width 0 when there is none.
std::size_t spaceAt(std::string_view s) {
  const auto d = decodeRune(s);
  return d.rune >= 0 && isSpaceRune(d.rune) ? d.width : 0;
}

// The width of the white space rune that ends s, or 0.
std::size_t spaceBefore(std::string_view s) {
  // decodeRune only reads forwards, so longer and longer tails are tried until one is exactly one
  // sequence. For U+3000, E3 80 80, the tails 80 and 80 80 are invalid and the third gives width
  // 3. A text ending in an invalid byte fits none and yields 0.
  for (std::size_t w = 1; w <= 4 && w <= s.size(); ++w) {
    const auto d = decodeRune(s.substr(s.size() - w));
    if (d.rune >= 0 && d.width == w) return isSpaceRune(d.rune) ? w : 0;
  }
  return 0;
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char upperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

bool isSpaceRune(std::int32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    const auto w = spaceAt(s);
    if (w == 0) break;
    s.remove_prefix(w);
  }
  while (!s.empty()) {
    const auto w = spaceBefore(s);
    if (w == 0) break;
    s.remove_suffix(w);
  }
  return s;
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  // start is npos between words and the index of the word's first byte inside one, so runs of
  // white space add no empty words.
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    const auto w = spaceAt(s.substr(i));
    if (w > 0) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
      i += w;
      continue;
    }
    if (start == std::string_view::npos) start = i;
    i += decodeRune(s.substr(i)).width;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::vector<std::string> splitItems(std::string_view text) {
  std::vector<std::string> items;
  for (;;) {
    const std::size_t comma = text.find(',');
    // Without a comma, substr(0, npos) is the whole rest, so the last item is handled before the
    // return: "a, ,b" gives "a" and "b".
    const std::string_view item = trimSpace(text.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

std::optional<std::int64_t> parseInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // The digit check refuses a bare sign and a second one, as in "+-5".
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  constexpr std::uint64_t maxPositive = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    // The negative side reaches one further: 9223372036854775808 is allowed only here. ~magnitude
    // + 1 negates without signed overflow: 5 becomes 2^64 - 5, which converts to -5.
    if (magnitude > maxPositive + 1) return std::nullopt;
    return static_cast<std::int64_t>(~magnitude + 1);
  }
  if (magnitude > maxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hexLower(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A char may be signed; the cast keeps bytes from 0x80 up from giving a negative index.
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string reasonCase(std::string reason) {
  if (!reason.empty()) reason[0] = lowerASCII(reason[0]);
  return reason;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerASCII(c);
  return out;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upperASCII(c);
  return out;
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
  return true;
}

}  // namespace tovi
