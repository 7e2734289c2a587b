// Results of the SES, S3 and Rekognition operations, and the answers of the
// broker's managed-key routes for the same key sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/managed_grace.h"
#include "ops/reading.h"
#include "ops/request.h"

namespace tovi::ops {

// ses.setup, ses.status, ses.rotate, ses.revoke_old, ses.production_access
struct SESInfo {
  std::string Project, Domain, Account, Region, MailFrom, SMTPHost;
  int SMTPPort = 0;
  bool Verified = false;
  std::string DKIMStatus, MailFromStatus;
  bool ProductionAccess = false;
  std::string ReviewStatus, ReviewCaseID, MailType, WebsiteURL;
  double Max24HourSend = 0, MaxSendRate = 0, SentLast24Hours = 0;
  std::string AccessKeyHint;
  std::optional<timestamp> RotatedAt;
  std::optional<ManagedKeyGrace> Grace;
  std::vector<DNSRecord> DNS;
  std::string Note;
};

// ses.creds; every key is always present.
struct SESCredentials {
  std::string Project, Domain, Region, FromDomain, SMTPHost;
  int SMTPPort = 0;
  std::string SMTPUser, SMTPPass, AWSAccessKeyID, AWSSecretAccessKey;
};

// ses.events
struct SESEventsResult {
  std::string Project, Account, Region, ConfigSet;
  bool ConfigSetCreated = false;
  std::string TopicName, TopicARN;
  bool TopicCreated = false;
  std::string SubscriptionARN;
  bool SubscriptionReused = false;
  std::string Endpoint;
  std::vector<std::string> EventTypes;
  std::string Note;
};

struct S3ExpireRule {
  std::string Prefix;
  int Days = 0;
};

// s3.create, s3.status, s3.update, s3.rotate, s3.revoke_old; items of s3.list
struct S3BucketInfo {
  std::string Project, Name, Bucket, Account, Region;
  bool PublicRead = false, Versioning = false;
  std::vector<std::string> CORS;
  int AbortIncompleteMultipartDays = 0;
  std::vector<S3ExpireRule> ExpireRules;
  std::string AccessKeyHint;
  std::optional<timestamp> RotatedAt;
  std::optional<ManagedKeyGrace> Grace;
  std::string Note;
};

// s3.creds; every key is always present.
struct S3Credentials {
  std::string Project, Name, Bucket, Region, AWSAccessKeyID, AWSSecretAccessKey;
};

// rekognition.setup, .status, .rotate, .revoke_old; items of rekognition.list
struct RekognitionInfo {
  std::string Project, Collection, CollectionARN, Account, Region;
  bool Exists = false;
  std::int64_t FaceCount = 0;
  std::string AccessKeyHint;
  std::optional<timestamp> RotatedAt;
  std::optional<ManagedKeyGrace> Grace;
  std::string Note;
};

// rekognition.creds; every key is always present.
struct RekognitionCredentials {
  std::string Project, Collection, Region, AWSAccessKeyID, AWSSecretAccessKey;
};

// The answers of the managed-key routes (GET /v1/managed/...): the key set
// of the matching creds operation, and when it was last rotated.
struct ManagedS3Response : S3Credentials {
  std::optional<timestamp> RotatedAt, GraceUntil;
};

struct ManagedSESResponse : SESCredentials {
  std::optional<timestamp> RotatedAt, GraceUntil;
};

struct ManagedRekognitionResponse : RekognitionCredentials {
  std::optional<timestamp> RotatedAt, GraceUntil;
};

decoded readValue(const jsonValue& v, SESInfo& r);
decoded readValue(const jsonValue& v, SESCredentials& r);
decoded readValue(const jsonValue& v, SESEventsResult& r);
decoded readValue(const jsonValue& v, S3ExpireRule& r);
decoded readValue(const jsonValue& v, S3BucketInfo& r);
decoded readValue(const jsonValue& v, S3Credentials& r);
decoded readValue(const jsonValue& v, RekognitionInfo& r);
decoded readValue(const jsonValue& v, RekognitionCredentials& r);
decoded readValue(const jsonValue& v, ManagedS3Response& r);
decoded readValue(const jsonValue& v, ManagedSESResponse& r);
decoded readValue(const jsonValue& v, ManagedRekognitionResponse& r);

// The credentials records with every key written, in record order.
json toJSON(const SESCredentials& r);
json toJSON(const S3Credentials& r);
json toJSON(const RekognitionCredentials& r);

}  // namespace tovi::ops
