// Fixed vocabularies (the environments of a record, the kinds and states of
// a handoff or a work item) as arrays, and texts built from them at compile
// time, so that a choice list, a completion list and a refusal's list of
// the allowed words all come from the one array.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace tovi {

// A word of a vocabulary and the label the views show for it.
struct valueLabel {
  std::string_view value;
  std::string_view text;
};

// A text of at most 256 bytes held by value, for constant tables.
struct vocabularyText {
  std::array<char, 256> bytes{};
  std::size_t size = 0;
  [[nodiscard]] constexpr std::string_view view() const { return {bytes.data(), size}; }
};

// The words of rows (each read by word) joined by sep, the last two by
// lastSep: ("a", "b", "c") with "、" and " 或 " reads "a、b 或 c".
template <class Rows, class Word = std::identity>
consteval vocabularyText joinWords(const Rows& rows, std::string_view sep, std::string_view lastSep, Word word = {}) {
  vocabularyText out;
  auto append = [&](std::string_view piece) {
    if (out.size + piece.size() > out.bytes.size()) throw std::length_error("vocabulary text too long");
    for (char c : piece) out.bytes[out.size++] = c;
  };
  const std::size_t n = std::size(rows);
  std::size_t i = 0;
  for (const auto& row : rows) {
    if (i > 0) append(i + 1 == n ? lastSep : sep);
    append(std::string_view(std::invoke(word, row)));
    ++i;
  }
  return out;
}

// The words of a table of labels.
template <class Rows>
consteval vocabularyText joinValues(const Rows& rows, std::string_view sep, std::string_view lastSep) {
  return joinWords(rows, sep, lastSep, &valueLabel::value);
}

// The pieces one after another: a list of words and what a text says after
// it ("a、b 或 c", "（默认 c）").
consteval vocabularyText joinText(std::initializer_list<std::string_view> pieces) { return joinWords(pieces, "", ""); }

}  // namespace tovi
