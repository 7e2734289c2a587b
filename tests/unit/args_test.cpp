/*
 * Checks the command-line parser with a table of argument lists. Each row says which options the
 * command accepts and gives either the exact error message or the fields expected, and one loop
 * runs them all.
 */
#include "cli/frame/args.h"

#include <gtest/gtest.h>

namespace tovi::cli {
namespace {

struct argsCase {
  std::vector<std::string> args;
  // Which options the command accepts; one that is switched off must be refused like an unknown
  // one.
  bool json, project, format;
  // Expected outcome: either an error message or the parsed fields.
  std::string error;
  // Rows may stop early: the fields left out keep their defaults and are still compared.
  std::vector<std::string> pos;
  bool asJSON = false;
  std::string projectValue;
  // Tells "--project=" (given but empty) from no --project at all; both leave the value empty.
  bool projectSet = false;
  std::string formatValue;
};

TEST(ParseArgsEx, Table) {
  // Among the rules here: the last --project wins ("p" then "q" gives "q"), an empty argument is a
  // valid positional, and an option is not taken as the value of the --project before it.
  const argsCase cases[] = {
      {{"--json"}, true, false, false, "", {}, true},
      {{"--json=1"}, true, false, false, "不认识的选项 \"--json=1\""},
      {{"--json"}, false, false, false, "不认识的选项 \"--json\""},
      {{"a", "", "b"}, true, true, true, "", {"a", "", "b"}},
      {{"--project", "p", "--project=q"}, false, true, false, "", {}, false, "q", true},
      {{"--project="}, false, true, false, "", {}, false, "", true},
      {{"--project", ""}, false, true, false, "", {}, false, "", true},
      {{"--project"}, false, true, false, "选项 --project 需要一个值"},
      {{"--project", "--json"}, true, true, false, "选项 --project 需要一个值"},
      {{"--project", "p"}, true, false, false, "不认识的选项 \"--project\""},
      {{"--format", "dotenv"}, false, false, true, "", {}, false, "", false, "dotenv"},
      {{"--format"}, false, false, true, "选项 --format 需要一个值（sh 或 dotenv）"},
      {{"--"}, true, true, true, "不认识的选项 \"--\""},
      {{"-"}, true, true, true, "不认识的选项 \"-\""},
      {{"x", "-h"}, true, true, true, "不认识的选项 \"-h\""},
  };
  for (const auto& c : cases) {
    auto got = parseArgsEx(c.args, {.json = c.json, .project = c.project, .format = c.format});
    const std::string label = ::testing::PrintToString(c.args);
    // An error row ends here, as there are no parsed fields to compare; each refusal carries code
    // 2.
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << label;
      EXPECT_EQ(got.error().code, 2) << label;
      EXPECT_EQ(got.error().msg, c.error) << label;
      continue;
    }
    ASSERT_TRUE(got) << label << got.error().msg;
    EXPECT_EQ(got->pos, c.pos) << label;
    EXPECT_EQ(got->asJSON, c.asJSON) << label;
    EXPECT_EQ(got->project, c.projectValue) << label;
    EXPECT_EQ(got->projectSet, c.projectSet) << label;
    EXPECT_EQ(got->format, c.formatValue) << label;
  }
}

}  // namespace
}  // namespace tovi::cli
