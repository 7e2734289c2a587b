/*
 * Turns the JSON answers about SES, S3 and Rekognition into records, and turns the three
 * credentials records back into JSON. A status record is read by handing readObject a list that
 * pairs wire names with the record's fields. A key set takes another path: a generic lambda visits
 * its members, readKeySet builds the field list from that visit, and toJSON gives the same lambda
 * to apiwire::writeMembers. A name changed in one of these lambdas therefore changes for reading
 * and writing at once. The functions share no state beyond the constant lambdas, so calls may come
 * in any order.
 */
#include "ops/ses_s3.h"

#include <string_view>
#include <vector>

#include "apiwire/members.h"

namespace tovi::ops {

// Matches the type of the optional Grace field, which the SES, bucket and Rekognition results
// below list under "grace".
decoded readValue(const jsonValue& v, ManagedKeyGrace& r) {
  return readObject(v, "ManagedKeyGrace", {{"previous_key_hint", r.PreviousKeyHint}, {"grace_until", r.GraceUntil}});
}

decoded readValue(const jsonValue& v, SESInfo& r) {
  // Port and sending figures differ in type: SMTPPort is an int, while the two limits and the sent
  // count are doubles, so a rate such as 1.5 fits the record without being cut to 1.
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

decoded readValue(const jsonValue& v, SESEventsResult& r) {
  // A wire name and its field are tied together just by sharing a pair of braces. Many of these
  // fields are strings, so exchanging r.TopicARN and r.SubscriptionARN would still compile and put
  // each value in the wrong place.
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
  // Describes one element of the expire_rules list in S3BucketInfo.
  return readObject(v, "S3ExpireRule", {{"prefix", r.Prefix}, {"days", r.Days}});
}

decoded readValue(const jsonValue& v, S3BucketInfo& r) {
  // Two members are lists: cors holds plain strings, while expire_rules holds S3ExpireRule records
  // and so depends on the overload above for its elements.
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

decoded readValue(const jsonValue& v, RekognitionInfo& r) {
  // FaceCount is a 64-bit field, so a count above 2147483647 still fits.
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

namespace {

// The members of each key set under the broker's names, in record order:
// read from a creds result or a managed-key answer, written for --json.
constexpr auto kSESKeys = [](auto& r, auto&& each) {
  // The record parameter is auto&, so one lambda serves a mutable record when reading and a const
  // one when writing. It also accepts ManagedSESResponse, which inherits these fields.
  each("project", r.Project);
  each("domain", r.Domain);
  each("region", r.Region);
  each("from_domain", r.FromDomain);
  each("smtp_host", r.SMTPHost);
  // The one int among strings: whatever is passed as each must accept both types.
  each("smtp_port", r.SMTPPort);
  each("smtp_user", r.SMTPUser);
  each("smtp_pass", r.SMTPPass);
  each("aws_access_key_id", r.AWSAccessKeyID);
  each("aws_secret_access_key", r.AWSSecretAccessKey);
};

// The order of the calls is the order in which the visitor receives the members.
constexpr auto kS3Keys = [](auto& r, auto&& each) {
  each("project", r.Project);
  each("name", r.Name);
  each("bucket", r.Bucket);
  each("region", r.Region);
  each("aws_access_key_id", r.AWSAccessKeyID);
  each("aws_secret_access_key", r.AWSSecretAccessKey);
};

constexpr auto kRekognitionKeys = [](auto& r, auto&& each) {
  each("project", r.Project);
  each("collection", r.Collection);
  each("region", r.Region);
  each("aws_access_key_id", r.AWSAccessKeyID);
  each("aws_secret_access_key", r.AWSSecretAccessKey);
};

// A key set; a managed-key answer also carries its rotation times.
template <class Record, class Keys>
decoded readKeySet(const jsonValue& v, std::string_view name, Record& r, Keys keys) {
  // Built anew for each call, because the fields belong to this particular record.
  std::vector<apiwire::field> fields = apiwire::memberFields(r, keys);
  // Decided by the record's type at compile time, not by the answer's content. S3Credentials has
  // no GraceUntil, so its list stays at six fields; ManagedS3Response has it and gets eight. A
  // plain if would not compile for the first.
  if constexpr (requires { r.GraceUntil; }) {
    fields.emplace_back("rotated_at", r.RotatedAt);
    fields.emplace_back("grace_until", r.GraceUntil);
  }
  return readObject(v, name, fields);
}

}  // namespace

decoded readValue(const jsonValue& v, SESCredentials& r) { return readKeySet(v, "SESCredentials", r, kSESKeys); }
decoded readValue(const jsonValue& v, S3Credentials& r) { return readKeySet(v, "S3Credentials", r, kS3Keys); }
decoded readValue(const jsonValue& v, RekognitionCredentials& r) {
  return readKeySet(v, "RekognitionCredentials", r, kRekognitionKeys);
}
// The managed records need overloads of their own. Each derives from a credentials record, so
// without this one a ManagedS3Response would bind to the S3Credentials overload and be read
// without its rotation times.
decoded readValue(const jsonValue& v, ManagedS3Response& r) { return readKeySet(v, "ManagedS3Response", r, kS3Keys); }
decoded readValue(const jsonValue& v, ManagedSESResponse& r) {
  return readKeySet(v, "ManagedSESResponse", r, kSESKeys);
}
decoded readValue(const jsonValue& v, ManagedRekognitionResponse& r) {
  return readKeySet(v, "ManagedRekognitionResponse", r, kRekognitionKeys);
}

// The secret members are among those handed to the writer, so the JSON needs the same care as the
// record. A managed record passed here converts to its base, and the rotation times are left out.
json toJSON(const SESCredentials& r) { return apiwire::writeMembers(r, kSESKeys); }
json toJSON(const S3Credentials& r) { return apiwire::writeMembers(r, kS3Keys); }
json toJSON(const RekognitionCredentials& r) { return apiwire::writeMembers(r, kRekognitionKeys); }

}  // namespace tovi::ops
