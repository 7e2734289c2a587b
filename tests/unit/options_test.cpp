// The option grammar: one table of options, the family's rules, and what
// each argument list gives or the first refusal.
#include "cli/frame/options.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "cli/frame/commands.h"

namespace tovi::cli {
namespace {

outcome notX(std::string_view v) {
  if (v == "x") return err(usageError("x 不行"));
  return {};
}

constexpr optionDef kTable[] = {
    {.name = "--name"},
    {.name = "--note", .emptyOK = true, .trim = true},
    {.name = "--dir", .blankRefused = true, .missing = "选项 --dir 需要一个目录"},
    {.name = "--raw", .verbatim = true},
    {.name = "--wait", .kind = optionKind::optionalValue, .emptyOK = true, .check = notX},
    {.name = "--up", .kind = optionKind::flag, .once = true},
    {.name = "--json", .kind = optionKind::flag},
    {.name = "--secret", .kind = optionKind::refused, .missing = "不支持 --secret"},
    {.name = "-m", .verbatim = true},
};

struct grammarCase {
  std::string label;
  optionGrammar grammar;
  std::vector<std::string> args;
  std::string error;               // empty: parsed
  std::vector<std::string> given;  // "name=value", "name" for no value
  std::vector<std::string> pos = {};
};

std::string describe(const givenOption& o) {
  return o.hasValue ? format("%s=%s", o.def->name, o.value) : std::string(o.def->name);
}

TEST(OptionGrammar, Table) {
  const optionGrammar strict{.options = kTable};
  const optionGrammar dashes{.options = kTable, .dashValues = true};
  const optionGrammar refusing{.options = kTable, .pos = positionals::refuse, .posRefusal = "x 不接受参数 %q"};
  const optionGrammar own{.options = kTable,
                          .unknown = "未知选项 %q",
                          .unknownShows = unknownNames::nameOnly,
                          .flagValue = "%s 不接受参数",
                          .dashDashEnds = true};
  const optionGrammar simple{.options = kTable, .flagValue = ""};
  const grammarCase cases[] = {
      {"inline and next values, last kept in order",
       strict,
       {"--name=a", "--name", "b", "p"},
       "",
       {"--name=a", "--name=b"},
       {"p"}},
      {"missing value", strict, {"--name"}, "选项 --name 需要一个值", {}},
      {"empty value refused", strict, {"--name="}, "选项 --name 需要一个值", {}},
      {"empty next value refused", strict, {"--name", ""}, "选项 --name 需要一个值", {}},
      {"empty value taken and trimmed", strict, {"--note", " a ", "--note="}, "", {"--note=a", "--note="}},
      {"a dash value refused by the family", strict, {"--name", "-x"}, "选项 --name 需要一个值", {}},
      {"a dash value taken by the family", dashes, {"--name", "-x"}, "", {"--name=-x"}},
      {"a verbatim option takes a dash value", strict, {"--raw", "-x", "-m", "--json"}, "", {"--raw=-x", "-m=--json"}},
      {"a blank value refused with its own text", dashes, {"--dir", "  "}, "选项 --dir 需要一个目录", {}},
      {"optional value left out before an option", dashes, {"--wait", "--json"}, "", {"--wait", "--json"}},
      {"optional value taken", strict, {"--wait", "3m"}, "", {"--wait=3m"}},
      {"optional value at the end", strict, {"--wait"}, "", {"--wait"}},
      {"a value's check runs as it is read", strict, {"--wait=x", "--bogus"}, "x 不行", {}},
      {"flag with a value", strict, {"--json=1"}, "选项 --json 不接受值", {}},
      {"flag with a value in another wording", own, {"--json=1"}, "--json 不接受参数", {}},
      {"flag with a value is unknown to the simple family", simple, {"--json=1"}, "不认识的选项 \"--json=1\"", {}},
      {"flag given twice", strict, {"--up", "--up"}, "选项 --up 写了两次", {}},
      {"refused option, even with a value", strict, {"--secret=v"}, "不支持 --secret", {}},
      {"unknown option named whole", strict, {"--nope=secret"}, "不认识的选项 \"--nope=secret\"", {}},
      {"unknown option named without its value", own, {"--nope=secret"}, "未知选项 \"--nope\"", {}},
      {"a lone dash and a double dash are options", strict, {"-"}, "不认识的选项 \"-\"", {}},
      {"double dash ends the options", own, {"--", "--json", "-x"}, "", {}, {"--json", "-x"}},
      {"positionals refused in order", refusing, {"--json", "p", "--bogus"}, "x 不接受参数 \"p\"", {}},
      {"an empty argument is a positional", strict, {""}, "", {}, {""}},
  };
  for (const auto& c : cases) {
    auto got = parseOptions(c.grammar, c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.label;
      EXPECT_EQ(got.error().code, 2) << c.label;
      EXPECT_EQ(got.error().msg, c.error) << c.label;
      continue;
    }
    ASSERT_TRUE(got) << c.label << ": " << got.error().msg;
    std::vector<std::string> given;
    for (const auto& o : got->given) given.push_back(describe(o));
    EXPECT_EQ(given, c.given) << c.label;
    EXPECT_EQ(got->pos, c.pos) << c.label;
  }
}

TEST(OptionGrammar, ListItemsAndTheVisitorOrder) {
  constexpr optionDef table[] = {{.name = "--only", .list = true}, {.name = "--json", .kind = optionKind::flag}};
  std::vector<std::string> seen;
  auto got = parseOptions({.options = table}, std::vector<std::string>{"--only", " a, ,b ", "--json", "--only=c"},
                          [&](const givenOption& o) -> outcome {
                            seen.emplace_back(o.def->name);
                            if (seen.size() > 2) return err(usageError("stop"));
                            return {};
                          });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().msg, "stop");
  EXPECT_EQ(seen, (std::vector<std::string>{"--only", "--json", "--only"}));
  got = parseOptions({.options = table}, std::vector<std::string>{"--only", " a, ,b ", "--only=c"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->items("--only"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(got->value("--only"), "c");
  EXPECT_FALSE(got->has("--json"));
}

// Every public word has its help page, a usage row and, with sub-words,
// both refusals worded from its sub-words.
TEST(CommandTable, EntriesAreWholeAndRefusalsComeFromTheSubWords) {
  for (const commandEntry& e : commandTable()) {
    if (e.hidden) continue;
    EXPECT_FALSE(e.usage.synopsis.empty()) << e.word;
    EXPECT_TRUE(e.run || !subcommands(e).empty()) << e.word;
  }
  struct row {
    std::string word;
    std::vector<std::string> args;
    std::string message;
  };
  const row rows[] = {
      {"pay", {}, "pay 需要子命令：create、list、get 或 wait"},
      {"pay", {"nope"}, "pay 没有子命令 \"nope\"（可选：create、list、get、wait）"},
      {"billing", {}, "billing 需要子命令：status"},
      {"dns", {}, "dns 需要子命令：add、remove、list"},
      {"dns", {"x\ty"}, "dns 没有子命令 \"x\\ty\"（有：add、remove、list）"},
  };
  for (const auto& r : rows) {
    const commandEntry* e = findCommand(r.word);
    ASSERT_NE(e, nullptr) << r.word;
    const auto words = subWords(*e);
    const failure f = subcommandRefusal(e->word, words, e->wording, r.args.empty() ? nullptr : &r.args[0]);
    EXPECT_EQ(f.code, 2);
    EXPECT_EQ(f.msg, r.message);
  }
  EXPECT_EQ(findCommand("ssh-renew")->hidden, true);
  EXPECT_EQ(findCommand("nope"), nullptr);
}

}  // namespace
}  // namespace tovi::cli
