// Environment-variable name rules and the two output forms of a value.
#include "envname/envname.h"

#include <gtest/gtest.h>

#include "cli/credentials/credentials.h"

namespace tovi::envname {
namespace {

// Two separate grounds for refusal are told apart by the reserved flag: a malformed name leaves it
// false, a well-formed but reserved one sets it.
TEST(EnvName, Validate) {
  struct row {
    std::string name;
    std::string error;  // empty: accepted
    bool reserved;
  };
  // The form is checked before the reserved lists, so "BASH_FUNC_X%%" is malformed although its
  // prefix is reserved. Exact names come before prefixes: SSH_AUTH_SOCK is reported without
  // "(prefix SSH_)", SSH_X with it. A prefix also matches a name equal to it, as RUBY shows, while
  // SSHX passes because the prefix includes the underscore. The length limit is 128 characters.
  const row rows[] = {
      {"A", "", false},
      {"_X1", "", false},
      {"DATABASE_URL", "", false},
      {std::string(128, 'A'), "", false},
      {"SSHX", "", false},
      {std::string(129, 'A'), "malformed environment variable name: \"" + std::string(129, 'A') + "\"", false},
      {"", "malformed environment variable name: \"\"", false},
      {"1A", "malformed environment variable name: \"1A\"", false},
      {"A-B", "malformed environment variable name: \"A-B\"", false},
      {"PATH\n", "malformed environment variable name: \"PATH\\n\"", false},
      {"ld_preload", "malformed environment variable name: \"ld_preload\"", false},
      {"Ä", "malformed environment variable name: \"Ä\"", false},
      {"PATH", "reserved environment variable name: PATH", true},
      {"SSH_AUTH_SOCK", "reserved environment variable name: SSH_AUTH_SOCK", true},
      {"GIT_SSH", "reserved environment variable name: GIT_SSH", true},
      {"PERL5LIB", "reserved environment variable name: PERL5LIB", true},
      {"LD_PRELOAD", "reserved environment variable name: LD_PRELOAD (prefix LD_)", true},
      {"TOVI_ANYTHING", "reserved environment variable name: TOVI_ANYTHING (prefix TOVI_)", true},
      {"SSH_X", "reserved environment variable name: SSH_X (prefix SSH_)", true},
      {"PYTHONWARNINGS", "reserved environment variable name: PYTHONWARNINGS (prefix PYTHON)", true},
      {"PERLX", "reserved environment variable name: PERLX (prefix PERL)", true},
      {"RUBY", "reserved environment variable name: RUBY (prefix RUBY)", true},
      {"_JAVA_OPTIONS", "reserved environment variable name: _JAVA_OPTIONS (prefix _JAVA_)", true},
      {"BASH_FUNC_X%%", "malformed environment variable name: \"BASH_FUNC_X%%\"", false},
      {"BASH_FUNC_X", "reserved environment variable name: BASH_FUNC_X (prefix BASH_FUNC_)", true},
      {"GCONV_PATH", "reserved environment variable name: GCONV_PATH (prefix GCONV_)", true},
  };
  for (const auto& r : rows) {
    auto v = Validate(r.name);
    if (r.error.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on
      // an accepted name.
      EXPECT_TRUE(v.has_value()) << r.name << ": " << v.error().text;
      continue;
    }
    ASSERT_FALSE(v.has_value()) << r.name;
    EXPECT_EQ(v.error().text, r.error);
    EXPECT_EQ(v.error().reserved, r.reserved) << r.name;
  }
}

TEST(EnvName, EveryReservedNameIsWellFormedAndRefused) {
  // The sizes are pinned, so adding or dropping a reserved name or prefix also means changing
  // these numbers.
  EXPECT_EQ(reservedNames().size(), 70u);
  EXPECT_EQ(reservedPrefixes().size(), 15u);
  for (auto name : reservedNames()) {
    // A malformed entry could never take effect, because Validate would refuse the name for its
    // form before looking at the list.
    EXPECT_TRUE(wellFormed(name)) << name;
    auto v = Validate(name);
    ASSERT_FALSE(v.has_value()) << name;
    EXPECT_EQ(v.error().text, "reserved environment variable name: " + std::string(name));
  }
}

TEST(EnvName, ShellQuoting) {
  // Inside single quotes the shell expands nothing, so dollar signs, backticks, backslashes and
  // line feeds pass through unchanged. Only the single quote needs work: the string is closed, an
  // escaped quote added and the string opened again, which turns it's into 'it'\''s'.
  const std::pair<std::string, std::string> rows[] = {
      {"plain", "export K='plain'"},
      {"", "export K=''"},
      {"it's", "export K='it'\\''s'"},
      {"''", "export K=''\\'''\\'''"},
      {"$HOME `id` $(id) \\n \\", "export K='$HOME `id` $(id) \\n \\'"},
      {"two\nlines", "export K='two\nlines'"},
  };
  // The fallback text equals none of the expected lines, so a refusal shows up as a plain
  // mismatch.
  for (const auto& [value, line] : rows) EXPECT_EQ(ExportLine("K", value).value_or("<refused>"), line) << value;
}

TEST(EnvName, ExportLineRefusesAMalformedName) {
  const std::string names[] = {"", "a", "1A", "A-B", "A B", "A=B", "A\n", std::string(129, 'A')};
  for (const auto& name : names) {
    auto line = ExportLine(name, "v");
    ASSERT_FALSE(line.has_value()) << name;
    EXPECT_FALSE(line.error().reserved);
    // Both functions must word the refusal alike, so the expected text is taken from Validate and
    // not repeated here.
    EXPECT_EQ(line.error().text, Validate(name).error().text);
  }
  // Reserved names are Validate's business; the line itself only needs a well-formed name.
  EXPECT_EQ(ExportLine("PATH", "/x").value_or("<refused>"), "export PATH='/x'");
}

TEST(EnvName, DotenvValues) {
  // Plain values stay bare; an empty one or one with other characters is put in double quotes.
  // There the dollar sign, backtick, double quote and backslash get a backslash, and line feed,
  // carriage return and tab become \n, \r and \t. Other control bytes stay raw, and a byte that is
  // not UTF-8 becomes U+FFFD, so "a\xff" ends in EF BF BD.
  const std::pair<std::string, std::string> rows[] = {
      {"", "\"\""},
      {"abc-XYZ_0.9/x:y", "abc-XYZ_0.9/x:y"},
      {"a b", "\"a b\""},
      {"$HOME", "\"\\$HOME\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"l1\nl2\r\tend", "\"l1\\nl2\\r\\tend\""},
      {"`id`", "\"\\`id\\`\""},
      {"`", "\"\\`\""},
      {"it's", "\"it's\""},
      {"\x01", "\"\x01\""},
      {"é", "\"é\""},
      {"a\xff", "\"a\xEF\xBF\xBD\""},
  };
  for (const auto& [value, want] : rows) EXPECT_EQ(cli::formatDotenvValue(value), want) << value;
}

}  // namespace
}  // namespace tovi::envname
