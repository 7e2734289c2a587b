// The readers of secret values for `record set`: files and standard input,
// the JSON and KEY=VALUE batches, and the quoting of one dotenv value.
#include <gtest/gtest.h>

#include "base/stream.h"
#include "cli/frame/app.h"
#include "cli/record/record.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::tempDir;

// Flattens either outcome to one line that a table can compare. A filled label shows as !label, so
// a parser that set one would fail the rows that expect values.
std::string describe(const result<std::vector<apiwire::RecordSecretInput>>& r) {
  if (!r) return "error " + std::to_string(r.error().code) + ": " + r.error().msg;
  std::string s;
  for (const auto& in : r.value()) s += in.key + "=[" + in.value + "]" + (in.label.empty() ? "" : "!label") + ";";
  return s;
}

// An app whose standard streams are in memory. a holds pointers into this object, so a copied or
// moved stdinApp would still point at the old object's streams.
struct stdinApp {
  stringReader in;
  stringWriter out, errout;
  app a;
  explicit stdinApp(std::string data) : in(std::move(data)) {
    a.in = &in;
    a.out = &out;
    a.errout = &errout;
    // Keeps the variables of the process running the tests out of the result.
    a.getenv = [](std::string_view) { return std::string(); };
  }
};

TEST(RecordSecretFile, LineEndingsAndLimits) {
  struct row {
    std::string content;
    std::string want;  // the value, or the error
  };
  // One final LF or CRLF is removed; a lone CR, a second newline and spaces stay. The 8192-byte
  // limit applies after that: 8192 bytes plus CRLF pass although the file holds 8194.
  const row rows[] = {
      {"abc\r\n", "abc"},
      {"abc\n\n", "abc\n"},
      {"abc\r", "abc\r"},
      {"  a b  ", "  a b  "},
      {std::string(8192, 'x') + "\r\n", std::string(8192, 'x')},
      {std::string(8193, 'x'), "error 2: 敏感字段 \"tok\" 的值超过 8192 字节上限"},
      {std::string(1 << 20, 'x'), "error 2: 敏感字段 \"tok\" 的值超过 8192 字节上限"},
  };
  tempDir dir;
  stdinApp t("");
  for (const auto& r : rows) {
    const auto path = dir.write("secret", r.content);
    auto got = readRecordSecretFile(t.a, "tok", path);
    EXPECT_EQ(got ? *got : "error " + std::to_string(got.error().code) + ": " + got.error().msg, r.want)
        << r.content.size();
  }
}

TEST(RecordSecretFile, EmptyMissingAndDirectory) {
  tempDir dir;
  // Not an empty file, but empty once the line ending is removed.
  const auto lf = dir.write("lf", "\n");
  stdinApp t("");
  auto empty = readRecordSecretFile(t.a, "k", lf);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, 2);
  EXPECT_EQ(empty.error().msg, "敏感字段 \"k\" 的文件内容为空（" + lf + "）");

  // A dash reads standard input, and the error then names that source instead of a path.
  auto fromStdin = readRecordSecretFile(t.a, "k", "-");
  ASSERT_FALSE(fromStdin);
  EXPECT_EQ(fromStdin.error().msg, "从标准输入读取的敏感字段 \"k\" 为空");

  auto dirErr = readRecordSecretFile(t.a, "k", dir.path());
  ASSERT_FALSE(dirErr);
  EXPECT_EQ(dirErr.error().code, 2);
  EXPECT_EQ(dirErr.error().msg, "--secret-file 不能是目录：" + dir.path());

  auto missing = readRecordSecretFile(t.a, "k", dir.file("nope"));
  ASSERT_FALSE(missing);
  // A missing file gives code 1, where the empty and directory cases above give code 2.
  EXPECT_EQ(missing.error().code, 1);
  EXPECT_TRUE(missing.error().msg.starts_with("无法读取敏感字段 \"k\" 的文件（" + dir.file("nope") + "）："))
      << missing.error().msg;

  stdinApp piped("s3cret\r\n");
  auto value = readRecordSecretFile(piped.a, "k", "-");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "s3cret");
}

TEST(RecordSecretStdin, InputSizeAndBlankInput) {
  const std::string line = "K=v\n";
  // K=v and its newline take 4 bytes, so 262140 more newlines fill the input to exactly 256 KiB.
  // The blank lines are skipped and the value still comes out; one more byte is refused.
  std::string exact = line + std::string(262144 - line.size(), '\n');
  stdinApp ok(exact);
  EXPECT_EQ(describe(readRecordSecretsFromStdin(ok.a)), "K=[v];");
  stdinApp over(exact + "\n");
  EXPECT_EQ(describe(readRecordSecretsFromStdin(over.a)), "error 2: --secret-stdin 输入超过 256 KiB 上限");
  stdinApp blank(" \n\t\n");
  EXPECT_EQ(describe(readRecordSecretsFromStdin(blank.a)), "error 2: --secret-stdin 未读取到任何内容");
  // A first non-blank "{" always means JSON, whatever follows.
  stdinApp json("  {\"A\":\"1\"}\nB=2\n");
  EXPECT_EQ(describe(readRecordSecretsFromStdin(json.a)), "error 2: --secret-stdin 的 JSON 包含多余内容");
}

TEST(RecordSecretStdin, JSONForm) {
  // When a key is repeated exactly, the later value wins, but keys differing only in case are an
  // error naming the second. null counts as an empty value, not as a wrong type. Entries keep
  // input order, so B stays ahead of a. A surrogate pair joins into one 4-byte character; half a
  // pair is refused.
  const std::pair<std::string, std::string> rows[] = {
      {" {\"B\":\"2\",\"a\":\"1\"} \n", "B=[2];a=[1];"},
      {R"({"a":"first","a":"later"})", "a=[later];"},
      {R"({"t":"x\ty\u00e9"})", "t=[x\ty\xc3\xa9];"},
      {R"({"Token":"1","token":"2"})", "error 2: --secret-stdin 中字段键名 \"token\" 重复"},
      {R"({"a":"1"}{"b":"2"})", "error 2: --secret-stdin 的 JSON 包含多余内容"},
      {R"({"a":"1"} x)", "error 2: --secret-stdin 的 JSON 包含多余内容"},
      {R"({"a":1})", "error 2: --secret-stdin 中字段 \"a\" 的值必须是字符串"},
      {R"({"a":{"b":"c"}})", "error 2: --secret-stdin 中字段 \"a\" 的值必须是字符串"},
      {R"({"a":null})", "error 2: --secret-stdin 中字段 \"a\" 的值不能为空"},
      {R"({"a":""})", "error 2: --secret-stdin 中字段 \"a\" 的值不能为空"},
      {"{}", "error 2: --secret-stdin 的 JSON 对象不能为空"},
      {R"({"a":"1",})", "error 2: --secret-stdin 的 JSON 格式无效"},
      // A secret is stored as given or not at all: never with U+FFFD in it.
      {R"({"a":"x\ud800"})", "error 2: 敏感字段 \"a\" 的值不是有效的 UTF-8 文本"},
      {"{\"a\":\"x\xff\"}", "error 2: 敏感字段 \"a\" 的值不是有效的 UTF-8 文本"},
      {R"({"a":"\ud83d\ude00"})", "a=[\xf0\x9f\x98\x80];"},
      {R"({"a":"1")", "error 2: --secret-stdin 的 JSON 格式无效"},
      {R"({"-a":"1"})",
       "error 2: --secret-stdin 的字段键名 \"-a\" 不合法（仅允许字母、数字及 ._-，以字母或数字开头，最长 64 字符）"},
      {"{\"a\":\"" + std::string(8193, 'x') + "\"}", "error 2: --secret-stdin 中字段 \"a\" 的值超过 8192 字节上限"},
      {"{\"a\":\"" + std::string(8192, 'x') + "\"}", "a=[" + std::string(8192, 'x') + "];"},
  };
  for (const auto& [input, want] : rows) EXPECT_EQ(describe(parseSecretStdinJSON(input)), want) << input;
}

TEST(RecordSecretStdin, DotenvForm) {
  const std::pair<std::string, std::string> rows[] = {
      {"# comment\n\nA=1\r\nB = 'x y'\n", "A=[1];B=[x y];"},
      {"T=\"a\\tb\\q\"\n", "T=[a\tb\\q];"},
      {"V=\"q\" # not a comment\n", "V=[\"q\" # not a comment];"},
      {"E=a=b=c\n", "E=[a=b=c];"},
      {"  \tI=1", "I=[1];"},
      {"\n# c\nnoequals\n", "error 2: --secret-stdin 第 3 行格式无效（应为 KEY=VALUE 或 JSON 对象）"},
      {"D=\"abc\\\"\n", "error 2: --secret-stdin 第 1 行字段 \"D\" 的值引号格式无效"},
      {"a=1\nA=2\n", "error 2: --secret-stdin 中字段键名 \"A\" 重复"},
      {"export A=1\n", "error 2: --secret-stdin 第 1 行的字段键名 \"export A\" 不合法"},
      {"A=\n", "error 2: --secret-stdin 中字段 \"A\" 的值不能为空"},
      {"A=''\n", "error 2: --secret-stdin 中字段 \"A\" 的值不能为空"},
      {"# only\n\n", "error 2: --secret-stdin 未读取到任何敏感字段"},
  };
  for (const auto& [input, want] : rows) EXPECT_EQ(describe(parseSecretStdinDotenv(input)), want) << input;
}

TEST(RecordSecretStdin, DotenvValueQuoting) {
  // Single quotes take their content literally; double quotes decode the six escapes in the third
  // row and leave an unknown one such as \x with its backslash. A quote at one end only, or
  // standing alone, is ordinary text.
  const std::pair<std::string, std::string> rows[] = {
      {"  plain  ", "plain"},
      {"'a \\n b'", "a \\n b"},
      {R"("\"\$\\\n\r\t")", "\"$\\\n\r\t"},
      {R"("\x")", "\\x"},
      {"'", "'"},
      {"\"open", "\"open"},
      {"''", ""},
  };
  for (const auto& [raw, want] : rows) {
    auto got = parseDotenvSecretValue(raw);
    ASSERT_TRUE(got) << raw;
    EXPECT_EQ(*got, want) << raw;
  }
  // Both ends are quotes, but the body between them ends in a backslash with nothing left to
  // escape.
  EXPECT_EQ(parseDotenvSecretValue(R"("abc\")").error(), "dangling escape");
}

}  // namespace
}  // namespace tovi::cli
