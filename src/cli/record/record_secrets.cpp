// The three roads by which `record set` obtains secret values: a variable,
// a file (or standard input) and a batch on standard input. No message here
// ever holds a value.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "apiwire/json.h"
#include "base/format.h"
#include "base/text.h"
#include "cli/frame/app.h"
#include "cli/record/record.h"
#include "platform/files.h"

namespace tovi::cli {
namespace {

using apiwire::RecordSecretInput;
using secretList = std::vector<RecordSecretInput>;

// Drops one "\r\n", else one "\n", at the end.
std::string_view withoutOneLineEnd(std::string_view s) {
  // The order matters: testing "\n" first would leave the '\r' of a "\r\n" in the secret. One line
  // end goes and no more, so a value ending in two newlines keeps one.
  if (s.ends_with("\r\n")) return s.substr(0, s.size() - 2);
  if (s.ends_with("\n")) return s.substr(0, s.size() - 1);
  return s;
}

// The kind is looked up on the opened file, not on the path, so the check and the read concern the
// same file. A directory is a usage error; the failures of the system calls end in
// exitCode::failed.
result<std::string> readSecretFileBytes(std::string_view key, const std::string& path) {
  auto cantRead = [&](const platform::sysError& e) {
    return err(fail(exitCode::failed, format("无法读取敏感字段 %q 的文件（%s）：%v", key, path, e.text)));
  };
  auto file = platform::openReadOnly(path);
  if (!file) return cantRead(file.error());
  auto info = platform::lookAt(*file);
  if (!info) return cantRead(info.error());
  if (info->kind == platform::entryKind::directory)
    return err(usageError(format("--secret-file 不能是目录：%s", path)));
  auto bytes = platform::readUpTo(*file, kSecretFileReadLimit);
  if (!bytes) return err(fail(exitCode::failed, format("读取敏感字段 %q 失败：%v", key, bytes.error().text)));
  return std::move(*bytes);
}

// The end of the JSON value that starts at s[i]: strings are skipped whole
// and brackets counted, so a broken value ends at the input's end.
std::size_t firstValueEnd(std::string_view s) {
  // For `{"a":"}"} x` the brace inside the string is skipped, depth returns to 0 at the last
  // brace, and the result is 9, leaving " x" for the caller to refuse. The kinds of bracket are
  // not matched against each other; that is left to the JSON parser.
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      // A backslash skips the character after it, so an escaped quote does not end the string.
      // This may carry i past the end, which the loop conditions tolerate.
      for (++i; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\') ++i;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}

bool onlyJSONSpace(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

failure stdinUsage(std::string msg) { return usageError(std::move(msg)); }

constexpr std::string_view kStdinBadKey =
    "--secret-stdin 的字段键名 %q 不合法（仅允许字母、数字及 ._-，以字母或数字开头，最长 64 字符）";

}  // namespace

// A '\r' is dropped just when '\n' follows; a lone one stays, since it may belong to a value.
std::string crlfToLF(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

// a.getenv, when set, replaces the process environment altogether, with no fallback to it. A
// variable that is set but empty counts as missing, so the caller has one case to report.
std::optional<std::string> lookupSecretEnv(const app& a, std::string_view name) {
  std::string value;
  if (a.getenv) {
    value = a.getenv(name);
  } else if (const char* v = std::getenv(std::string(name).c_str())) {
    value = v;
  }
  if (value.empty()) return std::nullopt;
  return value;
}

// Reading is capped a little above the value limit so that an oversized value is noticed without
// loading the whole file. The largest value, 8192 bytes, with "\r\n" makes 8194; a file cut off at
// 8195 bytes still has at least 8193 after its line end is dropped, and so fails the size check
// below.
result<std::string> readRecordSecretFile(const app& a, std::string_view key, std::string_view path) {
  const bool fromStdin = path == "-";
  result<std::string> bytes;
  if (fromStdin) {
    bytes = readAll(*a.in, kSecretFileReadLimit - 1);
    if (!bytes) return err(fail(exitCode::failed, format("读取敏感字段 %q 失败：%v", key, bytes.error())));
  } else {
    bytes = readSecretFileBytes(key, std::string(path));
    if (!bytes) return bytes;
  }
  const std::string_view value = withoutOneLineEnd(*bytes);
  if (value.empty()) {
    if (fromStdin) return err(usageError(format("从标准输入读取的敏感字段 %q 为空", key)));
    return err(usageError(format("敏感字段 %q 的文件内容为空（%s）", key, path)));
  }
  // Measured after the line end is dropped, so a value of exactly 8192 bytes passes even if its
  // file ends in a newline. The message gives the key and the limit, not the content.
  if (value.size() > kSecretValueLimit)
    return err(usageError(format("敏感字段 %q 的值超过 %d 字节上限", key, kSecretValueLimit)));
  return std::string(value);
}

result<secretList> readRecordSecretsFromStdin(const app& a) {
  auto input = readAll(*a.in, kSecretStdinLimit);
  if (!input) return err(fail(exitCode::failed, format("读取标准输入失败：%v", input.error())));
  // The size is checked before the format is chosen, so input over the limit is refused whole and
  // not parsed in part.
  if (input->size() > kSecretStdinLimit)
    return err(usageError(format("--secret-stdin 输入超过 %d KiB 上限", kSecretStdinLimit / 1024)));
  const std::string_view trimmed = trimSpace(*input);
  if (trimmed.empty()) return err(usageError("--secret-stdin 未读取到任何内容"));
  // The first character that is not space decides the format: a brace means JSON, the rest is read
  // as KEY=VALUE lines.
  if (trimmed.starts_with("{")) return parseSecretStdinJSON(trimmed);
  // The untrimmed input is passed on, because leading blank lines must count for the line numbers
  // in the messages to be right.
  return parseSecretStdinDotenv(*input);
}

// The first value is cut out and parsed apart from what follows, which lets broken JSON and extra
// text after a good object get different messages.
result<secretList> parseSecretStdinJSON(std::string_view input) {
  const std::size_t start = input.find_first_not_of(" \t\r\n");
  const std::string_view rest = start == std::string_view::npos ? std::string_view() : input.substr(start);
  const std::size_t end = firstValueEnd(rest);
  const auto doc = apiwire::jsonDocument::parse(rest.substr(0, end));
  if (!doc || !doc->root().isObject()) return err(stdinUsage("--secret-stdin 的 JSON 格式无效"));
  if (!onlyJSONSpace(rest.substr(end))) return err(stdinUsage("--secret-stdin 的 JSON 包含多余内容"));
  const apiwire::jsonValue object = doc->root();
  if (object.begin() == object.end()) return err(stdinUsage("--secret-stdin 的 JSON 对象不能为空"));
  // A key written twice is one member: the later value is kept.
  std::map<std::string, apiwire::jsonValue> members;
  // The map also sorts by key, so the secrets come out in key order, not in the order written.
  for (const auto m : object) members.insert_or_assign(m.key(), m);
  std::set<std::string> seen;
  secretList out;
  for (const auto& [key, value] : members) {
    if (!validFieldKey(key)) return err(stdinUsage(format(kStdinBadKey, key)));
    // The map has merged exact repeats already; this catches keys that differ in case alone, such
    // as "Token" and "token".
    if (!seen.insert(asciiLower(key)).second) return err(stdinUsage(format("--secret-stdin 中字段键名 %q 重复", key)));
    if (!value.isString() && !value.isNull())
      return err(stdinUsage(format("--secret-stdin 中字段 %q 的值必须是字符串", key)));
    // Taken through exactStr so that text which is not UTF-8 ends in an error instead of an
    // altered secret.
    auto exact = value.exactStr();
    if (!exact) return err(stdinUsage(format("敏感字段 %q 的值不是有效的 UTF-8 文本", key)));
    std::string text = std::move(*exact);
    if (text.empty()) return err(stdinUsage(format("--secret-stdin 中字段 %q 的值不能为空", key)));
    if (text.size() > kSecretValueLimit)
      return err(stdinUsage(format("--secret-stdin 中字段 %q 的值超过 %d 字节上限", key, kSecretValueLimit)));
    out.push_back({.key = key, .label = {}, .value = std::move(text)});
  }
  return out;
}

// Each line is cut at its first '=', so "k=a=b" gives the value "a=b". A '#' starts a comment just
// at the head of a line: "k=a # b" keeps "a # b" as its value.
result<secretList> parseSecretStdinDotenv(std::string_view input) {
  const std::string text = crlfToLF(input);
  std::set<std::string> seen;
  secretList out;
  std::size_t lineNo = 0;
  std::string_view rest = text;
  // The flag, not an empty rest, ends the loop, so a last line without a newline is still read.
  // Input that ends in a newline yields one more empty line, which is skipped.
  for (bool more = true; more;) {
    const std::size_t nl = rest.find('\n');
    more = nl != std::string_view::npos;
    std::string_view line = more ? rest.substr(0, nl) : rest;
    rest = more ? rest.substr(nl + 1) : std::string_view();
    ++lineNo;
    const std::string_view bare = trimSpace(line);
    if (bare.empty() || bare.starts_with("#")) continue;
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      return err(stdinUsage(format("--secret-stdin 第 %d 行格式无效（应为 KEY=VALUE 或 JSON 对象）", lineNo)));
    const std::string key(trimSpace(line.substr(0, eq)));
    if (!validFieldKey(key)) return err(stdinUsage(format("--secret-stdin 第 %d 行的字段键名 %q 不合法", lineNo, key)));
    if (!seen.insert(asciiLower(key)).second) return err(stdinUsage(format("--secret-stdin 中字段键名 %q 重复", key)));
    auto value = parseDotenvSecretValue(line.substr(eq + 1));
    // The parser's own error text is dropped; line number and key are enough to find the place
    // without showing the value.
    if (!value) return err(stdinUsage(format("--secret-stdin 第 %d 行字段 %q 的值引号格式无效", lineNo, key)));
    if (value->empty()) return err(stdinUsage(format("--secret-stdin 中字段 %q 的值不能为空", key)));
    if (value->size() > kSecretValueLimit)
      return err(stdinUsage(format("--secret-stdin 中字段 %q 的值超过 %d 字节上限", key, kSecretValueLimit)));
    out.push_back({.key = key, .label = {}, .value = std::move(*value)});
  }
  // Reached when the input held nothing but blank lines and comments.
  if (out.empty()) return err(stdinUsage("--secret-stdin 未读取到任何敏感字段"));
  return out;
}

// Single quotes keep their content as it is, double quotes resolve escapes, and other text is
// returned trimmed. Quotes count just as a pair at both ends: `"abc` keeps its quote. Quoting is
// also how a value keeps outer spaces, as in `" a "`.
std::expected<std::string, std::string> parseDotenvSecretValue(std::string_view raw) {
  const std::string_view v = trimSpace(raw);
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  const std::string_view inner = v.substr(1, v.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\') {
      out += inner[i];
      continue;
    }
    // Happens for `"abc\"`: the closing quote was taken off as the delimiter, so the backslash has
    // nothing left to escape.
    if (i + 1 == inner.size()) return std::unexpected(std::string("dangling escape"));
    const char next = inner[++i];
    switch (next) {
      case '"':
        out += '"';
        break;
      case '$':
        out += '$';
        break;
      case '\\':
        out += '\\';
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
      default:
        // An unknown escape keeps its backslash, so `\d` stays two characters.
        out += '\\';
        out += next;
    }
  }
  return out;
}

}  // namespace tovi::cli
