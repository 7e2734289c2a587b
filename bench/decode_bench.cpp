// Decoding the largest replies by number of credentials (10, 1,000 and
// 10,000): the environment of `env` and `run`, and the list of `list`. The
// anchor is the grammar check alone over the same bytes, the least any
// reader must do; the decoders should stay a fixed multiple of it, so their
// time per credential stays flat as the count grows.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "apiwire/credentials.h"
#include "apiwire/json.h"

namespace {

std::string secret(std::mt19937_64& rng) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/_-";
  std::uniform_int_distribution<std::size_t> ch(0, sizeof alphabet - 2), len(8, 64);
  std::string v(len(rng), ' ');
  for (auto& c : v) c = alphabet[ch(rng)];
  return v;
}

// {"env":{"SECRET_0":"...",...}} with n variables.
std::string envBody(std::int64_t n) {
  std::mt19937_64 rng(7);
  std::string body = R"({"env":{)";
  for (std::int64_t i = 0; i < n; ++i)
    body += (i ? "," : "") + ("\"SECRET_" + std::to_string(i) + "\":\"" + secret(rng) + "\"");
  return body + "}}";
}

// {"project":"bench","credentials":[{...},...]} with n credentials.
std::string listBody(std::int64_t n) {
  std::string body = R"({"project":"bench","credentials":[)";
  for (std::int64_t i = 0; i < n; ++i) {
    const auto k = std::to_string(i);
    body += (i ? "," : "") + (R"({"name":"cred-)" + k + R"(","env":["SECRET_)" + k +
                              R"("],"notes":"","source":"project","environment":"prod"})");
  }
  return body + "]}";
}

template <class Decode>
void run(benchmark::State& state, const std::string& body, Decode decode) {
  for (auto _ : state) benchmark::DoNotOptimize(decode(body));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

void GrammarOnly(benchmark::State& state) {
  run(state, envBody(state.range(0)), [](const std::string& b) { return tovi::apiwire::checkJSON(b); });
}
void EnvReply(benchmark::State& state) {
  run(state, envBody(state.range(0)), [](const std::string& b) { return tovi::apiwire::decodeEnvResponse(b); });
}
void ListReply(benchmark::State& state) {
  run(state, listBody(state.range(0)), [](const std::string& b) { return tovi::apiwire::decodeCredentialList(b); });
}

}  // namespace

BENCHMARK(GrammarOnly)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(EnvReply)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(ListReply)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK_MAIN();
