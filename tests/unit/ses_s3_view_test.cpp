/*
 * Checks the text that the SES, S3 and Rekognition views print for an operation's result. Most
 * tests decode a JSON record with decode, pass it to a writer that appends to a string, and
 * compare the whole text, so wording, line order and omitted lines are all fixed. The boolean
 * passed to several writers marks a remote caller and adds --project to the suggested commands.
 * The last test enters through formatResult instead, which picks the writer by operation name and
 * decodes the JSON itself.
 */
#include <gtest/gtest.h>

#include "cli/infra/infra_render.h"
#include "cli/infra/ses_s3.h"

namespace tovi::cli {
namespace {

template <class R>
R decode(std::string_view json) {
  // A failed decode is recorded with EXPECT, which cannot stop the calling test, so value_or
  // supplies an empty record. The test then goes on to a failed comparison and does not read a
  // missing value.
  auto r = apiwire::decodeRecord<R>(json);
  EXPECT_TRUE(r) << r.error();
  return r.value_or(R{});
}

// Limits and counts print without decimals, and halves go to the even neighbour: 50000.5 gives
// 50000, 14.5 gives 14 and 1.5 gives 2. The rotation time is converted to UTC and loses its
// seconds, so 22:05:59 at +08:00 prints as 14:05. A TTL of 1 prints as automatic. The grace key is
// not printed, as the record gives no end time for it.
TEST(SESView, FullRecordForARemoteCaller) {
  auto info = decode<ops::SESInfo>(R"({
    "project":"demo","domain":"mail.example.com","account":"prod","region":"us-east-1",
    "mail_from":"bounce.mail.example.com","mail_from_status":"Success","smtp_host":"smtp.x","smtp_port":587,
    "verified":true,"dkim_status":"SUCCESS","production_access":true,"review_status":"GRANTED",
    "review_case_id":"c-1","mail_type":"TRANSACTIONAL","website_url":"https://example.com",
    "max_24_hour_send":50000.5,"max_send_rate":14.5,"sent_last_24_hours":1.5,"access_key_hint":"WXYZ",
    "rotated_at":"2026-03-07T22:05:59+08:00","grace":{"previous_key_hint":"OLD1"},
    "dns":[{"id":7,"host":"mail.example.com","type":"TXT","content":"v=spf1","ttl":1}],"note":"好了"})");
  std::string b;
  writeSESInfo(b, info, true);
  EXPECT_EQ(b,
            "SES 域名：mail.example.com（账号 prod，区域 us-east-1）\n"
            "MAIL FROM：bounce.mail.example.com（Success）\n"
            "验证状态：已验证（DKIM：SUCCESS）\n"
            "发信模式：生产环境（24h 限额 50000，速率 14/s，近 24h 已发 2）\n"
            "审核状态：GRANTED（Case ID：c-1），类型 TRANSACTIONAL，网站 https://example.com\n"
            "SMTP：smtp.x:587（STARTTLS）\n"
            "发信凭证：…WXYZ（轮换于 2026-03-07 14:05 UTC）\n"
            "注入凭证：运行 tovi ses run --project demo -- <命令>（或 tovi ses env / tovi ses creds）\n"
            "DNS 记录：\n"
            "  DNS 记录 TXT mail.example.com → \"v=spf1\"（ID 7，TTL 自动）\n"
            "好了\n");
}

// Without a key hint the credential line and the command hint are both left out, even though
// rotated_at is present. Absent flags read as not verified and sandbox, and the lines for MAIL
// FROM and DNS disappear when their fields are empty.
TEST(SESView, SandboxWithoutKeyHint) {
  auto info = decode<ops::SESInfo>(
      R"({"domain":"d","account":"a","region":"r","smtp_host":"h","smtp_port":25,"max_24_hour_send":200.5,)"
      R"("rotated_at":"2026-01-01T00:00:00Z"})");
  std::string b;
  writeSESInfo(b, info, false);
  EXPECT_EQ(
      b,
      "SES 域名：d（账号 a，区域 r）\n验证状态：未验证\n发信模式：沙箱模式（24h 限额 200）\nSMTP：h:25（STARTTLS）\n");
}

// An empty event list still prints its label with nothing after it. The topic has no created flag
// in the record, so it is shown as reused, while the configuration set is shown as created.
TEST(SESView, Events) {
  auto ev = decode<ops::SESEventsResult>(
      R"({"account":"a","region":"r","config_set":"cs","config_set_created":true,"topic_name":"t","topic_arn":"arn:t",)"
      R"("endpoint":"https://hook","event_types":[],"subscription_reused":true})");
  std::string b;
  writeSESEvents(b, ev);
  EXPECT_EQ(b,
            "SES 配置集：cs（已创建，账号 a，区域 r，Bounce 级抑制覆盖）\nSNS 主题：t（已复用，arn:t）\n事件类型：\n"
            "HTTPS 订阅：https://hook（已复用，RawMessageDelivery=false）\n");
}

TEST(S3View, BucketAndList) {
  auto info = decode<ops::S3BucketInfo>(
      R"({"project":"demo","name":"assets","bucket":"demo-assets","account":"prod","region":"eu-west-1",)"
      R"("public_read":true,"versioning":true,"cors":["https://a","https://b"],"abort_incomplete_multipart_days":7,)"
      R"("expire_rules":[{"prefix":"tmp/","days":1},{"prefix":"logs/","days":30}],"access_key_hint":"ABCD",)"
      R"("rotated_at":"2026-02-01T08:30:00Z","grace":{"previous_key_hint":"OLD"},"note":"n"})");
  // The full bucket text begins with this same line, so the summary is compared once alone and
  // once as a prefix. Each optional setting adds its own part, and the expiry rules keep the order
  // of the record.
  const std::string summary =
      "S3 桶 assets：桶 demo-assets，区域 eu-west-1，公网只读，版本控制开，CORS https://a,https://b，"
      "未完成分片 7 天中止，前缀 tmp/ 1 天过期，前缀 logs/ 30 天过期，凭证 …ABCD";
  EXPECT_EQ(s3SummaryLine(info), summary);
  std::string b;
  writeS3Bucket(b, info, true);
  EXPECT_EQ(b, summary +
                   "\nAWS 账号：prod\n凭证轮换：2026-02-01 08:30 UTC\n"
                   "注入凭证：运行 tovi s3 run assets --project demo -- <命令>（或 tovi s3 env assets / tovi s3 creds "
                   "assets）\nn\n");
  std::string local;
  // The same record for a local caller: only the command hint is checked, which must go straight
  // from the name to "--" with no --project between.
  writeS3Bucket(local, info, false);
  EXPECT_NE(local.find("运行 tovi s3 run assets -- <命令>"), std::string::npos);

  // An empty list prints a sentence, so the user does not get blank output. A bucket with no
  // optional fields shows the private, encrypted wording where a public one shows read-only
  // access.
  std::string none, one;
  writeS3Buckets(none, {});
  EXPECT_EQ(none, "没有 S3 桶\n");
  ops::S3BucketInfo plain;
  plain.Name = "x";
  plain.Bucket = "bx";
  plain.Region = "r";
  writeS3Buckets(one, {plain});
  EXPECT_EQ(one, "S3 桶 x：桶 bx，区域 r，私有加密\n");
}

// While exists is false the line says the collection was not found, and the face count of 12 is
// withheld although the record carries it. The old key is listed here because grace_until is
// present.
TEST(RekognitionView, GraceAndMissingCollection) {
  auto info = decode<ops::RekognitionInfo>(
      R"({"project":"demo","collection":"faces","collection_arn":"arn:c","account":"a","region":"r","exists":false,)"
      R"("face_count":12,"access_key_hint":"KEY1","grace":{"previous_key_hint":"OLD9",)"
      R"("grace_until":"2026-05-01T12:00:00Z"}})");
  std::string b;
  writeRekognitionInfo(b, info, false);
  EXPECT_EQ(b,
            "Rekognition 面孔库 faces：区域 r，线上未找到，凭证 …KEY1\nAWS 账号：a\nCollection ARN：arn:c\n"
            "宽限期旧密钥：…OLD9（保留至 2026-05-01 12:00 UTC）\n"
            "注入凭证：运行 tovi rekognition run --collection faces -- <命令>（或 tovi rekognition env / tovi "
            "rekognition creds）\n");
  // Only the flag changes; the count then takes the place of the not-found text.
  info.Exists = true;
  EXPECT_EQ(rekognitionSummaryLine(info), "Rekognition 面孔库 faces：区域 r，人脸数 12，凭证 …KEY1");
  std::string none;
  writeRekognitionList(none, {});
  EXPECT_EQ(none, "没有 Rekognition 面孔库配置\n");
}

TEST(KeyViews, ValuesArePrintedUnchanged) {
  // Filled by position: project, name, bucket, region, key id and secret. The project is not
  // printed. The spaces and quotes in the last two come out as they are, with no shell quoting
  // added, so a copied value equals the stored one.
  ops::S3Credentials c{"p", "n", "b", "r", "AK ID", "s'k \"q\""};
  std::string b;
  writeS3Creds(b, c);
  EXPECT_EQ(b,
            "S3 桶：n（b，区域 r）\nS3_BUCKET=b\nS3_REGION=r\nAWS_REGION=r\nAWS_ACCESS_KEY_ID=AK ID\n"
            "AWS_SECRET_ACCESS_KEY=s'k \"q\"\n");
}

// The operations reach these writers through the result dispatch.
TEST(KeyViews, ReachedByOperationName) {
  EXPECT_EQ(formatResult("s3.list", "[]", false).value(), "没有 S3 桶\n");
  // A null list is handled like an empty one.
  EXPECT_EQ(formatResult("rekognition.list", "null", false).value(), "没有 Rekognition 面孔库配置\n");
  EXPECT_EQ(formatResult("s3.revoke_old",
                         R"({"name":"n","bucket":"b","region":"r","project":"p","access_key_hint":"K"})", true)
                .value(),
            "S3 桶 n：桶 b，区域 r，私有加密，凭证 …K\n"
            "注入凭证：运行 tovi s3 run n --project p -- <命令>（或 tovi s3 env n / tovi s3 creds n）\n");
  // The port is sent as a string where a number is expected, so formatResult must return an error
  // and not print partial credentials.
  EXPECT_TRUE(formatResult("ses.creds", R"({"domain":"d","region":"r","smtp_port":"25"})", false).error().size() > 0);
}

}  // namespace
}  // namespace tovi::cli
