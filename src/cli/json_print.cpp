// printJSON: the broker's body re-indented, every token kept as sent.
//
// The body is checked against the JSON grammar alone: the bytes inside
// strings are copied, not interpreted, so text that is not valid UTF-8 and
// \u escapes of lone surrogates pass unchanged, and no number is converted.
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "cli/app.h"
#include "cli/connect.h"

namespace tovi::cli {
namespace {

// Deeper nesting than this is refused rather than re-indented.
constexpr std::size_t kMaxDepth = 10000;

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A byte in single quotes, escaped as a quoted text would be.
std::string quoteChar(char c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string rune;
  appendRune(rune, static_cast<unsigned char>(c));
  const std::string q = quote(rune);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// Checks that a whole text is one JSON value, with white space around it
// allowed; the error names the first byte that does not fit.
class syntaxCheck {
 public:
  explicit syntaxCheck(std::string_view s) : s_(s) {}

  std::optional<std::string> run() {
    std::vector<char> open;  // the brackets not closed yet
    bool wantValue = true;
    for (;;) {
      skipSpace();
      if (wantValue) {
        if (atEnd()) return endOfInput();
        const char c = s_[i_];
        if (c == '{' || c == '[') {
          open.push_back(c);
          if (open.size() > kMaxDepth) return invalid("exceeded max depth");
          ++i_;
          skipSpace();
          if (!atEnd() && s_[i_] == (c == '{' ? '}' : ']')) {
            ++i_;
            open.pop_back();
            wantValue = false;
          } else if (c == '{') {
            if (auto e = objectKey()) return e;
          }
          continue;
        }
        if (auto e = scalar()) return e;
        wantValue = false;
        continue;
      }
      if (open.empty()) {
        if (atEnd()) return std::nullopt;
        return invalid("after top-level value");
      }
      if (atEnd()) return endOfInput();
      const char c = s_[i_];
      const bool inObject = open.back() == '{';
      if (c == (inObject ? '}' : ']')) {
        ++i_;
        open.pop_back();
      } else if (c == ',') {
        ++i_;
        wantValue = true;
        if (inObject) {
          skipSpace();
          if (auto e = objectKey()) return e;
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

  static std::string endOfInput() { return "unexpected end of JSON input"; }
  std::string invalid(std::string_view context) const {
    if (atEnd()) return endOfInput();
    return format("invalid character %s %s", quoteChar(s_[i_]), context);
  }

  // A member's name and its colon; the value follows.
  std::optional<std::string> objectKey() {
    if (atEnd()) return endOfInput();
    if (s_[i_] != '"') return invalid("looking for beginning of object key string");
    if (auto e = string()) return e;
    skipSpace();
    if (atEnd()) return endOfInput();
    if (s_[i_] != ':') return invalid("after object key");
    ++i_;
    return std::nullopt;
  }

  std::optional<std::string> scalar() {
    const char c = s_[i_];
    if (c == '"') return string();
    if (c == '-' || isDigit(c)) return number();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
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
          if (!isHex(s_[i_])) return invalid("in \\u hexadecimal character escape");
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
    for (std::size_t k = 1; k < word.size(); ++k) {
      ++i_;
      if (atEnd()) return endOfInput();
      if (s_[i_] != word[k]) return invalid(format("in literal %s (expecting %s)", word, quoteChar(word[k])));
    }
    ++i_;
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Re-indents a body already known to be valid JSON: white space outside
// strings is dropped, and an empty object or array stays on its line.
std::string indent(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  int depth = 0;
  bool needNewline = false;  // after an opening bracket
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (isJSONSpace(c)) continue;
    if (needNewline && c != '}' && c != ']') {
      newline(out, depth);
    }
    if (needNewline) needNewline = false;
    switch (c) {
      case '{':
      case '[':
        out += c;
        ++depth;
        needNewline = true;
        break;
      case '}':
      case ']':
        --depth;
        if (out.back() != '{' && out.back() != '[') newline(out, depth);
        out += c;
        break;
      case ',':
        out += ',';
        newline(out, depth);
        break;
      case ':':
        out += ": ";
        break;
      case '"': {
        const std::size_t start = i++;
        while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
        out.append(s.substr(start, i - start + 1));
        break;
      }
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> indentJSON(std::string_view body) {
  body = trimSpace(body);
  if (auto bad = syntaxCheck(body).run()) return std::unexpected(std::move(*bad));
  std::string text = indent(body);
  text += '\n';
  return text;
}

outcome printJSON(const app& a, std::string_view body) {
  auto text = indentJSON(body);
  if (!text) return err(undecodable(text.error()));
  return a.print(*text);
}

}  // namespace tovi::cli
