/*
 * Checks JSON text in one pass and, when given a document, records its values as a flat list of
 * offsets into the document's own copy of the text. jsonReader walks the grammar with an explicit
 * stack instead of recursion, and checkJSON runs the same walk without building anything. A
 * jsonValue is a document pointer plus an index; its text, strings and numbers are cut or
 * converted from the source at each read. Iteration depends on the end index that the reader
 * stores when a value closes.
 */
#include "apiwire/json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/text.h"

namespace tovi::apiwire {

failure undecodable(std::string_view why) {
  return fail(exitCode::failed, format("broker 返回的内容无法解析：%v", why));
}

namespace {

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A byte in single quotes, escaped as a quoted text would be.
std::string quoteChar(char c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string rune;
  // A byte of 0x80 or above is shown as the code point of the same number, so 0xE9 appears as
  // U+00E9 and the message stays valid UTF-8.
  appendRune(rune, static_cast<unsigned char>(c));
  const std::string q = quote(rune);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// The four hex digits after "\u" at s[i] (already checked by the grammar).
std::int32_t escapedUnit(std::string_view s, std::size_t i) {
  // Each digit shifts the sum by four bits: "00e9" gives 0, 0, 14, then 14 * 16 + 9 = 233.
  std::int32_t r = 0;
  for (std::size_t k = 0; k < 4; ++k) r = r * 16 + hexDigitValue(s[i + k]);
  return r;
}

bool isSurrogate(std::int32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

// How many bytes from the start are ASCII other than the backslash: text
// that decodes to itself.
std::size_t plainRun(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && static_cast<unsigned char>(s[n]) < 0x80 && s[n] != '\\') ++n;
  return n;
}

// The text of a string literal (quotes included, grammar already checked),
// decoded: escapes resolved, a lone surrogate and every byte that is not
// UTF-8 read as U+FFFD.
std::string unquote(std::string_view lit, bool* replaced = nullptr) {
  const std::string_view s = lit.substr(1, lit.size() - 2);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t plain = plainRun(s.substr(i));
    if (plain > 0) {
      out.append(s.substr(i, plain));
      i += plain;
      continue;
    }
    const char c = s[i];
    if (c != '\\') {
      const auto d = decodeRune(s.substr(i));
      if (d.rune < 0 && replaced) *replaced = true;
      appendRune(out, d.rune < 0 ? 0xFFFD : d.rune);
      i += d.width;
      continue;
    }
    // Reading one byte past the backslash needs no bounds check, because the grammar has already
    // refused a string that ends inside an escape.
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::int32_t r = escapedUnit(s, i);
        i += 4;
        if (isSurrogate(r)) {
          // A high surrogate pairs with an escaped low one right after it;
          // anything else leaves it alone, and the next escape is its own.
          const bool paired = r < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u' &&
                              escapedUnit(s, i + 2) >= 0xDC00 && escapedUnit(s, i + 2) <= 0xDFFF;
          if (paired) {
            r = 0x10000 + ((r - 0xD800) << 10) + (escapedUnit(s, i + 2) - 0xDC00);
            i += 6;
          } else {
            r = 0xFFFD;
            if (replaced) *replaced = true;
          }
        }
        appendRune(out, r);
        break;
      }
      default:
        out += e;  // " \ /
    }
  }
  return out;
}

}  // namespace

// One pass over a text: the grammar's checks, and with a document the tree.
class jsonReader {
 public:
  // The class stands outside the unnamed namespace because jsonDocument befriends
  // apiwire::jsonReader; inside it, this would be a different type without access to the entries.
  // A reader serves one run, as its position is never reset.
  jsonReader(std::string_view s, jsonDocument* doc) : s_(s), doc_(doc) {}

  std::optional<std::string> run() {
    // An open container is remembered by index, not by pointer, since adding its children may move
    // the list of entries.
    struct open {
      char bracket;
      std::uint32_t entry;
    };
    std::vector<open> stack;
    // True where the grammar needs a value: at the start, after '[', after a member's colon and
    // after a comma. Otherwise the next token must be a comma, a closing bracket or the end.
    bool wantValue = true;
    std::size_t keyAt = 0, keyLen = 0;
    for (;;) {
      skipSpace();
      if (wantValue) {
        if (atEnd()) return endOfInput();
        const char c = s_[i_];
        const std::size_t start = i_;
        if (c == '{' || c == '[') {
          // Tested before the push, so 10000 open containers are accepted and the next opening
          // bracket is refused.
          if (stack.size() >= kMaxDepth) return invalid("exceeded max depth");
          // The container is added before its contents, which places a parent directly ahead of
          // its first child.
          const auto e = add(c == '{' ? jsonType::object : jsonType::array, start, keyAt, keyLen);
          stack.push_back({c, e});
          // The name belongs to this value alone; left in place, it would also be given to the
          // elements of an array.
          keyLen = 0;
          ++i_;
          skipSpace();
          // An empty container can close only here. After a comma a value or a name is required,
          // so both [1,] and {"a":1,} are refused.
          if (!atEnd() && s_[i_] == (c == '{' ? '}' : ']')) {
            ++i_;
            close(stack.back().entry);
            stack.pop_back();
            wantValue = false;
          } else if (c == '{') {
            if (auto e2 = objectKey(keyAt, keyLen)) return e2;
          }
          continue;
        }
        jsonType type{};
        if (auto e = scalar(type)) return e;
        // The scalar has been consumed by now, so closing it at once measures its text from start
        // to the current position.
        close(add(type, start, keyAt, keyLen));
        keyLen = 0;
        wantValue = false;
        continue;
      }
      if (stack.empty()) {
        if (atEnd()) return std::nullopt;
        return invalid("after top-level value");
      }
      if (atEnd()) return endOfInput();
      const char c = s_[i_];
      const bool inObject = stack.back().bracket == '{';
      if (c == (inObject ? '}' : ']')) {
        ++i_;
        close(stack.back().entry);
        stack.pop_back();
      } else if (c == ',') {
        ++i_;
        wantValue = true;
        if (inObject) {
          skipSpace();
          if (auto e = objectKey(keyAt, keyLen)) return e;
        }
      } else {
        return invalid(inObject ? "after object key:value pair" : "after array element");
      }
    }
  }

 private:
  bool atEnd() const { return i_ >= s_.size(); }
  void skipSpace() {
    while (!atEnd() && isJSONSpace(s_[i_])) ++i_;
  }

  std::uint32_t add(jsonType type, std::size_t start, std::size_t keyAt, std::size_t keyLen) {
    if (!doc_) return 0;
    doc_->entries_.push_back({type, 0, static_cast<std::uint32_t>(start), 0, static_cast<std::uint32_t>(keyAt),
                              static_cast<std::uint32_t>(keyLen)});
    return static_cast<std::uint32_t>(doc_->entries_.size() - 1);
  }
  void close(std::uint32_t at) {
    if (!doc_) return;
    auto& e = doc_->entries_[at];
    // In {"a":[1,2],"b":3} the object is entry 0, the array 1, its numbers 2 and 3, and b's value
    // 4. The array ends at 4 and the object at 5.
    e.end = static_cast<std::uint32_t>(doc_->entries_.size());
    e.rawLen = static_cast<std::uint32_t>(i_ - e.rawAt);
  }

  static std::string endOfInput() { return "unexpected end of JSON input"; }
  std::string invalid(std::string_view context) const {
    if (atEnd()) return endOfInput();
    return format("invalid character %s %s", quoteChar(s_[i_]), context);
  }

  // A member's name and its colon; the value follows.
  std::optional<std::string> objectKey(std::size_t& keyAt, std::size_t& keyLen) {
    if (atEnd()) return endOfInput();
    if (s_[i_] != '"') return invalid("looking for beginning of object key string");
    keyAt = i_;
    if (auto e = string()) return e;
    // The length counts both quotes, so even the name "" has length 2 and 0 is left to mean "not a
    // member".
    keyLen = i_ - keyAt;
    skipSpace();
    if (atEnd()) return endOfInput();
    if (s_[i_] != ':') return invalid("after object key");
    ++i_;
    return std::nullopt;
  }

  std::optional<std::string> scalar(jsonType& type) {
    const char c = s_[i_];
    // The comma operator stores the type first and then returns the result of the check, so type
    // is set even when the check fails.
    if (c == '"') return type = jsonType::string, string();
    if (c == '-' || isDigit(c)) return type = jsonType::number, number();
    if (c == 't') return type = jsonType::boolean, literal("true");
    if (c == 'f') return type = jsonType::boolean, literal("false");
    if (c == 'n') return type = jsonType::null, literal("null");
    return invalid("looking for beginning of value");
  }

  std::optional<std::string> string() {
    ++i_;  // the opening quote
    while (!atEnd()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return std::nullopt;
      }
      // Raw control characters are refused, but bytes from 0x80 up pass unchecked; whether they
      // form UTF-8 matters only when the string is decoded.
      if (c < 0x20) return invalid("in string literal");
      if (c != '\\') {
        ++i_;
        continue;
      }
      ++i_;
      if (atEnd()) return endOfInput();
      const char e = s_[i_];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k) {
          ++i_;
          if (atEnd()) return endOfInput();
          if (hexDigitValue(s_[i_]) < 0) return invalid("in \\u hexadecimal character escape");
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return invalid("in string escape code");
      }
      ++i_;
    }
    return endOfInput();
  }

  // Digits after a sign, a point or an exponent: at least one.
  std::optional<std::string> digits(std::string_view context) {
    if (atEnd()) return endOfInput();
    if (!isDigit(s_[i_])) return invalid(context);
    while (!atEnd() && isDigit(s_[i_])) ++i_;
    return std::nullopt;
  }

  std::optional<std::string> number() {
    if (s_[i_] == '-') ++i_;
    if (atEnd()) return endOfInput();
    // A leading zero stands alone. In 01 the number ends after the 0, and run then refuses the 1
    // as a character after the value.
    if (s_[i_] == '0') {
      ++i_;
    } else if (auto e = digits("in numeric literal")) {
      return e;
    }
    if (!atEnd() && s_[i_] == '.') {
      ++i_;
      if (auto e = digits("after decimal point in numeric literal")) return e;
    }
    if (!atEnd() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (!atEnd() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (auto e = digits("in exponent of numeric literal")) return e;
    }
    return std::nullopt;
  }

  std::optional<std::string> literal(std::string_view word) {
    // Starts at 1 because scalar chose the word by its first letter.
    for (std::size_t k = 1; k < word.size(); ++k) {
      ++i_;
      if (atEnd()) return endOfInput();
      if (s_[i_] != word[k]) return invalid(format("in literal %s (expecting %s)", word, quoteChar(word[k])));
    }
    ++i_;
    return std::nullopt;
  }

  std::string_view s_;
  jsonDocument* doc_;
  std::size_t i_ = 0;
};

std::optional<std::string> checkJSON(std::string_view text) { return jsonReader(text, nullptr).run(); }

std::expected<jsonDocument, std::string> jsonDocument::parse(std::string_view text) {
  // Entries keep offsets in 32 bits, so a longer text would be cut short by the casts in add and
  // close.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::unexpected(std::string("body too large"));
  jsonDocument doc;
  // The copy comes first and the reader works on it, so the caller's text need not outlive the
  // call.
  doc.source_.assign(text);
  // About one value in every 8 bytes of a broker's reply (names, short
  // strings, numbers): reserved at once, the list of values is not copied
  // as it grows, and a reply of long strings only leaves the end untouched.
  doc.entries_.reserve(text.size() / 8 + 1);
  if (auto bad = jsonReader(doc.source_, &doc).run()) return std::unexpected(std::move(*bad));
  // Entries hold offsets, so moving the document keeps them right. A jsonValue holds the
  // document's address, so take values only once the document is in its final place.
  return doc;
}

std::string compactJSON(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (isJSONSpace(s[i])) continue;
    if (s[i] != '"') {
      out += s[i];
      continue;
    }
    // A string is copied whole, with its spaces. The step of 2 after a backslash keeps an escaped
    // quote from ending it, and i stops on the closing quote for the loop to pass.
    const std::size_t start = i++;
    while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
    out.append(s.substr(start, i - start + 1));
  }
  return out;
}

result<jsonDocument> parse(std::string_view body) {
  auto doc = jsonDocument::parse(body);
  if (!doc) return err(undecodable(doc.error()));
  // The move is required: *doc is an lvalue and a document cannot be copied.
  return std::move(*doc);
}

jsonType jsonValue::type() const { return doc_->entries_[at_].type; }

std::string_view jsonValue::raw() const {
  const auto& e = doc_->entries_[at_];
  return std::string_view(doc_->source_).substr(e.rawAt, e.rawLen);
}

std::string_view jsonValue::rawWithSpace() const {
  const auto& e = doc_->entries_[at_];
  const std::string_view src(doc_->source_);
  std::size_t from = e.rawAt;
  std::size_t to = e.rawAt + e.rawLen;
  while (from > 0 && isJSONSpace(src[from - 1])) --from;
  while (to < src.size() && isJSONSpace(src[to])) ++to;
  return src.substr(from, to - from);
}

std::string jsonValue::str() const { return isString() ? unquote(raw()) : std::string(); }

std::optional<std::string> jsonValue::exactStr() const {
  bool replaced = false;
  // A value that is not a string gives an empty text, not nullopt, so callers who care must check
  // the type first.
  std::string out = isString() ? unquote(raw(), &replaced) : std::string();
  if (replaced) return std::nullopt;
  return out;
}

bool jsonValue::truth() const { return isBool() && raw() == "true"; }

std::string jsonValue::key() const {
  const auto& e = doc_->entries_[at_];
  if (e.keyLen == 0) return {};
  return unquote(std::string_view(doc_->source_).substr(e.keyAt, e.keyLen));
}

std::optional<std::int64_t> jsonValue::int64() const {
  if (!isNumber()) return std::nullopt;
  const auto text = raw();
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole literal must be consumed: 1.0 and 1e3 stop early and are refused although they equal
  // integers, and 9223372036854775808 is out of range.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<double> jsonValue::float64() const {
  if (!isNumber()) return std::nullopt;
  const auto text = raw();
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  // Integers are accepted here too, while a literal too large for a double, such as 1e999, gives
  // nothing.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::size_t jsonValue::size() const {
  std::size_t n = 0;
  // Walks the children one by one, so the cost grows with their number; nested values are not
  // counted.
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

jsonValue::iterator jsonValue::begin() const {
  const auto& e = doc_->entries_[at_];
  if (e.type != jsonType::array && e.type != jsonType::object) return end();
  // With no children, at_ + 1 equals the stored end, so an empty container yields an empty range.
  return iterator(doc_, at_ + 1);
}

jsonValue::iterator jsonValue::end() const { return iterator(doc_, doc_->entries_[at_].end); }

jsonValue::iterator& jsonValue::iterator::operator++() {
  // Jumps past everything nested in the current value to its next sibling, or to the parent's end
  // after the last one.
  at_ = doc_->entries_[at_].end;
  return *this;
}

std::optional<jsonValue> jsonValue::find(std::string_view key) const {
  if (!isObject()) return std::nullopt;
  std::optional<jsonValue> found;
  for (auto m : *this)
    if (m.key() == key) found = m;
  return found;
}

}  // namespace tovi::apiwire
