// Throughput of the redacting writer on ordinary text, fed as a pipe would
// feed it (64 KiB pieces), by number of secrets.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "redact/redact.h"

namespace {

// Discards what the redacting writer emits, so the timing holds no real output cost. DoNotOptimize
// makes the data pointer count as used, which keeps the compiler from dropping work behind it.
class nullWriter final : public tovi::writer {
 public:
  tovi::outcome write(std::string_view data) override {
    bytes += data.size();
    benchmark::DoNotOptimize(data.data());
    return {};
  }
  std::size_t bytes = 0;
};

// 32 MiB of text in 64 KiB pieces makes 512 writes per iteration.
constexpr std::size_t kTextBytes = 32 << 20;
constexpr std::size_t kPiece = 64 << 10;

// Log lines and prose: lower-case words, numbers, punctuation, line feeds.
std::string ordinaryText(std::mt19937_64& rng) {
  static const char* words[] = {"the",   "request",  "server",  "error", "connection", "timeout",   "user",  "id",
                                "value", "config",   "started", "GET",   "POST",       "/v1/env",   "200",   "ok",
                                "and",   "of",       "to",      "a",     "in",         "is",        "for",   "with",
                                "debug", "info",     "warning", "retry", "bucket",     "region",    "key",   "token",
                                "2026",  "12:00:00", "=",       "{",     "}",          "\"name\":", "build", "cache"};
  // Both bounds are inclusive, hence the - 1 for the last index.
  std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1), line(6, 16);
  std::string text;
  text.reserve(kTextBytes + 64);
  while (text.size() < kTextBytes) {
    for (std::size_t n = line(rng); n > 0; --n) text.append(words[word(rng)]).push_back(' ');
    // Each word leaves a space behind it; the line's last one becomes the line feed.
    text.back() = '\n';
  }
  // The last line usually overshoots, so it is cut to give every run exactly kTextBytes.
  text.resize(kTextBytes);
  return text;
}

// Random key material, 8 to 4096 bytes long, spread evenly on a log scale.
tovi::redact::secretMap randomSecrets(std::size_t count, std::mt19937_64& rng) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/_-";
  // sizeof counts the terminating NUL and the upper bound is inclusive, so - 2 is the last
  // character's index.
  std::uniform_int_distribution<std::size_t> ch(0, sizeof alphabet - 2);
  std::uniform_real_distribution<double> logLen(3.0, 12.0);
  tovi::redact::secretMap secrets;
  for (std::size_t i = 0; i < count; ++i) {
    // The exponent is what is uniform: 3.0 gives 8 bytes, 5.5 gives 45 (45.25 truncated), and
    // values just under 12 give nearly 4096.
    std::string v(static_cast<std::size_t>(std::exp2(logLen(rng))), ' ');
    for (auto& c : v) c = alphabet[ch(rng)];
    if (i == 0) v.resize(8);  // always one of the shortest and one of the longest
    // Pads with 'x' up to 4096; with a count of 1 only the 8-byte secret exists.
    if (i == 1) v.resize(4096, 'x');
    secrets["SECRET_" + std::to_string(i)] = v;
  }
  return secrets;
}

void feed(benchmark::State& state, const std::string& text, const tovi::redact::secretMap& secrets) {
  nullWriter dst;
  for (auto _ : state) {
    // A fresh writer per iteration, so its construction from the secrets is timed too, as is the
    // final flush.
    auto w = tovi::redact::newRedactingWriter(dst, secrets);
    for (std::size_t at = 0; at < text.size(); at += kPiece)
      if (!w->write(std::string_view(text).substr(at, kPiece))) state.SkipWithError("write failed");
    (void)w->flush();
  }
  // Counts input bytes, whatever length the redacted output has.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_OrdinaryText(benchmark::State& state) {
  std::mt19937_64 rng(1);
  // Static, so the text is generated once and shared by all four secret counts.
  static const std::string text = ordinaryText(rng);
  feed(state, text, randomSecrets(static_cast<std::size_t>(state.range(0)), rng));
}
BENCHMARK(BM_OrdinaryText)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same text with a secret every 4 KiB or so.
void BM_TextWithSecrets(benchmark::State& state) {
  std::mt19937_64 rng(2);
  auto secrets = randomSecrets(100, rng);
  std::string text = ordinaryText(rng);
  std::vector<const std::string*> values;
  // Borrowed pointers into the map, which must stay unchanged while they are used.
  for (const auto& [name, v] : secrets) values.push_back(&v);
  // Starts lie 8192 bytes apart and a secret covers at most 4096, so at least 4 KiB of ordinary
  // text follows each.
  for (std::size_t at = 0; at + 4096 < text.size(); at += 4096 + 4096) {
    // Takes the secrets in turn: offset 8192 uses index 1, and offset 819200 wraps from 100 to 0.
    const std::string& v = *values[at / 8192 % values.size()];
    // Overwrites as many bytes as it inserts, so the text keeps its size.
    text.replace(at, std::min(v.size(), std::size_t{4096}), v.substr(0, 4096));
  }
  feed(state, text, secrets);
}
BENCHMARK(BM_TextWithSecrets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
