// The one JSON reader: strings decoded as the broker's decoder decodes them,
// numbers read only by the field that wants them, members matched by one
// rule, nesting bounded.
#include <gtest/gtest.h>

#include "apiwire/decode.h"

namespace tovi::apiwire {
namespace {

TEST(JSONRead, StringsDecodeWithReplacementNotFailure) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u4e2d")", "\xc3\xa9\xe4\xb8\xad"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // a pair is one rune
      {R"("\ud800")", "\xef\xbf\xbd"},            // lone high
      {R"("\udc00x")", "\xef\xbf\xbdx"},          // lone low
      {R"("\ud800\u0041")",
       "\xef\xbf\xbd"
       "A"},                                                        // the next escape is its own
      {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\xf0\x90\x80\x80"},  // high, then a pair
      {"\"a\xff"
       "b\"",
       "a\xef\xbf\xbd"
       "b"},                                                         // a byte that is not UTF-8
      {"\"\xe4\xb8\"", "\xef\xbf\xbd\xef\xbf\xbd"},                  // a cut sequence, byte by byte
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate written in UTF-8
  };
  for (const auto& [literal, want] : cases) {
    auto doc = jsonDocument::parse(literal);
    ASSERT_TRUE(doc) << literal << ": " << doc.error();
    EXPECT_EQ(doc->root().str(), want) << literal;
    // The raw text stays the literal with its quotes, escapes and bad bytes, so decoding must not
    // alter the stored source.
    EXPECT_EQ(doc->root().raw(), literal);
  }
}

// Three targets with different ranges, so that the same kind of number can fit one field and
// overflow another.
struct numbers {
  std::int64_t count = 0;
  int small = 0;
  double ratio = 0;
};

decoded readValue(const jsonValue& v, numbers& r);
decoded readValue(const jsonValue& v, numbers& r) {
  // The second argument supplies the record name in error texts, as in numbers.count. Members not
  // listed here are skipped.
  return readObject(v, "numbers", {{"count", r.count}, {"small", r.small}, {"ratio", r.ratio}});
}

TEST(JSONRead, NumbersAreReadByTheFieldThatWantsThem) {
  // In the first body 1e400 and the 30-digit number belong to members no field asks for, so they
  // are never converted and cause no error. For whole-number fields the spelling counts: 1e2 and
  // 1.0 are refused although their values are whole.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"count":-9223372036854775808,"ignored":1e400,"huge":123456789012345678901234567890})", ""},
      {R"({"count":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field numbers.count of type int64"},
      {R"({"small":2147483648})", "json: cannot unmarshal number 2147483648 into field numbers.small of type int"},
      {R"({"count":1e2})", "json: cannot unmarshal number 1e2 into field numbers.count of type int64"},
      {R"({"count":1.0})", "json: cannot unmarshal number 1.0 into field numbers.count of type int64"},
      {R"({"ratio":1e400})", "json: cannot unmarshal number 1e400 into field numbers.ratio of type float64"},
      {R"({"ratio":"1"})", "json: cannot unmarshal string into field numbers.ratio of type float64"},
  };
  for (const auto& [body, want] : cases) {
    auto r = decodeRecord<numbers>(body);
    // An empty want stands for success, since a decoded record is mapped to the empty string here.
    EXPECT_EQ(r ? std::string() : r.error(), want) << body;
  }
}

TEST(JSONRead, NestingIsBoundedAndNeverRecursed) {
  // Builds n opening brackets followed by n closing ones, so deep(2) is [[]].
  const auto deep = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_EQ(checkJSON(deep(kMaxDepth)), std::nullopt);
  EXPECT_EQ(checkJSON(deep(kMaxDepth + 1)), "invalid character '[' exceeded max depth");
  auto doc = jsonDocument::parse(deep(kMaxDepth));
  ASSERT_TRUE(doc);
  rawJSON raw;
  ASSERT_TRUE(readValue(doc->root(), raw));
  // One byte for each opening and closing bracket: the value is taken over whole, with no layout
  // added.
  EXPECT_EQ(raw.text.size(), 2 * kMaxDepth);
}

TEST(JSONRead, GrammarErrorsNameOneByteAtMost) {
  // The bodies with longer strings show that an error names a single byte and never quotes the
  // content around it. The NUL case is joined as std::string because a plain literal would end at
  // that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of JSON input"},
      {"{]", "invalid character ']' looking for beginning of object key string"},
      {R"({"secret-value-1"})", "invalid character '}' after object key"},
      {R"(["secret-value-2" x])", "invalid character 'x' after array element"},
      {std::string("1") + '\0', "invalid character '\\x00' after top-level value"},
      {R"("secret-value-3)", "unexpected end of JSON input"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"-", "unexpected end of JSON input"},
      {"nul", "unexpected end of JSON input"},
      {"nulx", "invalid character 'x' in literal null (expecting 'l')"},
  };
  for (const auto& [text, want] : cases) {
    auto doc = jsonDocument::parse(text);
    ASSERT_FALSE(doc) << text;
    EXPECT_EQ(doc.error(), want) << text;
    // Checking alone and parsing must agree on the wording, so both are held to the same expected
    // text.
    EXPECT_EQ(checkJSON(text), want) << text;
  }
}

}  // namespace
}  // namespace tovi::apiwire
