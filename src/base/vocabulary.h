// Texts built at compile time from the array of a fixed vocabulary (the
// environments of a record, its categories), so that a choice list, a
// completion list and a refusal's list of the allowed words all come from
// the one array.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace tovi {

// A text of at most 256 bytes held by value, for constant tables.
struct vocabularyText {
  std::array<char, 256> bytes{};
  std::size_t size = 0;
  [[nodiscard]] constexpr std::string_view view() const { return {bytes.data(), size}; }
};

// The words joined by sep, the last two by lastSep: ("a", "b", "c") with
// "、" and " 或 " reads "a、b 或 c".
template <std::size_t N>
consteval vocabularyText joinWords(const std::array<std::string_view, N>& words, std::string_view sep,
                                   std::string_view lastSep) {
  vocabularyText out;
  auto append = [&](std::string_view piece) {
    if (out.size + piece.size() > out.bytes.size()) throw std::length_error("vocabulary text too long");
    for (char c : piece) out.bytes[out.size++] = c;
  };
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) append(i + 1 == N ? lastSep : sep);
    append(words[i]);
  }
  return out;
}

}  // namespace tovi
