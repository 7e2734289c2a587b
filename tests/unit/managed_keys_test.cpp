#include "cli/infra/managed_keys.h"

#include <gtest/gtest.h>

namespace tovi::cli {
namespace {

TEST(S3EnvPrefix, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"my-bucket.assets", "S3_MY_BUCKET_ASSETS"},
      {"a-b", "S3_A_B"},
      {"a_b", "S3_A_B"},
      {"A.B", "S3_A_B"},
      {"  logs2 \t", "S3_LOGS2"},
      {"café", "S3_CAF_"},     // é is one character, one "_"
      {"\xc4\xb1x", "S3_IX"},  // dotless i upper-cases to I
      {"a\xff"
       "b",
       "S3_A_B"},  // a malformed byte is one "_"
      {"ß", "S3__"},
      {"", "S3_"},
  };
  for (const auto& [name, prefix] : cases) EXPECT_EQ(s3EnvPrefix(name), prefix) << name;
}

TEST(FormatEnvVars, ExportLinesSortedAndQuoted) {
  EXPECT_EQ(formatEnvVars({}).value(), "");
  EXPECT_EQ(formatEnvVars({{"B", "it's"}, {"A", ""}}).value(), "export A=''\nexport B='it'\\''s'\n");
  auto refused = formatEnvVars({{"OK", "1"}, {"HOME", "/x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 1);
  EXPECT_EQ(refused.error().msg, "broker 返回了系统保留的环境变量名 HOME，已拒绝使用");
}

TEST(IsRouteUnsupported, Table) {
  auto f = [](int status, std::string code, std::string msg) {
    failure x = fail(status == 404 ? 5 : 1, std::move(msg));
    x.status = status;
    x.apiCode = std::move(code);
    return x;
  };
  EXPECT_TRUE(isRouteUnsupported(f(405, "method", "不支持")));
  EXPECT_TRUE(isRouteUnsupported(f(404, "", "找不到")));
  EXPECT_TRUE(isRouteUnsupported(f(404, "not_found", "接口不存在")));
  EXPECT_FALSE(isRouteUnsupported(f(404, "not_found", "没有这个桶")));
  EXPECT_FALSE(isRouteUnsupported(f(403, "", "")));
  EXPECT_FALSE(isRouteUnsupported(plainError("接口不存在")));
  EXPECT_FALSE(isRouteUnsupported(fail(3, "连不上 broker")));
}

TEST(ManagedVariableSets, PrefixedAndPlain) {
  ManagedSESResponse ses;
  ses.Region = "r";
  ses.FromDomain = "from.example";
  ses.SMTPPort = 2587;
  ses.AWSAccessKeyID = "id";
  ses.AWSSecretAccessKey = "sk";
  const envMap prefixed = managedSESCredEnv(true, ses);
  EXPECT_EQ(prefixed.at("SES_FROM_DOMAIN"), "from.example");
  EXPECT_EQ(prefixed.at("SMTP_PORT"), "2587");
  EXPECT_EQ(prefixed.at("SES_ACCESS_KEY_ID"), "id");
  EXPECT_FALSE(prefixed.contains("AWS_REGION"));
  EXPECT_EQ(managedSESCredEnv(false, ses).at("AWS_SECRET_ACCESS_KEY"), "sk");

  ManagedS3Response s3;
  s3.Bucket = "bk";
  s3.Region = "eu";
  const envMap p = managedS3CredEnv("S3_X", s3);
  EXPECT_EQ(
      p,
      (envMap{
          {"S3_X_ACCESS_KEY_ID", ""}, {"S3_X_BUCKET", "bk"}, {"S3_X_REGION", "eu"}, {"S3_X_SECRET_ACCESS_KEY", ""}}));
}

}  // namespace
}  // namespace tovi::cli
