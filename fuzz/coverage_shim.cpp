// Coverage for libFuzzer from a GCC build. GCC instruments edges with
// -fsanitize-coverage=trace-pc, a call to __sanitizer_cov_trace_pc at each
// one, which libFuzzer no longer reads (its own definition is weakened in
// the copy of the runtime we link); it reads inline 8-bit counters. This
// maps each caller address to a counter of one table, registered before
// the fuzzer starts. Integer comparisons (trace-cmp) reach libFuzzer
// directly; it has no hooks for floating-point ones, which give nothing to
// steer by.
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
extern "C" void __sanitizer_cov_trace_pc();
extern "C" void __sanitizer_cov_trace_cmpf(float a, float b);
extern "C" void __sanitizer_cov_trace_cmpd(double a, double b);

namespace {

constexpr std::uintptr_t kCounters = 1 << 16;
std::uint8_t counters[kCounters];

[[gnu::constructor]] void registerCounters() { __sanitizer_cov_8bit_counters_init(counters, counters + kCounters); }

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 16)) % kCounters];
}

extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
