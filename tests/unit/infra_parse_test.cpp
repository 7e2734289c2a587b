// What the grammar of the infrastructure rows accepts: the row the words
// pick, and the options record of accepted lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/infra/infra.h"
#include "cli/infra/infra_rules.h"

namespace tovi::cli {
namespace {

using namespace std::chrono_literals;
using lines = std::vector<std::string>;

// Covers row lookup alone, before options are read.
struct findCase {
  lines line;  // group word first
  // The row's full name, with the group word and single blanks between the words.
  std::string_view row;
  // Words the name did not use up, in their order, options included.
  lines rest;
};

// `domain token` is itself a row and also the start of longer ones, so `domain token rotate d`
// must pick the longer name and leave `d`, while `domain token d` falls back to the shorter one.
TEST(InfraFind, TheLongestMatchWinsAndTheRestRemains) {
  const findCase cases[] = {
      {{"domain", "token", "rotate"}, "domain token rotate", {}},
      {{"domain", "token", "rotate", "d"}, "domain token rotate", {"d"}},
      {{"domain", "token", "d"}, "domain token", {"d"}},
      {{"domain", "token"}, "domain token", {}},
      {{"domain", "token", "status", "x", "--json"}, "domain token status", {"x", "--json"}},
      {{"accounts", "x", "y"}, "accounts", {"x", "y"}},
      {{"status", "r1"}, "status", {"r1"}},
      {{"paseo-provider", "login", "s", "p"}, "paseo-provider login", {"s", "p"}},
      {{"ses", "env", "--zone", "z"}, "ses env", {"--zone", "z"}},
  };
  for (const auto& c : cases) {
    // The lookup does not judge what is left over: `accounts x y` succeeds here with both words in
    // `rest`.
    auto m = findInfra(c.line.front(), argList(c.line).subspan(1));
    ASSERT_TRUE(m) << c.row << ": " << m.error().msg;
    EXPECT_EQ(m->row->name, c.row);
    // Copied into a vector so that it can be compared with the expected list, order included.
    EXPECT_EQ(lines(m->rest.begin(), m->rest.end()), c.rest) << c.row;
  }
}

struct parseCase {
  lines line;
  bool asJSON;
  bool noWait;
  // With no `--wait` this is 10 minutes for most rows here, but 0 for `status`.
  std::chrono::nanoseconds wait;
  // The duration as typed, from the last `--wait`: `--wait=1m --wait 1h30m` keeps `1h30m`.
  std::string_view waitText;
  // Tells a typed zero from a default one: `status r1` and `server list --wait 0` both wait 0s,
  // but only the second sets this.
  bool waitGiven;
  // An option given empty is kept as an empty string, unlike one not given, which has no key. When
  // repeated, the last wins.
  std::map<std::string, std::string, std::less<>> values;
  lines flags;
  // `project up shop` leaves this empty because its word moves to the `project` value.
  lines pos;
};

TEST(InfraParse, AcceptedLinesAndTheirOptions) {
  const parseCase cases[] = {
      {{"server", "list"}, false, false, 10min, "10m", false, {}, {}, {}},
      {{"status", "r1"}, false, false, 0s, "0", false, {}, {}, {"r1"}},
      {{"status", "r1", "--wait", "90s", "--json"}, true, false, 90s, "90s", true, {}, {}, {"r1"}},
      {{"server", "list", "--wait", "0", "--json"}, true, false, 0s, "0", true, {}, {}, {}},
      {{"server", "list", "--wait=1m", "--wait", "1h30m"}, false, false, 90min, "1h30m", true, {}, {}, {}},
      {{"server", "list", "--no-wait", "--no-wait"}, false, true, 10min, "10m", false, {}, {}, {}},
      {{"dns", "add", "--zone", "a", "h", "--zone", "b", "--to", "x", "--no-proxy"},
       false,
       false,
       10min,
       "10m",
       false,
       {{"zone", "b"}, {"to", "x"}},
       {"no-proxy"},
       {"h"}},
      {{"dns", "add", "h", "--txt", "-v", "--project="},
       false,
       false,
       10min,
       "10m",
       false,
       {{"txt", "-v"}, {"project", ""}},
       {},
       {"h"}},
      {{"domain", "buy", "d", "--cf", "", "--gd=a=b"},
       false,
       false,
       10min,
       "10m",
       false,
       {{"cf", ""}, {"gd", "a=b"}},
       {},
       {"d"}},
      {{"project", "up", "shop", "--no-eip"}, false, false, 10min, "10m", false, {{"project", "shop"}}, {"no-eip"}, {}},
      {{"project", "up", "shop", "--project", "shop"},
       false,
       false,
       10min,
       "10m",
       false,
       {{"project", "shop"}},
       {},
       {}},
      {{"server", "delete", " "}, false, false, 10min, "10m", false, {}, {}, {" "}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& w : c.line) (line += w) += ' ';
    auto p = prepareInfra(c.line.front(), argList(c.line).subspan(1));
    ASSERT_TRUE(p) << line << ": " << p.error().msg;
    const options& o = p->opts;
    EXPECT_EQ(o.asJSON, c.asJSON) << line;
    EXPECT_EQ(o.noWait, c.noWait) << line;
    EXPECT_EQ(o.wait, c.wait) << line;
    EXPECT_EQ(o.waitText, c.waitText) << line;
    EXPECT_EQ(o.waitGiven, c.waitGiven) << line;
    EXPECT_EQ(o.values, c.values) << line;
    lines flags;
    // An entry may be present but off, so only those that are on are collected. `--json` and
    // `--no-wait` have fields of their own and do not appear here.
    for (const auto& [name, on] : o.flags)
      if (on) flags.push_back(name);
    EXPECT_EQ(flags, c.flags) << line;
    EXPECT_EQ(o.pos, c.pos) << line;
  }
}

// The value readers the checks and the builders share, on texts the command
// line cannot always bring (a positional that begins with "-" is an option).
TEST(InfraRules, SharedReaders) {
  struct intCase {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  // The whole text must be one decimal number with at most one sign. One past either 64-bit limit
  // gives no value instead of being clamped, and `007` is 7, not octal.
  for (const auto& [text, value] : std::initializer_list<intCase>{
           {"0", 0},
           {"+7", 7},
           {"-3", -3},
           {"007", 7},
           {"9223372036854775807", INT64_MAX},
           {"-9223372036854775808", INT64_MIN},
           {"9223372036854775808", std::nullopt},
           {"-9223372036854775809", std::nullopt},
           {"", std::nullopt},
           {"+", std::nullopt},
           {"+-1", std::nullopt},
           {" 1", std::nullopt},
           {"1 ", std::nullopt},
           {"0x10", std::nullopt},
           {"1_000", std::nullopt},
           {"1e3", std::nullopt},
       })
    EXPECT_EQ(parseInt64(text), value) << text;

  using range = std::optional<std::pair<std::int64_t, std::int64_t>>;
  struct portCase {
    std::string_view text;
    range want;
  };
  // A single port stands for both ends. The dash that splits comes after the first number, so
  // `8000--1` reads as 8000 and -1, while `-80` has no first number and is refused.
  for (const auto& [text, want] : std::initializer_list<portCase>{
           {"8080", range{{8080, 8080}}},
           {"+80", range{{80, 80}}},
           {"8000-8100", range{{8000, 8100}}},
           {"8100-8000", range{{8100, 8000}}},
           {"70000", range{{70000, 70000}}},  // the broker judges the range
           {"8000--1", range{{8000, -1}}},
           {"80a", std::nullopt},
           {"-80", std::nullopt},
           {"8000-", std::nullopt},
           {"", std::nullopt},
           {" 80", std::nullopt},
       })
    EXPECT_EQ(parsePortRange(text), want) << text;

  // Empty input gives no items, not one empty item.
  EXPECT_EQ(splitItems(""), std::vector<std::string>{});
  EXPECT_EQ(splitItems(" , ,\t"), std::vector<std::string>{});
  // Trimming covers the no-break space U+00A0 and the ideographic space U+3000 as well as ASCII
  // blanks.
  EXPECT_EQ(splitItems("a, ,b ,\u00A0c\u3000"), (std::vector<std::string>{"a", "b", "c"}));

  // The fallback is the opposite of the expected value, so a refused text fails the check instead
  // of passing as a match.
  for (std::string_view on : {"on", "TRUE", " 1 ", "On"}) EXPECT_EQ(parseOnOff("x", on).value_or(false), true) << on;
  for (std::string_view off : {"off", "False", "0\t"}) EXPECT_EQ(parseOnOff("x", off).value_or(true), false) << off;
  auto bad = parseOnOff("origin-pulls", " yes ");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, 2);
  // The message adds the dashes to the option name and quotes the text untrimmed, though blanks
  // are ignored when matching.
  EXPECT_EQ(bad.error().msg, "--origin-pulls 只能写 on 或 off，不是 \" yes \"");
}

}  // namespace
}  // namespace tovi::cli
