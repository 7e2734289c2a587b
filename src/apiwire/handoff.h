// The broker's records of handoffs: the form fields and their options, one
// handoff with its stored images, the list reply, the create and cancel
// bodies, and the client's own record of an image saved by a download.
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

struct HandoffOption {
  std::string key;
  std::string label;
  std::string description;
};

struct HandoffField {
  std::string key;
  std::string type;
  std::string label;
  bool required = false;
  std::vector<HandoffOption> options;
  std::string env;
  std::string credential;
  std::string placeholder;
};

struct HandoffAttachmentMeta {
  std::string id;
  std::string handoffID;
  std::string direction;
  std::string filename;
  std::string mimeType;
  std::int64_t sizeBytes = 0;
  std::string sha256;
  std::string uploadedBy;
  timestamp createdAt;
  timestamp expiresAt;
  std::optional<timestamp> purgedAt;
};

struct Handoff {
  std::string id;
  std::string project;
  std::string workID;
  std::string parentID;
  std::string kind;
  std::string title;
  std::string instructions;
  std::vector<HandoffField> schema;
  bool hasSecretFields = false;
  bool adminOnlySecret = false;
  std::string suggestedAssignee;
  std::string status;
  std::int64_t version = 0;
  rawJSON response;  // the answers as the broker sent them; empty when absent
  std::string resolutionNote;
  std::string decidedBy;
  std::optional<timestamp> decidedAt;
  std::string submittedBy;
  std::string paseoHostID;
  std::string paseoWorkspaceID;
  std::string paseoAgentID;
  std::string resumeContext;
  std::string deliveryState;
  std::optional<timestamp> deliveredAt;
  std::int64_t remindedCount = 0;
  std::optional<timestamp> lastRemindedAt;
  timestamp createdAt;
  timestamp updatedAt;
  std::vector<HandoffAttachmentMeta> attachments;
  std::string url;
};

struct HandoffListResponse {
  std::vector<Handoff> items;
};

struct CreateHandoffRequest {
  std::string project;
  std::string workID;
  std::string parentID;
  std::string kind;
  std::string title;
  std::string instructions;
  std::vector<HandoffField> schema;
  std::string suggestedAssignee;
  std::string paseoHostID;
  std::string paseoWorkspaceID;
  std::string paseoAgentID;
  std::string resumeContext;
};

// One image saved by a download: the broker's metadata and the local path.
struct downloadedAttachment {
  std::string id;
  std::string direction;
  std::string filename;
  std::string mimeType;
  std::int64_t sizeBytes = 0;
  std::string path;
};

// The kinds and statuses of a handoff with the labels the views show.
inline constexpr std::array<valueLabel, 4> kHandoffKinds{{
    {"config", "配置/密钥"},
    {"qa", "真机验收"},
    {"decision", "方案拍板"},
    {"general", "通用操作"},
}};
inline constexpr std::array<valueLabel, 4> kHandoffStatuses{{
    {"pending", "待处理"},
    {"completed", "已完成"},
    {"rejected", "已打回"},
    {"canceled", "已取消"},
}};

// The label of a kind or a status; the value itself when it has none.
std::string handoffKindLabel(std::string_view kind);
std::string handoffStatusLabel(std::string_view status);
bool validHandoffKind(std::string_view kind);
bool validHandoffStatus(std::string_view status);

// Decoding; the error is the reader's sentence.
decoded readValue(const jsonValue& v, Handoff& r);
std::expected<Handoff, std::string> decodeHandoff(std::string_view body);
std::expected<HandoffListResponse, std::string> decodeHandoffList(std::string_view body);
std::expected<HandoffAttachmentMeta, std::string> decodeAttachmentMeta(std::string_view body);

// Encoding with the keys in record order and empty optional members left
// out; the error is the encoder's.
std::expected<std::string, std::string> encodeCreateHandoff(const CreateHandoffRequest& r);
std::expected<std::string, std::string> encodeHandoff(const Handoff& h);
std::expected<std::string, std::string> encodeDownloaded(const std::vector<downloadedAttachment>& saved);
// {"reason":...}, or {} for an empty reason.
std::expected<std::string, std::string> encodeCancelHandoff(std::string_view reason);

}  // namespace tovi::apiwire
