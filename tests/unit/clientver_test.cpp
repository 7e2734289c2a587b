// Release versions: the whole-text grammar and numeric order.
#include "clientver/clientver.h"

#include <gtest/gtest.h>

namespace tovi::clientver {
namespace {

TEST(ClientVersion, OnlyThreePlainNumbersAreARelease) {
  struct parseCase {
    const char* text;
    bool release;
  };
  // A number may have nine digits but not ten: 999999999 passes, 1000000000 does not. A lone 0 is
  // accepted, a leading zero is not, whether in the first field (02) or the last (03).
  const parseCase cases[] = {
      {"2.13.0", true},          {"0.0.0", true},     {"999999999.0.0", true},
      {"2.13", false},           {"02.13.0", false},  {"2.13.0-rc1", false},
      {"v2.13.0", false},        {" 2.13.0", false},  {"2.13.0 ", false},
      {"1000000000.0.0", false}, {"", false},         {"dev", false},
      {"2..0", false},           {"2.13.0.1", false}, {"+1.2.3", false},
      {"1.2.03", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).has_value(), c.release) << c.text;
  // The inner parentheses keep the commas of the braces from splitting the macro's arguments.
  EXPECT_EQ(parse("999999999.12.3"), (version{999999999, 12, 3}));
}

TEST(ClientVersion, OrderIsNumericFieldByField) {
  // 2.9.0 stands before 2.10.0; a comparison as text would swap them, since 9 sorts after 1.
  const char* ascending[] = {"0.0.0", "2.9.0", "2.10.0", "2.13.0", "2.13.1", "3.0.0", "10.0.0"};
  for (std::size_t i = 1; i < std::size(ascending); ++i)
    EXPECT_LT(*parse(ascending[i - 1]), *parse(ascending[i])) << ascending[i - 1] << " < " << ascending[i];
  EXPECT_EQ(*parse("2.13.0"), *parse("2.13.0"));
}

}  // namespace
}  // namespace tovi::clientver
