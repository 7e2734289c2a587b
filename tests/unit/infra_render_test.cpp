// The rendering core: the choice of writer by operation name, the default
// re-indentation and the shared line builders.
#include "cli/infra/infra_render.h"

#include <gtest/gtest.h>

namespace tovi::cli {
namespace {

// An operation name with no writer of its own is no error: the body is re-indented and printed.
// The blanks around the input vanish, the empty list stays on one line as [], and the text ends
// with one newline.
TEST(FormatResult, UnknownOperationsAreReindented) {
  auto text = formatResult("no.such", " {\"n\":1,\"list\":[]} \n", false);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\n  \"n\": 1,\n  \"list\": []\n}\n");
  // Names match byte for byte: case and blanks take the default path.
  for (auto op : {"DNS.add", " dns.add", "dns.add "}) {
    auto t = formatResult(op, R"({"type":"A","host":"h"})", false);
    ASSERT_TRUE(t) << op;
    EXPECT_EQ(*t, "{\n  \"type\": \"A\",\n  \"host\": \"h\"\n}\n") << op;
  }
  // The default path still parses the body, so a cut-off object gives an error and no text.
  auto bad = formatResult("no.such", "{", false);
  EXPECT_FALSE(bad);
}

// The four bodies fail for different reasons: text where the number id belongs, an array instead
// of an object, input that is not JSON, and a fraction for the whole-number ttl.
TEST(FormatResult, ADecodingErrorGivesNoText) {
  for (auto raw : {R"({"id":"seven","type":"TXT"})", "[1]", "not json", R"({"ttl":1.5})"}) {
    auto t = formatResult("dns.add", raw, false);
    EXPECT_FALSE(t) << raw;
  }
  // A JSON null is accepted and leaves the record at its defaults, so the line shows empty host,
  // type and content with just the separators between them.
  auto null = formatResult("dns.add", "null", false);
  ASSERT_TRUE(null);
  EXPECT_EQ(*null, "DNS 记录 ： → （不经过 Cloudflare 代理）\n");
}

struct recordCase {
  std::string raw;
  std::string text;
};

TEST(WriteRecord, EachTypeHasItsLine) {
  const std::string sixty(60, 'a');
  // Sixty characters here take 180 bytes. Uncut in the output, they show that the limit counts
  // characters, not bytes; the 61st character, the b in the second case, is what brings the
  // ellipsis.
  const std::string sixtyCJK = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "值";
    return s;
  }();
  const recordCase cases[] = {
      {R"({"id":3,"host":"_x","type":"TXT","content":")" + sixty + R"(","ttl":1})",
       "DNS 记录 TXT _x → \"" + sixty + "\"（ID 3，TTL 自动）\n"},
      {R"({"id":3,"host":"_x","type":"TXT","content":")" + sixtyCJK + R"(b","ttl":0})",
       "DNS 记录 TXT _x → \"" + sixtyCJK + "…\"（ID 3，TTL 自动）\n"},
      {R"({"ID":9,"Host":"m","Type":"MX","Content":"mx.example.com","Priority":10,"TTL":300})",
       "DNS 记录 MX m → 10 mx.example.com（ID 9，TTL 300 秒）\n"},
      {R"({"host":"www","type":"A","content":"1.2.3.4","proxied":true,"note":"ok\tthere"})",
       "DNS 记录 www：A → 1.2.3.4（经过 Cloudflare 代理）\n  ok\tthere\n"},
      {R"({"host":"t","type":"txt","content":"v"})", "DNS 记录 t：txt → v（不经过 Cloudflare 代理）\n"},
  };
  for (const auto& c : cases) {
    auto t = formatResult("dns.add", c.raw, true);
    ASSERT_TRUE(t) << c.raw << ": " << t.error();
    EXPECT_EQ(*t, c.text) << c.raw;
  }
  std::string indented;
  writeRecord(indented, "  ", ops::DNSRecord{.Host = "h", .Type = "CNAME", .Content = "c", .Note = "n"});
  EXPECT_EQ(indented, "  DNS 记录 h：CNAME → c（不经过 Cloudflare 代理）\n    n\n");
}

TEST(LineBuilders, KindsAndItems) {
  EXPECT_EQ(kindLabel("instance"), "服务器");
  EXPECT_EQ(kindLabel("ses_production_access"), "SES 移出沙盒申请");
  EXPECT_EQ(kindLabel("nat_gateway"), "nat_gateway");
  EXPECT_EQ(kindLabel("Instance"), "Instance");
  EXPECT_EQ(itemText({.Action = "create",
                      .Kind = "instance",
                      .Name = "web-1",
                      .Account = "main",
                      .Detail = "t3.small",
                      .Resource = 4}),
            "服务器 web-1（账号 main）：t3.small");
  EXPECT_EQ(itemText({.Kind = "zone", .Name = "x\n.com"}), "域名 x\n.com");
}

// The host decides whether there is a line at all: without one, a project and a note still give
// the empty string. With a host the note is left out, and the escape byte is dropped while the
// printable rest of its sequence stays.
TEST(LineBuilders, ToviLine) {
  EXPECT_EQ(toviLine(std::nullopt), "");
  EXPECT_EQ(toviLine(ops::ToviResult{.Project = "p", .Note = "n"}), "");
  EXPECT_EQ(toviLine(ops::ToviResult{.Host = "web\x1b[31m", .Project = "", .Note = "note"}),
            "tovi：已接入为远程主机 web[31m（项目 ）\n");
  EXPECT_EQ(toviLine(ops::ToviResult{.Host = "h", .Project = "p"}), "tovi：已接入为远程主机 h（项目 p）\n");
}

TEST(LineBuilders, Money) {
  struct tc {
    std::int64_t cents;
    const char* currency;
    const char* text;
  };
  // The sign needs its own care, because -5 / 100 is 0 in integer division and would lose the
  // minus of -0.05. Only the exact code USD is translated; usd is printed as given.
  for (auto [cents, currency, text] :
       {tc{1999, "USD", "19.99 美元"}, tc{500, "EUR", "5.00 EUR"}, tc{5, "USD", "0.05 美元"}, tc{0, "USD", "0.00 美元"},
        tc{123456, "usd", "1234.56 usd"}, tc{-1999, "USD", "-19.99 美元"}, tc{-5, "EUR", "-0.05 EUR"}})
    EXPECT_EQ(money(cents, currency), text) << cents;
}

}  // namespace
}  // namespace tovi::cli
