// The broker's records of project records: the PUT body of `record set`, one
// record as the broker shows it (secret fields by name only), and the list.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiwire/decode.h"
#include "base/vocabulary.h"

namespace tovi::apiwire {

// The environments and categories a record can have; the option choices,
// the help and the refusals list them from these arrays.
inline constexpr std::array<std::string_view, 4> kRecordEnvs = {"prod", "staging", "dev", "shared"};
inline constexpr std::array<std::string_view, 5> kRecordCategories = {"account", "endpoint", "database", "secret",
                                                                      "config"};
// The same as help and refusals list them: "a、b 或 c".
inline constexpr vocabularyText kRecordEnvList = joinWords(kRecordEnvs, "、", " 或 ");
inline constexpr vocabularyText kRecordCategoryList = joinWords(kRecordCategories, "、", " 或 ");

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
  std::optional<timestamp> expiresAt;
  bool locked = false;
  std::int64_t version = 0;
  std::string createdBy;
  std::string updatedBy;
  std::optional<timestamp> createdAt;
  std::optional<timestamp> updatedAt;
  std::string url;
  bool dropBoxed = false;
};

struct RecordListResponse {
  std::vector<RecordView> items;
};

decoded readValue(const jsonValue& v, RecordPlainField& r);
decoded readValue(const jsonValue& v, RecordSecretMeta& r);
decoded readValue(const jsonValue& v, RecordView& r);
decoded readValue(const jsonValue& v, RecordListResponse& r);

// The body of PUT /v1/records; the error is the encoder's text.
std::expected<std::string, std::string> encodePutRecordRequest(const PutRecordRequest& r);
// The record in its own key order, optional keys left out when empty.
std::expected<std::string, std::string> encodeRecordView(const RecordView& r);

// Absent, or the broker's zero time 0001-01-01T00:00:00Z (a time never set).
bool isZeroTime(const std::optional<timestamp>& t);

}  // namespace tovi::apiwire
