// The redacting writer: secrets and a stream from the input, the stream cut
// into writes where the input says. However it is cut, the output must be
// what one write of the whole stream gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "redact/redact.h"

namespace {

class collect final : public tovi::writer {
 public:
  tovi::outcome write(std::string_view data) override {
    text.append(data);
    return {};
  }
  std::string text;
};

std::string redacted(const tovi::redact::secretMap& secrets, std::string_view stream,
                     const std::vector<std::size_t>& cuts) {
  collect out;
  auto w = tovi::redact::newRedactingWriter(out, secrets);
  std::size_t at = 0;
  for (auto cut : cuts) {
    if (cut <= at || cut > stream.size()) continue;
    (void)w->write(stream.substr(at, cut - at));
    at = cut;
  }
  (void)w->write(stream.substr(at));
  (void)w->flush();
  return out.text;
}

}  // namespace

// Input: a count of secrets (low 3 bits, plus one), for each a length byte
// (low 4 bits, plus one) and that many bytes; a count of cuts (low 3 bits)
// and a byte for each; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto take = [&](std::size_t n) {
    const auto part = in.substr(0, n);
    in.remove_prefix(part.size());
    return part;
  };
  auto byte = [&]() -> unsigned { return in.empty() ? 0 : static_cast<unsigned char>(take(1)[0]); };
  tovi::redact::secretMap secrets;
  for (unsigned n = (byte() & 7) + 1, i = 0; i < n; ++i) {
    const auto len = (byte() & 15) + 1;
    secrets["S" + std::to_string(i)] = std::string(take(len));
  }
  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  for (unsigned n = byte() & 7, i = 0; i < n; ++i) cuts.push_back(at += byte());
  if (redacted(secrets, in, cuts) != redacted(secrets, in, {})) std::abort();
  return 0;
}
