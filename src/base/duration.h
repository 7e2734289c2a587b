// Durations written as on the command line: "30s", "10m", "1h30m", "1.5h".
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tovi {

// Parses a duration: an optional sign, then one or more decimal numbers,
// each with an optional fraction and a unit (ns, us, µs, μs, ms, s, m, h),
// as in "1h30m" or "2.5s"; a bare "0" is zero. Nothing for any
// other text or a value beyond the 64-bit nanosecond range.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view s);

// The time a wait of this length ends when it starts at now, or the end of
// time for a wait that reaches past it.
std::chrono::system_clock::time_point deadlineAfter(std::chrono::system_clock::time_point now,
                                                    std::chrono::nanoseconds wait);

}  // namespace tovi
