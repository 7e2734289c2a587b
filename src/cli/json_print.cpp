// printJSON: the broker's body re-indented, every token kept as sent.
#include <string>

#include "apiwire/json.h"
#include "base/format.h"
#include "cli/app.h"

namespace tovi::cli {
namespace {

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimJSONSpace(std::string_view s) {
  while (!s.empty() && isJSONSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isJSONSpace(s.back())) s.remove_suffix(1);
  return s;
}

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
  body = trimJSONSpace(body);
  try {
    [[maybe_unused]] const auto parsed = apiwire::json::parse(body.begin(), body.end());
  } catch (const apiwire::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  std::string text = indent(body);
  text += '\n';
  return text;
}

outcome printJSON(const app& a, std::string_view body) {
  body = trimJSONSpace(body);
  if (auto parsed = apiwire::parse(body); !parsed) return err(parsed.error());
  std::string text = indent(body);
  text += '\n';
  return a.print(text);
}

}  // namespace tovi::cli
