// Reading the broker's JSON: one grammar, one tree, one error.
//
// A body is checked and read in one pass without recursion: nesting deeper
// than kMaxDepth is refused, a byte outside a string that the grammar does
// not allow (a NUL included) is refused, and the error names at most that
// one byte, never what came before it. The tree is one flat list of values
// in document order, each keeping the exact text the broker sent, so a
// member kept as raw JSON is copied, never re-encoded. Strings are decoded
// only when read: a lone UTF-16 surrogate escape or a byte that is not
// UTF-8 reads as U+FFFD. Numbers stay text until a record reads one, so a
// number of any size is accepted where no field wants it.
//
// Encoding request bodies still goes through the JSON library (`json`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiwire/undecodable.h"
#include "base/failure.h"

namespace tovi::apiwire {

using json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a body may have.
constexpr std::size_t kMaxDepth = 10000;

// Whether a whole text (white space around it allowed) is one JSON value;
// the error is the grammar's sentence.
std::optional<std::string> checkJSON(std::string_view text);

enum class jsonType : std::uint8_t { null, boolean, number, string, array, object };

class jsonDocument;

// One value of a document; valid while its document lives.
class jsonValue {
 public:
  jsonType type() const;
  bool isNull() const { return type() == jsonType::null; }
  bool isObject() const { return type() == jsonType::object; }
  bool isArray() const { return type() == jsonType::array; }
  bool isString() const { return type() == jsonType::string; }
  bool isNumber() const { return type() == jsonType::number; }
  bool isBool() const { return type() == jsonType::boolean; }

  // The exact text of the value as it was sent.
  std::string_view raw() const;
  // The same with the white space that surrounds it, up to the neighbouring
  // tokens: a text embedded whole, leading and trailing line feeds included.
  std::string_view rawWithSpace() const;
  // A string's decoded text; empty for any other value.
  std::string str() const;
  // The decoded text, or nothing when it is not exactly what was sent: a
  // byte that is not UTF-8 or a lone surrogate escape.
  std::optional<std::string> exactStr() const;
  // A literal true.
  bool truth() const;
  // The member's decoded name, when this value is a member of an object.
  std::string key() const;

  // A number read as each type reads it: the whole literal must fit.
  std::optional<std::int64_t> int64() const;
  std::optional<double> float64() const;

  // The elements of an array or the members of an object, in order.
  std::size_t size() const;
  class iterator;
  iterator begin() const;
  iterator end() const;
  // The last member whose name is exactly key.
  std::optional<jsonValue> find(std::string_view key) const;

 private:
  friend class jsonDocument;
  jsonValue(const jsonDocument* doc, std::uint32_t at) : doc_(doc), at_(at) {}
  const jsonDocument* doc_;
  std::uint32_t at_;
};

class jsonValue::iterator {
 public:
  jsonValue operator*() const { return jsonValue(doc_, at_); }
  iterator& operator++();
  bool operator==(const iterator& o) const { return at_ == o.at_; }

 private:
  friend class jsonValue;
  iterator(const jsonDocument* doc, std::uint32_t at) : doc_(doc), at_(at) {}
  const jsonDocument* doc_;
  std::uint32_t at_;
};

class jsonDocument {
 public:
  // The error is the grammar's sentence ("invalid character 'x' after
  // top-level value", "unexpected end of JSON input", ...).
  static std::expected<jsonDocument, std::string> parse(std::string_view text);
  jsonValue root() const { return jsonValue(this, 0); }

  jsonDocument(jsonDocument&&) noexcept = default;
  jsonDocument& operator=(jsonDocument&&) noexcept = default;
  jsonDocument(const jsonDocument&) = delete;
  jsonDocument& operator=(const jsonDocument&) = delete;

 private:
  friend class jsonValue;
  friend class jsonReader;
  jsonDocument() = default;
  struct entry {
    jsonType type;
    std::uint32_t end;    // one past the last value inside this one
    std::uint32_t rawAt;  // the value's text in source
    std::uint32_t rawLen;
    std::uint32_t keyAt;  // a member's name literal, quotes included; keyLen 0 otherwise
    std::uint32_t keyLen;
  };
  std::string source_;
  std::vector<entry> entries_;
};

// A valid JSON text without the white space between its tokens.
std::string compactJSON(std::string_view valid);

// Parses a body, or fails with undecodable.
result<jsonDocument> parse(std::string_view body);

}  // namespace tovi::apiwire
