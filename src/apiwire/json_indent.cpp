// The re-indenter: the body is checked against the JSON grammar of apiwire/json.h alone: the
// bytes inside strings are copied, not interpreted, so text that is not
// valid UTF-8 and \u escapes of lone surrogates pass unchanged, and no
// number is converted.
#include "apiwire/json_indent.h"

#include <string>

#include "apiwire/json.h"
#include "base/text.h"

namespace tovi::apiwire {
namespace {

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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
  if (auto bad = checkJSON(body)) return std::unexpected(std::move(*bad));
  std::string text = indent(body);
  text += '\n';
  return text;
}

}  // namespace tovi::apiwire
