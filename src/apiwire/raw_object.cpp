#include "apiwire/raw_object.h"

#include <algorithm>

#include "apiwire/json.h"

namespace tovi::apiwire {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks a body that the JSON parser has already accepted.
class scanner {
 public:
  explicit scanner(std::string_view s) : s_(s) {}

  void skipSpace() {
    while (i_ < s_.size() && space(s_[i_])) ++i_;
  }
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool take(char c) {
    if (!at(c)) return false;
    ++i_;
    return true;
  }
  bool done() const { return i_ >= s_.size(); }

  // A string literal, quotes included.
  std::string_view stringLiteral() {
    const std::size_t start = i_++;
    while (i_ < s_.size() && s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
    ++i_;
    return s_.substr(start, std::min(i_, s_.size()) - start);
  }

  // One value of any kind, as written.
  std::string_view value() {
    const std::size_t start = i_;
    if (at('"')) return stringLiteral();
    if (at('{') || at('[')) {
      int depth = 0;
      while (i_ < s_.size()) {
        const char c = s_[i_];
        if (c == '"') {
          stringLiteral();
          continue;
        }
        ++i_;
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) break;
      }
      return s_.substr(start, i_ - start);
    }
    while (i_ < s_.size() && !space(s_[i_]) && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']') ++i_;
    return s_.substr(start, i_ - start);
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::expected<rawObject, std::string> rawMembers(std::string_view body) {
  try {
    const json whole = json::parse(body.begin(), body.end());
    if (whole.is_null()) return rawObject{};
    if (!whole.is_object()) return std::unexpected(std::string("not an object: ") + whole.type_name());
  } catch (const json::exception& e) {
    return std::unexpected(parseErrorText(e));
  }
  rawObject out;
  scanner sc(body);
  sc.skipSpace();
  sc.take('{');
  for (;;) {
    sc.skipSpace();
    if (sc.take('}') || sc.done()) break;
    const auto key = json::parse(sc.stringLiteral()).get<std::string>();
    sc.skipSpace();
    sc.take(':');
    sc.skipSpace();
    out[key] = std::string(sc.value());
    sc.skipSpace();
    sc.take(',');
  }
  return out;
}

std::expected<std::string, std::string> jsonString(std::string_view text) {
  try {
    return json(std::string(text)).dump();
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::string, std::string> encodeRaw(const rawObject& members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    auto name = jsonString(key);
    if (!name) return name;
    if (out.size() > 1) out += ',';
    out += *name + ":" + value;
  }
  return out + "}";
}

}  // namespace tovi::apiwire
