/*
 * Parses duration text into nanoseconds and computes deadlines that do not run past the clock's
 * end. parseDuration strips the sign, then lets component eat one number and unit at a time from
 * the front of the view and adds up the results. Magnitudes stay unsigned up to 2^63 until the
 * end, where the sign decides whether that last value fits. Every overflow check comes before the
 * value can wrap.
 */
#include "base/duration.h"

#include <cstdint>
#include <utility>

namespace tovi {
namespace {

// The magnitude of the lowest 64-bit value, one more than the highest positive one.
constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint64_t> unitNanos(std::string_view u) {
  static constexpr std::pair<std::string_view, std::uint64_t> units[] = {
      {"ns", 1},
      {"us", 1000},
      {"\xC2\xB5s", 1000},  // U+00B5 micro sign
      {"\xCE\xBCs", 1000},  // U+03BC Greek small letter mu
      {"ms", 1000 * 1000},
      {"s", 1000 * 1000 * 1000},
      {"m", 60ULL * 1000 * 1000 * 1000},
      {"h", 3600ULL * 1000 * 1000 * 1000},
  };
  for (const auto& [name, nanos] : units)
    if (name == u) return nanos;
  return std::nullopt;
}

// The leading digits of s as an integer; nothing when they overflow.
std::optional<std::uint64_t> leadingInt(std::string_view& s) {
  std::uint64_t x = 0;
  std::size_t i = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // Keeps x * 10 plus a digit within 64 bits; the check after it then catches the few values
    // just over 2^63.
    if (x > kLimit / 10) return std::nullopt;
    x = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (x > kLimit) return std::nullopt;
  }
  s.remove_prefix(i);
  return x;
}

// A fraction as digits / scale: ".25" gives 25 and 100.
struct fraction {
  std::uint64_t digits = 0;
  double scale = 1;
};

// The leading digits of a fraction; precision stops growing on overflow.
fraction leadingFraction(std::string_view& s) {
  fraction f;
  bool overflow = false;
  std::size_t i = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // Surplus digits are still consumed, so that the unit follows directly.
    if (overflow) continue;
    if (f.digits > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    std::uint64_t y = f.digits * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (y > kLimit) {
      overflow = true;
      continue;
    }
    f.digits = y;
    f.scale *= 10;
  }
  s.remove_prefix(i);
  return f;
}

// One number with its unit from the front of s, in nanoseconds.
std::optional<std::uint64_t> component(std::string_view& s) {
  // Reads s[0], so s must not be empty; the loop in parseDuration ensures that.
  if (!(s[0] == '.' || isDigit(s[0]))) return std::nullopt;
  const std::size_t before = s.size();
  auto whole = leadingInt(s);
  if (!whole) return std::nullopt;
  const bool pre = s.size() != before;
  fraction frac;
  bool post = false;
  if (!s.empty() && s[0] == '.') {
    s.remove_prefix(1);
    const std::size_t at = s.size();
    frac = leadingFraction(s);
    post = s.size() != at;
  }
  // Digits on one side of the point are enough: "1.s" and ".5s" pass, ".s" does not.
  if (!pre && !post) return std::nullopt;
  // The unit runs to the next digit or point and must match a name whole, so "1h30m" gives "h"
  // first.
  std::size_t i = 0;
  while (i < s.size() && s[i] != '.' && !isDigit(s[i])) ++i;
  if (i == 0) return std::nullopt;  // missing unit
  auto unit = unitNanos(s.substr(0, i));
  s.remove_prefix(i);
  if (!unit) return std::nullopt;
  std::uint64_t v = *whole;
  if (v > kLimit / *unit) return std::nullopt;
  v *= *unit;
  if (frac.digits > 0) {
    // For "1.5h" this adds 5 * (3.6e12 / 10) = 1.8e12 to the 3.6e12 of the whole part. Anything
    // below a nanosecond is cut off.
    v += static_cast<std::uint64_t>(static_cast<double>(frac.digits) * (static_cast<double>(*unit) / frac.scale));
    if (v > kLimit) return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Needed because component would refuse a number without a unit. The sign is already gone, so
  // "-0" passes as well.
  if (s == "0") return std::chrono::nanoseconds{0};
  if (s.empty()) return std::nullopt;
  std::uint64_t total = 0;
  while (!s.empty()) {
    auto v = component(s);
    if (!v) return std::nullopt;
    // Compares against the room left, so the sum cannot wrap and total stays at most 2^63.
    if (*v > kLimit - total) return std::nullopt;
    total += *v;
  }
  if (negative) {
    // -2^63 is representable; wrap through unsigned arithmetic.
    return std::chrono::nanoseconds{static_cast<std::int64_t>(~total + 1)};
  }
  // Exactly 2^63 is allowed only with a minus sign.
  if (total > kLimit - 1) return std::nullopt;
  return std::chrono::nanoseconds{static_cast<std::int64_t>(total)};
}

std::chrono::system_clock::time_point deadlineAfter(std::chrono::system_clock::time_point now,
                                                    std::chrono::nanoseconds wait) {
  using clock = std::chrono::system_clock;
  // The system clock may tick more coarsely than a nanosecond; the cast truncates toward zero.
  const auto step = std::chrono::duration_cast<clock::duration>(wait);
  // Compares with the time left instead of adding first, since now + step could overflow. This
  // relies on now not lying before the clock's epoch.
  if (step > clock::time_point::max() - now) return clock::time_point::max();
  return now + step;
}

}  // namespace tovi
