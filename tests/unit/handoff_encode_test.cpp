// Re-encoding handoffs: bytes that are not UTF-8 are replaced rather than
// failing the command, and a broken answer text reports no more than the
// parser's position.
#include <gtest/gtest.h>

#include "apiwire/handoff.h"

namespace tovi::apiwire {
namespace {

TEST(HandoffEncode, InvalidUTF8BecomesReplacementCharacter) {
  auto cancel = encodeCancelHandoff("bad\xff");
  ASSERT_TRUE(cancel) << cancel.error();
  EXPECT_EQ(*cancel, "{\"reason\":\"bad\xef\xbf\xbd\"}");

  Handoff h;
  h.id = "h1";
  h.title = "t\xc3";
  auto whole = encodeHandoff(h);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_NE(whole->find("\"title\":\"t\xef\xbf\xbd\""), std::string::npos) << *whole;
}

TEST(HandoffEncode, BrokenAnswerTextNamesNoContent) {
  Handoff h;
  h.id = "h1";
  h.response.text = "{\"k\":\"CANARY-answer-51\" x}";
  auto whole = encodeHandoff(h);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().find("CANARY"), std::string::npos) << whole.error();
  EXPECT_EQ(whole.error().find("last read"), std::string::npos) << whole.error();
}

}  // namespace
}  // namespace tovi::apiwire
