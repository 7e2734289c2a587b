#include "base/format.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

struct quoteCase {
  std::string in;
  std::string want;
};

// Printable characters stay, the two specials and the named controls take
// their short escapes, other bytes and runes their hex forms.
TEST(Quote, EscapesWhatIsNotPrintable) {
  const quoteCase cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"中文，全角", "\"中文，全角\""},
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},                 // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},         // surrogate
      {"\xc2\x85", R"("\u0085")"},                   // C1 control
      {"\xc2\xa0", R"("\u00a0")"},                   // no-break space is not printable
      {"\xe3\x80\x80", R"("\u3000")"},               // ideographic space
      {"\xe2\x80\x8b", R"("\u200b")"},               // zero width space (format)
      {"\xef\xbb\xbf", R"("\ufeff")"},               // byte order mark
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},       // language tag (format)
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},       // noncharacter
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji is a symbol
      {"é", "\"é\""},
      {" ", R"(" ")"},
      {"--version", R"("--version")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

TEST(Format, Verbs) {
  failure f = fail(3, "连不上");
  EXPECT_EQ(format("未知命令 %q", "x y"), "未知命令 \"x y\"");
  EXPECT_EQ(format("%s=%d", "n", 42), "n=42");
  EXPECT_EQ(format("%d %d", -7, 18446744073709551615ULL), "-7 18446744073709551615");
  EXPECT_EQ(format("a：%v；b：%w", f, f), "a：连不上；b：连不上");
  EXPECT_EQ(format("%x", std::string_view("\x01\xab")), "01ab");
  EXPECT_EQ(format("%x", 255), "ff");
  EXPECT_EQ(format("100%%"), "100%");
  EXPECT_EQ(format("%v %v", true, false), "true false");
  EXPECT_EQ(format("%s %s"), "%!s(MISSING) %!s(MISSING)");
}

// Widths count characters, not bytes, and never cut a longer value; the
// zero flag pads numbers after their sign.
TEST(Format, WidthsPadByCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {format("[%-6s]", "进行中"), "[进行中   ]"},
      {format("[%4s]", "ab"), "[  ab]"},
      {format("[%-2s]", "abcd"), "[abcd]"},
      {format("[%-4d]", 7), "[7   ]"},
      {format("[%-3q]", ""), "[\"\" ]"},
      {format("%d%%", 5), "5%"},
      {format("%02d-%s", 3, "key.pem"), "03-key.pem"},
      {format("[%03d]", -4), "[-04]"},
      {format("[%02d]", 123), "[123]"},
      {format("[%-03d]", 5), "[5  ]"},
      {format("[%04x]", 10), "[000a]"},
      {format("[%03s]", "a"), "[  a]"},
      {format("[%10d]", 7), "[         7]"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// A float's default form is the shortest that reads back the same value.
TEST(Format, FloatsInTheirShortestForm) {
  const std::pair<double, std::string> cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456, "123456"},
      {1234567, "1.234567e+06"},
      {1e21, "1e+21"},
      {0.0001, "0.0001"},
      {0.00001234, "1.234e-05"},
      {-2.5, "-2.5"},
      {1.0 / 0.0, "+Inf"},
      {-1.0 / 0.0, "-Inf"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(format("%v", v), want) << want;
}

TEST(Utf8, DecodeAndEncodeRoundTrip) {
  for (std::int32_t r : {0x41, 0x7FF, 0x800, 0xFFFD, 0x10000, 0x10FFFF}) {
    std::string s;
    appendRune(s, r);
    auto d = decodeRune(s);
    EXPECT_EQ(d.rune, r);
    EXPECT_EQ(d.width, s.size());
  }
}

}  // namespace
}  // namespace tovi
