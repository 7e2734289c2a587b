/*
 * Formats SES, S3 and Rekognition results as text: detailed status views, one-line summaries and
 * NAME=value credential blocks. The S3 and Rekognition summary functions serve both the lists and
 * the first line of the detailed views. The info writers show only a key hint and suggest a
 * command that injects the keys, while the creds writers print the keys in full. An empty key hint
 * removes both the credential text and that suggestion.
 */
#include "cli/infra/ses_s3.h"

#include <cmath>
#include <cstdio>

#include "base/format.h"
#include "cli/frame/view_text.h"
#include "cli/infra/infra_render.h"

namespace tovi::cli {
namespace {

// A count rounded to the nearest whole number, exact halves to the even one.
std::string whole(double v) {
  // Handled by hand because the C library may spell these values in more than one way, such as
  // "inf" or "infinity".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // The largest finite double has 309 digits before the point; with a sign and the terminator that
  // is 311 bytes, so the text fits.
  char buf[400];
  // In the default rounding mode 14.6 gives "15", 0.5 gives "0", 1.5 gives "2" and 2.5 also gives
  // "2".
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// "tovi ..." with " --project P" for a remote caller (the remote rule).
std::string hint(std::string command, bool remoteCaller, const std::string& project) {
  // The option goes at the end of the command passed in, so callers add " -- <命令>" after the call.
  // The result is "tovi ses run --project shop -- <命令>"; after the "--" the option would belong to
  // the command being run.
  if (remoteCaller && !project.empty()) command += " --project " + project;
  return command;
}

}  // namespace

void writeSESInfo(std::string& b, const ops::SESInfo& r, bool remoteCaller) {
  addLine(b, format("SES 域名：%s（账号 %s，区域 %s）", r.Domain, r.Account, r.Region));
  if (!r.MailFrom.empty()) {
    std::string s = format("MAIL FROM：%s", r.MailFrom);
    // The MAIL FROM status is shown only next to a MAIL FROM domain, never alone.
    if (!r.MailFromStatus.empty()) s += "（" + r.MailFromStatus + "）";
    addLine(b, s);
  }
  std::string verified = format("验证状态：%s", r.Verified ? "已验证" : "未验证");
  if (!r.DKIMStatus.empty()) verified += "（DKIM：" + r.DKIMStatus + "）";
  addLine(b, verified);
  // The send rate and the last day's count are printed for production access only; sandbox mode
  // shows just the 24-hour limit.
  if (r.ProductionAccess) {
    addLine(b, format("发信模式：生产环境（24h 限额 %s，速率 %s/s，近 24h 已发 %s）", whole(r.Max24HourSend),
                      whole(r.MaxSendRate), whole(r.SentLast24Hours)));
  } else {
    addLine(b, format("发信模式：沙箱模式（24h 限额 %s）", whole(r.Max24HourSend)));
  }
  // The case id, mail type and website depend on a review status: without one they are not shown
  // even when set.
  if (!r.ReviewStatus.empty()) {
    std::string s = "审核状态：" + r.ReviewStatus;
    if (!r.ReviewCaseID.empty()) s += "（Case ID：" + r.ReviewCaseID + "）";
    if (!r.MailType.empty()) s += "，类型 " + r.MailType;
    if (!r.WebsiteURL.empty()) s += "，网站 " + r.WebsiteURL;
    addLine(b, s);
  }
  addLine(b, format("SMTP：%s:%d（STARTTLS）", r.SMTPHost, r.SMTPPort));
  if (!r.AccessKeyHint.empty()) {
    std::string s = "发信凭证：…" + r.AccessKeyHint;
    // The rotation time is optional, so it is tested before it is dereferenced.
    if (r.RotatedAt) s += "（轮换于 " + minuteUTCText(*r.RotatedAt) + " UTC）";
    addLine(b, s);
    addLine(b, format("注入凭证：运行 %s -- <命令>（或 tovi ses env / tovi ses creds）",
                      hint("tovi ses run", remoteCaller, r.Project)));
  }
  if (!r.DNS.empty()) {
    addLine(b, "DNS 记录：");
    for (const auto& rec : r.DNS) writeRecord(b, "  ", rec);
  }
  addNote(b, r.Note);
}

// The names match the plain set of managedSESCredEnv, except that SES_FROM_DOMAIN is not printed;
// a renamed variable has to change in both places. The first line is a heading, so the output as a
// whole is not a list of assignments.
void writeSESCreds(std::string& b, const ops::SESCredentials& r) {
  addLine(b, format("SES 域名：%s（区域 %s）", r.Domain, r.Region));
  addLine(b, format("SMTP_HOST=%s", r.SMTPHost));
  addLine(b, format("SMTP_PORT=%d", r.SMTPPort));
  addLine(b, format("SMTP_USER=%s", r.SMTPUser));
  addLine(b, format("SMTP_PASS=%s", r.SMTPPass));
  addLine(b, format("AWS_ACCESS_KEY_ID=%s", r.AWSAccessKeyID));
  addLine(b, format("AWS_SECRET_ACCESS_KEY=%s", r.AWSSecretAccessKey));
  addLine(b, format("AWS_REGION=%s", r.Region));
}

void writeSESEvents(std::string& b, const ops::SESEventsResult& r) {
  addLine(b, format("SES 配置集：%s（%s，账号 %s，区域 %s，Bounce 级抑制覆盖）", r.ConfigSet,
                    r.ConfigSetCreated ? "已创建" : "已复用", r.Account, r.Region));
  addLine(b, format("SNS 主题：%s（%s，%s）", r.TopicName, r.TopicCreated ? "已创建" : "已复用", r.TopicARN));
  addLine(b, format("事件类型：%s", joinTexts(r.EventTypes, ", ")));
  // This flag has the opposite sense to the two above: true means reused here, while
  // ConfigSetCreated and TopicCreated are true for new.
  addLine(b, format("HTTPS 订阅：%s（%s，RawMessageDelivery=false）", r.Endpoint,
                    r.SubscriptionReused ? "已复用" : "已创建"));
  if (!r.SubscriptionARN.empty()) addLine(b, format("订阅 ARN：%s", r.SubscriptionARN));
  addNote(b, r.Note);
}

// Name leads the line and Bucket is the first part, since the two can differ. Name logs, bucket
// shop-logs, region us-east-1, private and versioned gives "S3 桶 logs：桶 shop-logs，区域
// us-east-1，私有加密，版本控制开".
std::string s3SummaryLine(const ops::S3BucketInfo& r) {
  std::vector<std::string> parts{"桶 " + r.Bucket, "区域 " + r.Region, r.PublicRead ? "公网只读" : "私有加密"};
  if (r.Versioning) parts.emplace_back("版本控制开");
  if (!r.CORS.empty()) parts.push_back("CORS " + joinTexts(r.CORS, ","));
  // Zero or less means there is no such rule to show.
  if (r.AbortIncompleteMultipartDays > 0)
    parts.push_back(format("未完成分片 %d 天中止", r.AbortIncompleteMultipartDays));
  for (const auto& rule : r.ExpireRules) parts.push_back(format("前缀 %s %d 天过期", rule.Prefix, rule.Days));
  if (!r.AccessKeyHint.empty()) parts.push_back("凭证 …" + r.AccessKeyHint);
  return format("S3 桶 %s：%s", r.Name, joinTexts(parts, "，"));
}

void writeS3Bucket(std::string& b, const ops::S3BucketInfo& r, bool remoteCaller) {
  addLine(b, s3SummaryLine(r));
  if (!r.Account.empty()) addLine(b, format("AWS 账号：%s", r.Account));
  if (r.RotatedAt) addLine(b, format("凭证轮换：%s UTC", minuteUTCText(*r.RotatedAt)));
  if (!r.AccessKeyHint.empty()) {
    // The suggested commands take r.Name, not the bucket's name in r.Bucket.
    addLine(b, format("注入凭证：运行 %s -- <命令>（或 tovi s3 env %s / tovi s3 creds %s）",
                      hint("tovi s3 run " + r.Name, remoteCaller, r.Project), r.Name, r.Name));
  }
  addNote(b, r.Note);
}

void writeS3Buckets(std::string& b, const std::vector<ops::S3BucketInfo>& list) {
  // Needs no return, because the loop below does nothing for an empty list.
  if (list.empty()) addLine(b, "没有 S3 桶");
  for (const auto& r : list) addLine(b, s3SummaryLine(r));
}

// Prints the same five names as the plain managedS3CredEnv, so the two have to be changed
// together.
void writeS3Creds(std::string& b, const ops::S3Credentials& r) {
  addLine(b, format("S3 桶：%s（%s，区域 %s）", r.Name, r.Bucket, r.Region));
  addLine(b, format("S3_BUCKET=%s", r.Bucket));
  addLine(b, format("S3_REGION=%s", r.Region));
  addLine(b, format("AWS_REGION=%s", r.Region));
  addLine(b, format("AWS_ACCESS_KEY_ID=%s", r.AWSAccessKeyID));
  addLine(b, format("AWS_SECRET_ACCESS_KEY=%s", r.AWSSecretAccessKey));
}

std::string rekognitionSummaryLine(const ops::RekognitionInfo& r) {
  // FaceCount is used only when the collection exists; otherwise the line says it was not found,
  // and does not show a count of 0.
  std::vector<std::string> parts{"区域 " + r.Region, r.Exists ? format("人脸数 %d", r.FaceCount) : "线上未找到"};
  if (!r.AccessKeyHint.empty()) parts.push_back("凭证 …" + r.AccessKeyHint);
  return format("Rekognition 面孔库 %s：%s", r.Collection, joinTexts(parts, "，"));
}

void writeRekognitionInfo(std::string& b, const ops::RekognitionInfo& r, bool remoteCaller) {
  addLine(b, rekognitionSummaryLine(r));
  if (!r.Account.empty()) addLine(b, format("AWS 账号：%s", r.Account));
  if (!r.CollectionARN.empty()) addLine(b, format("Collection ARN：%s", r.CollectionARN));
  if (r.RotatedAt) addLine(b, format("凭证轮换：%s UTC", minuteUTCText(*r.RotatedAt)));
  // The previous key is shown only when the grace record has a hint for it. The end time is
  // optional and is added only when present.
  if (r.Grace && !r.Grace->PreviousKeyHint.empty()) {
    std::string s = "宽限期旧密钥：…" + r.Grace->PreviousKeyHint;
    if (r.Grace->GraceUntil) s += "（保留至 " + minuteUTCText(*r.Grace->GraceUntil) + " UTC）";
    addLine(b, s);
  }
  if (!r.AccessKeyHint.empty()) {
    // The collection is part of the command before hint adds the project: "tovi rekognition run
    // --collection faces --project shop -- <命令>" for a remote caller.
    addLine(b, format("注入凭证：运行 %s -- <命令>（或 tovi rekognition env / tovi rekognition creds）",
                      hint("tovi rekognition run --collection " + r.Collection, remoteCaller, r.Project)));
  }
  addNote(b, r.Note);
}

void writeRekognitionList(std::string& b, const std::vector<ops::RekognitionInfo>& list) {
  if (list.empty()) addLine(b, "没有 Rekognition 面孔库配置");
  for (const auto& r : list) addLine(b, rekognitionSummaryLine(r));
}

// The four names are those managedRekognitionCredEnv sets, and both places must stay the same.
void writeRekognitionCreds(std::string& b, const ops::RekognitionCredentials& r) {
  addLine(b, format("Rekognition 面孔库：%s（区域 %s）", r.Collection, r.Region));
  addLine(b, format("REKOGNITION_ACCESS_KEY_ID=%s", r.AWSAccessKeyID));
  addLine(b, format("REKOGNITION_SECRET_ACCESS_KEY=%s", r.AWSSecretAccessKey));
  addLine(b, format("REKOGNITION_REGION=%s", r.Region));
  addLine(b, format("REKOGNITION_COLLECTION=%s", r.Collection));
}

}  // namespace tovi::cli
