/*
 * Checks how text such as "1h2m3.5s" becomes a signed 64-bit count of nanoseconds, and how a wait
 * is added to a system clock time without passing the clock's end. The parsing test walks one
 * table of accepted and refused texts; the deadline test works on fixed time points, so its
 * results don't depend on the current time.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace tovi {
namespace {

using std::chrono::nanoseconds;

// An empty nanos means the text must be refused, which leaves 0 free as the real result of "0",
// "-0" and "0s".
struct durationCase {
  std::string_view text;
  std::optional<std::int64_t> nanos;
};

constexpr std::int64_t kSecond = 1'000'000'000;

TEST(Duration, ParsesNumbersWithUnits) {
  // Only a single zero may go without a unit, so "1" and "00" fail. Repeated units add up: "1s1s"
  // is two seconds. The negative range reaches one nanosecond further than the positive one, so a
  // final .854775808s is valid with a minus sign and overflows without it.
  const durationCase cases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"30s", 30 * kSecond},
      {"10m", 600 * kSecond},
      {"1h2m3.5s", 3723 * kSecond + kSecond / 2},
      {"-1s", -kSecond},
      {"+1s", kSecond},
      {".5s", kSecond / 2},
      {"1.s", kSecond},
      {"1.5h", 5400 * kSecond},
      {"300ms", 300'000'000},
      {"1us", 1000},
      {"1\xC2\xB5s", 1000},  // micro sign
      {"1\xCE\xBCs", 1000},  // Greek mu
      {"7ns", 7},
      {"0s", 0},
      {"1s1s", 2 * kSecond},
      {"0.000000001s", 1},
      {"2562047h47m16.854775807s", std::numeric_limits<std::int64_t>::max()},
      {"-2562047h47m16.854775808s", std::numeric_limits<std::int64_t>::min()},
      {"", std::nullopt},
      {"1", std::nullopt},
      {"00", std::nullopt},
      {"1e3s", std::nullopt},
      {".s", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"s", std::nullopt},
      {"1S", std::nullopt},
      {"1 s", std::nullopt},
      {" 1s", std::nullopt},
      {"1d", std::nullopt},
      {"1s2", std::nullopt},
      {"--1s", std::nullopt},
      {"2562047h47m16.854775808s", std::nullopt},
      {"9223372036854775808ns9223372036854775808ns", std::nullopt},
      {"99999999999999999999s", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parseDuration(c.text);
    if (!c.nanos) {
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    // Stops the test here on a failed parse, because the next line dereferences the result.
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->count(), *c.nanos) << c.text;
  }
}

// A wait longer than what is left of the clock's range ends at its end
// instead of wrapping round to a deadline already past.
TEST(Deadline, AWaitPastTheEndOfTimeEndsThere) {
  using clock = std::chrono::system_clock;
  const clock::time_point now{clock::duration{kSecond}};
  EXPECT_EQ(deadlineAfter(now, nanoseconds{30 * kSecond}), now + std::chrono::seconds(30));
  EXPECT_EQ(deadlineAfter(now, nanoseconds::max()), clock::time_point::max());
  // Five seconds before the end, a wait of 5 s lands exactly on the last time point, while 6 s
  // would pass it by one second; both must give the same maximum.
  const clock::time_point late = clock::time_point::max() - std::chrono::seconds(5);
  EXPECT_EQ(deadlineAfter(late, std::chrono::seconds(5)), clock::time_point::max());
  EXPECT_EQ(deadlineAfter(late, std::chrono::seconds(6)), clock::time_point::max());
  EXPECT_EQ(deadlineAfter(late, nanoseconds::max()), clock::time_point::max());
}

}  // namespace
}  // namespace tovi
