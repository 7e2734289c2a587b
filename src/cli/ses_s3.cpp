#include "cli/ses_s3.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/format.h"
#include "cli/infra_render.h"

namespace tovi::cli {
namespace {

// "2006-01-02 15:04" in UTC.
std::string minuteUTC(const ops::timestamp& t) {
  using namespace std::chrono;
  const auto day = floor<days>(t.utc);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<minutes>(t.utc - day)};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()));
  return buf;
}

// A count rounded to the nearest whole number, exact halves to the even one.
std::string whole(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// "tovi ..." with " --project P" for a remote caller (the remote rule).
std::string hint(std::string command, bool remoteCaller, const std::string& project) {
  if (remoteCaller && !project.empty()) command += " --project " + project;
  return command;
}

void line(std::string& b, std::string_view text) {
  b.append(text);
  b += '\n';
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) s += sep;
    s += items[i];
  }
  return s;
}

void noteLine(std::string& b, const std::string& note) {
  if (!note.empty()) line(b, note);
}

}  // namespace

void writeSESInfo(std::string& b, const ops::SESInfo& r, bool remoteCaller) {
  line(b, format("SES 域名：%s（账号 %s，区域 %s）", r.Domain, r.Account, r.Region));
  if (!r.MailFrom.empty()) {
    std::string s = format("MAIL FROM：%s", r.MailFrom);
    if (!r.MailFromStatus.empty()) s += "（" + r.MailFromStatus + "）";
    line(b, s);
  }
  std::string verified = format("验证状态：%s", r.Verified ? "已验证" : "未验证");
  if (!r.DKIMStatus.empty()) verified += "（DKIM：" + r.DKIMStatus + "）";
  line(b, verified);
  if (r.ProductionAccess) {
    line(b, format("发信模式：生产环境（24h 限额 %s，速率 %s/s，近 24h 已发 %s）", whole(r.Max24HourSend),
                   whole(r.MaxSendRate), whole(r.SentLast24Hours)));
  } else {
    line(b, format("发信模式：沙箱模式（24h 限额 %s）", whole(r.Max24HourSend)));
  }
  if (!r.ReviewStatus.empty()) {
    std::string s = "审核状态：" + r.ReviewStatus;
    if (!r.ReviewCaseID.empty()) s += "（Case ID：" + r.ReviewCaseID + "）";
    if (!r.MailType.empty()) s += "，类型 " + r.MailType;
    if (!r.WebsiteURL.empty()) s += "，网站 " + r.WebsiteURL;
    line(b, s);
  }
  line(b, format("SMTP：%s:%d（STARTTLS）", r.SMTPHost, r.SMTPPort));
  if (!r.AccessKeyHint.empty()) {
    std::string s = "发信凭证：…" + r.AccessKeyHint;
    if (r.RotatedAt) s += "（轮换于 " + minuteUTC(*r.RotatedAt) + " UTC）";
    line(b, s);
    line(b, format("注入凭证：运行 %s -- <命令>（或 tovi ses env / tovi ses creds）",
                   hint("tovi ses run", remoteCaller, r.Project)));
  }
  if (!r.DNS.empty()) {
    line(b, "DNS 记录：");
    for (const auto& rec : r.DNS) writeRecord(b, "  ", rec);
  }
  noteLine(b, r.Note);
}

void writeSESCreds(std::string& b, const ops::SESCredentials& r) {
  line(b, format("SES 域名：%s（区域 %s）", r.Domain, r.Region));
  line(b, format("SMTP_HOST=%s", r.SMTPHost));
  line(b, format("SMTP_PORT=%d", r.SMTPPort));
  line(b, format("SMTP_USER=%s", r.SMTPUser));
  line(b, format("SMTP_PASS=%s", r.SMTPPass));
  line(b, format("AWS_ACCESS_KEY_ID=%s", r.AWSAccessKeyID));
  line(b, format("AWS_SECRET_ACCESS_KEY=%s", r.AWSSecretAccessKey));
  line(b, format("AWS_REGION=%s", r.Region));
}

void writeSESEvents(std::string& b, const ops::SESEventsResult& r) {
  line(b, format("SES 配置集：%s（%s，账号 %s，区域 %s，Bounce 级抑制覆盖）", r.ConfigSet,
                 r.ConfigSetCreated ? "已创建" : "已复用", r.Account, r.Region));
  line(b, format("SNS 主题：%s（%s，%s）", r.TopicName, r.TopicCreated ? "已创建" : "已复用", r.TopicARN));
  line(b, format("事件类型：%s", joined(r.EventTypes, ", ")));
  line(b, format("HTTPS 订阅：%s（%s，RawMessageDelivery=false）", r.Endpoint,
                 r.SubscriptionReused ? "已复用" : "已创建"));
  if (!r.SubscriptionARN.empty()) line(b, format("订阅 ARN：%s", r.SubscriptionARN));
  noteLine(b, r.Note);
}

std::string s3SummaryLine(const ops::S3BucketInfo& r) {
  std::vector<std::string> parts{"桶 " + r.Bucket, "区域 " + r.Region, r.PublicRead ? "公网只读" : "私有加密"};
  if (r.Versioning) parts.emplace_back("版本控制开");
  if (!r.CORS.empty()) parts.push_back("CORS " + joined(r.CORS, ","));
  if (r.AbortIncompleteMultipartDays > 0)
    parts.push_back(format("未完成分片 %d 天中止", r.AbortIncompleteMultipartDays));
  for (const auto& rule : r.ExpireRules) parts.push_back(format("前缀 %s %d 天过期", rule.Prefix, rule.Days));
  if (!r.AccessKeyHint.empty()) parts.push_back("凭证 …" + r.AccessKeyHint);
  return format("S3 桶 %s：%s", r.Name, joined(parts, "，"));
}

void writeS3Bucket(std::string& b, const ops::S3BucketInfo& r, bool remoteCaller) {
  line(b, s3SummaryLine(r));
  if (!r.Account.empty()) line(b, format("AWS 账号：%s", r.Account));
  if (r.RotatedAt) line(b, format("凭证轮换：%s UTC", minuteUTC(*r.RotatedAt)));
  if (!r.AccessKeyHint.empty()) {
    line(b, format("注入凭证：运行 %s -- <命令>（或 tovi s3 env %s / tovi s3 creds %s）",
                   hint("tovi s3 run " + r.Name, remoteCaller, r.Project), r.Name, r.Name));
  }
  noteLine(b, r.Note);
}

void writeS3Buckets(std::string& b, const std::vector<ops::S3BucketInfo>& list) {
  if (list.empty()) line(b, "没有 S3 桶");
  for (const auto& r : list) line(b, s3SummaryLine(r));
}

void writeS3Creds(std::string& b, const ops::S3Credentials& r) {
  line(b, format("S3 桶：%s（%s，区域 %s）", r.Name, r.Bucket, r.Region));
  line(b, format("S3_BUCKET=%s", r.Bucket));
  line(b, format("S3_REGION=%s", r.Region));
  line(b, format("AWS_REGION=%s", r.Region));
  line(b, format("AWS_ACCESS_KEY_ID=%s", r.AWSAccessKeyID));
  line(b, format("AWS_SECRET_ACCESS_KEY=%s", r.AWSSecretAccessKey));
}

std::string rekognitionSummaryLine(const ops::RekognitionInfo& r) {
  std::vector<std::string> parts{"区域 " + r.Region, r.Exists ? format("人脸数 %d", r.FaceCount) : "线上未找到"};
  if (!r.AccessKeyHint.empty()) parts.push_back("凭证 …" + r.AccessKeyHint);
  return format("Rekognition 面孔库 %s：%s", r.Collection, joined(parts, "，"));
}

void writeRekognitionInfo(std::string& b, const ops::RekognitionInfo& r, bool remoteCaller) {
  line(b, rekognitionSummaryLine(r));
  if (!r.Account.empty()) line(b, format("AWS 账号：%s", r.Account));
  if (!r.CollectionARN.empty()) line(b, format("Collection ARN：%s", r.CollectionARN));
  if (r.RotatedAt) line(b, format("凭证轮换：%s UTC", minuteUTC(*r.RotatedAt)));
  if (r.Grace && !r.Grace->PreviousKeyHint.empty()) {
    std::string s = "宽限期旧密钥：…" + r.Grace->PreviousKeyHint;
    if (r.Grace->GraceUntil) s += "（保留至 " + minuteUTC(*r.Grace->GraceUntil) + " UTC）";
    line(b, s);
  }
  if (!r.AccessKeyHint.empty()) {
    line(b, format("注入凭证：运行 %s -- <命令>（或 tovi rekognition env / tovi rekognition creds）",
                   hint("tovi rekognition run --collection " + r.Collection, remoteCaller, r.Project)));
  }
  noteLine(b, r.Note);
}

void writeRekognitionList(std::string& b, const std::vector<ops::RekognitionInfo>& list) {
  if (list.empty()) line(b, "没有 Rekognition 面孔库配置");
  for (const auto& r : list) line(b, rekognitionSummaryLine(r));
}

void writeRekognitionCreds(std::string& b, const ops::RekognitionCredentials& r) {
  line(b, format("Rekognition 面孔库：%s（区域 %s）", r.Collection, r.Region));
  line(b, format("REKOGNITION_ACCESS_KEY_ID=%s", r.AWSAccessKeyID));
  line(b, format("REKOGNITION_SECRET_ACCESS_KEY=%s", r.AWSSecretAccessKey));
  line(b, format("REKOGNITION_REGION=%s", r.Region));
  line(b, format("REKOGNITION_COLLECTION=%s", r.Collection));
}

}  // namespace tovi::cli
