// join.json, the pending join request that a later run resumes: the member
// names it is written with, and the request's own members left out until
// the broker gave them.
#include <gtest/gtest.h>

#include "broker/join_remote.h"
#include "support/harness.h"

namespace tovi::broker {
namespace {

TEST(JoinState, MembersAreWrittenUnderTheirFileNames) {
  joinState s;
  s.site = "https://admin.example";
  s.urls = {"https://b1.example", "https://b2.example"};
  s.fingerprint = "ab12";
  s.employee = "ann";
  s.host = "box-1";
  s.secret = "s3cret";
  const std::string before = R"({"site":"https://admin.example","urls":["https://b1.example","https://b2.example"],)"
                             R"("fingerprint":"ab12","employee":"ann","host":"box-1","secret":"s3cret")";

  testing::tempDir dir;
  ASSERT_TRUE(saveJoin(dir.path(), s));
  EXPECT_EQ(testing::fileText(dir.file("join.json")), before + "}\n");

  s.id = "j-1";
  s.code = "K7Q2";
  s.kind = "new_host";
  s.confirmPath = "/hosts/confirm-j1";
  ASSERT_TRUE(saveJoin(dir.path(), s));
  EXPECT_EQ(testing::fileText(dir.file("join.json")),
            before + R"(,"id":"j-1","code":"K7Q2","kind":"new_host","confirm_path":"/hosts/confirm-j1"})" + "\n");
}

}  // namespace
}  // namespace tovi::broker
