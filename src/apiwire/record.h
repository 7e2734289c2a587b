// The broker's records of project records: the PUT body of `record set`, one
// record as the broker shows it (secret fields by name only), and the list.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/decode.h"

namespace tovi::apiwire {

struct RecordPlainField {
  std::string key;
  std::string label;  // left out when empty
  std::string value;  // always sent, may be empty
};

// One secret to store, or to have the broker generate.
struct RecordSecretInput {
  std::string key;
  std::string label;
  std::string value;  // empty only for a generated secret
  bool generate = false;
  int length = 0;
};

// A stored secret field as the broker describes it: never a value.
struct RecordSecretMeta {
  std::string key;
  std::string label;
  bool set = false;
};

struct PutRecordRequest {
  std::string project;
  std::string env;
  std::string slug;
  std::string category;
  std::string title;
  std::optional<std::string> notes;  // sent whenever given, even empty
  std::string visibility;
  std::optional<std::string> expiresAt;  // sent whenever given, even empty
  std::vector<RecordPlainField> plainFields;
  std::vector<std::string> unsetPlainKeys;
  std::vector<RecordSecretInput> secretFields;
  std::vector<std::string> unsetSecretKeys;
  bool replaceFields = false;
};

struct RecordView {
  std::string id;
  std::string project;
  std::string env;
  std::string slug;
  std::string category;
  std::string title;
  std::string notes;
  std::string visibility;
  std::string source;
  std::string sourceRef;
  std::vector<RecordPlainField> plainFields;
  std::vector<RecordSecretMeta> secretFields;
  std::optional<ops::timestamp> expiresAt;
  bool locked = false;
  std::int64_t version = 0;
  std::string createdBy;
  std::string updatedBy;
  std::optional<ops::timestamp> createdAt;
  std::optional<ops::timestamp> updatedAt;
  std::string url;
  bool dropBoxed = false;
};

struct RecordListResponse {
  std::vector<RecordView> items;
};

ops::decoded readValue(const ops::json& v, RecordPlainField& r);
ops::decoded readValue(const ops::json& v, RecordSecretMeta& r);
ops::decoded readValue(const ops::json& v, RecordView& r);
ops::decoded readValue(const ops::json& v, RecordListResponse& r);

// The body of PUT /v1/records; the error is the encoder's text.
std::expected<std::string, std::string> encodePutRecordRequest(const PutRecordRequest& r);
// The record in its own key order, optional keys left out when empty.
std::expected<std::string, std::string> encodeRecordView(const RecordView& r);

// Absent, or Go's zero time (0001-01-01T00:00:00Z).
bool isZeroTime(const std::optional<ops::timestamp>& t);
// RFC 3339 with the offset the time carried and the fraction only as long
// as it needs ("2025-03-01T08:30:00.5+08:00").
std::string rfc3339Text(const ops::timestamp& t);

}  // namespace tovi::apiwire
