#include "ops/ses_s3.h"

namespace tovi::ops {

decoded readValue(const jsonValue& v, ManagedKeyGrace& r) {
  return readObject(v, "ManagedKeyGrace", {{"previous_key_hint", r.PreviousKeyHint}, {"grace_until", r.GraceUntil}});
}

decoded readValue(const jsonValue& v, SESInfo& r) {
  return readObject(v, "SESInfo",
                    {{"project", r.Project},
                     {"domain", r.Domain},
                     {"account", r.Account},
                     {"region", r.Region},
                     {"mail_from", r.MailFrom},
                     {"smtp_host", r.SMTPHost},
                     {"smtp_port", r.SMTPPort},
                     {"verified", r.Verified},
                     {"dkim_status", r.DKIMStatus},
                     {"mail_from_status", r.MailFromStatus},
                     {"production_access", r.ProductionAccess},
                     {"review_status", r.ReviewStatus},
                     {"review_case_id", r.ReviewCaseID},
                     {"mail_type", r.MailType},
                     {"website_url", r.WebsiteURL},
                     {"max_24_hour_send", r.Max24HourSend},
                     {"max_send_rate", r.MaxSendRate},
                     {"sent_last_24_hours", r.SentLast24Hours},
                     {"access_key_hint", r.AccessKeyHint},
                     {"rotated_at", r.RotatedAt},
                     {"grace", r.Grace},
                     {"dns", r.DNS},
                     {"note", r.Note}});
}

decoded readValue(const jsonValue& v, SESCredentials& r) {
  return readObject(v, "SESCredentials",
                    {{"project", r.Project},
                     {"domain", r.Domain},
                     {"region", r.Region},
                     {"from_domain", r.FromDomain},
                     {"smtp_host", r.SMTPHost},
                     {"smtp_port", r.SMTPPort},
                     {"smtp_user", r.SMTPUser},
                     {"smtp_pass", r.SMTPPass},
                     {"aws_access_key_id", r.AWSAccessKeyID},
                     {"aws_secret_access_key", r.AWSSecretAccessKey}});
}

decoded readValue(const jsonValue& v, SESEventsResult& r) {
  return readObject(v, "SESEventsResult",
                    {{"project", r.Project},
                     {"account", r.Account},
                     {"region", r.Region},
                     {"config_set", r.ConfigSet},
                     {"config_set_created", r.ConfigSetCreated},
                     {"topic_name", r.TopicName},
                     {"topic_arn", r.TopicARN},
                     {"topic_created", r.TopicCreated},
                     {"subscription_arn", r.SubscriptionARN},
                     {"subscription_reused", r.SubscriptionReused},
                     {"endpoint", r.Endpoint},
                     {"event_types", r.EventTypes},
                     {"note", r.Note}});
}

decoded readValue(const jsonValue& v, S3ExpireRule& r) {
  return readObject(v, "S3ExpireRule", {{"prefix", r.Prefix}, {"days", r.Days}});
}

decoded readValue(const jsonValue& v, S3BucketInfo& r) {
  return readObject(v, "S3BucketInfo",
                    {{"project", r.Project},
                     {"name", r.Name},
                     {"bucket", r.Bucket},
                     {"account", r.Account},
                     {"region", r.Region},
                     {"public_read", r.PublicRead},
                     {"versioning", r.Versioning},
                     {"cors", r.CORS},
                     {"abort_incomplete_multipart_days", r.AbortIncompleteMultipartDays},
                     {"expire_rules", r.ExpireRules},
                     {"access_key_hint", r.AccessKeyHint},
                     {"rotated_at", r.RotatedAt},
                     {"grace", r.Grace},
                     {"note", r.Note}});
}

decoded readValue(const jsonValue& v, S3Credentials& r) {
  return readObject(v, "S3Credentials",
                    {{"project", r.Project},
                     {"name", r.Name},
                     {"bucket", r.Bucket},
                     {"region", r.Region},
                     {"aws_access_key_id", r.AWSAccessKeyID},
                     {"aws_secret_access_key", r.AWSSecretAccessKey}});
}

decoded readValue(const jsonValue& v, RekognitionInfo& r) {
  return readObject(v, "RekognitionInfo",
                    {{"project", r.Project},
                     {"collection", r.Collection},
                     {"collection_arn", r.CollectionARN},
                     {"account", r.Account},
                     {"region", r.Region},
                     {"exists", r.Exists},
                     {"face_count", r.FaceCount},
                     {"access_key_hint", r.AccessKeyHint},
                     {"rotated_at", r.RotatedAt},
                     {"grace", r.Grace},
                     {"note", r.Note}});
}

decoded readValue(const jsonValue& v, RekognitionCredentials& r) {
  return readObject(v, "RekognitionCredentials",
                    {{"project", r.Project},
                     {"collection", r.Collection},
                     {"region", r.Region},
                     {"aws_access_key_id", r.AWSAccessKeyID},
                     {"aws_secret_access_key", r.AWSSecretAccessKey}});
}

decoded readValue(const jsonValue& v, ManagedS3Response& r) {
  return readObject(v, "ManagedS3Response",
                    {{"project", r.Project},
                     {"name", r.Name},
                     {"bucket", r.Bucket},
                     {"region", r.Region},
                     {"aws_access_key_id", r.AWSAccessKeyID},
                     {"aws_secret_access_key", r.AWSSecretAccessKey},
                     {"rotated_at", r.RotatedAt},
                     {"grace_until", r.GraceUntil}});
}

decoded readValue(const jsonValue& v, ManagedSESResponse& r) {
  return readObject(v, "ManagedSESResponse",
                    {{"project", r.Project},
                     {"domain", r.Domain},
                     {"region", r.Region},
                     {"from_domain", r.FromDomain},
                     {"smtp_host", r.SMTPHost},
                     {"smtp_port", r.SMTPPort},
                     {"smtp_user", r.SMTPUser},
                     {"smtp_pass", r.SMTPPass},
                     {"aws_access_key_id", r.AWSAccessKeyID},
                     {"aws_secret_access_key", r.AWSSecretAccessKey},
                     {"rotated_at", r.RotatedAt},
                     {"grace_until", r.GraceUntil}});
}

decoded readValue(const jsonValue& v, ManagedRekognitionResponse& r) {
  return readObject(v, "ManagedRekognitionResponse",
                    {{"project", r.Project},
                     {"collection", r.Collection},
                     {"region", r.Region},
                     {"aws_access_key_id", r.AWSAccessKeyID},
                     {"aws_secret_access_key", r.AWSSecretAccessKey},
                     {"rotated_at", r.RotatedAt},
                     {"grace_until", r.GraceUntil}});
}

json toJSON(const SESCredentials& r) {
  json j = json::object();
  j["project"] = r.Project;
  j["domain"] = r.Domain;
  j["region"] = r.Region;
  j["from_domain"] = r.FromDomain;
  j["smtp_host"] = r.SMTPHost;
  j["smtp_port"] = r.SMTPPort;
  j["smtp_user"] = r.SMTPUser;
  j["smtp_pass"] = r.SMTPPass;
  j["aws_access_key_id"] = r.AWSAccessKeyID;
  j["aws_secret_access_key"] = r.AWSSecretAccessKey;
  return j;
}

json toJSON(const S3Credentials& r) {
  json j = json::object();
  j["project"] = r.Project;
  j["name"] = r.Name;
  j["bucket"] = r.Bucket;
  j["region"] = r.Region;
  j["aws_access_key_id"] = r.AWSAccessKeyID;
  j["aws_secret_access_key"] = r.AWSSecretAccessKey;
  return j;
}

json toJSON(const RekognitionCredentials& r) {
  json j = json::object();
  j["project"] = r.Project;
  j["collection"] = r.Collection;
  j["region"] = r.Region;
  j["aws_access_key_id"] = r.AWSAccessKeyID;
  j["aws_secret_access_key"] = r.AWSSecretAccessKey;
  return j;
}

}  // namespace tovi::ops
