// The broker's records of work items: the bodies of create and update, one
// item, the list, and an item with the handoffs attached to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiwire/decode.h"
#include "apiwire/handoff.h"

namespace tovi::apiwire {

// POST /v1/works; empty fields are left out (kind and title always sent).
struct CreateWorkRequest {
  std::string project, kind, title, summary, status, branch, commitSHA;
  std::int64_t prNumber = 0;
  std::string prURL;
};

// PATCH /v1/works/<id>; a field is sent exactly when it is set, even empty.
struct UpdateWorkRequest {
  std::optional<std::string> kind, title, summary, status, branch, commitSHA;
  std::optional<std::int64_t> prNumber;
  std::optional<std::string> prURL;

  bool empty() const { return !kind && !title && !summary && !status && !branch && !commitSHA && !prNumber && !prURL; }
};

struct WorkItem {
  std::string id, project, kind, title, summary, status, branch, commitSHA;
  std::int64_t prNumber = 0;
  std::string prURL, source, createdBy, updatedBy;
  std::optional<timestamp> mergedAt, deployedAt;
  timestamp createdAt, updatedAt;
  std::int64_t pendingHandoffCount = 0;
  std::string url;
};

struct WorkListResponse {
  std::vector<WorkItem> items;
};

struct WorkDetailResponse {
  WorkItem item;
  std::vector<Handoff> handoffs;
};

decoded readValue(const jsonValue& v, WorkItem& r);
decoded readValue(const jsonValue& v, WorkListResponse& r);
decoded readValue(const jsonValue& v, WorkDetailResponse& r);

// The bodies as JSON objects in record order.
json toJSON(const CreateWorkRequest& r);
json toJSON(const UpdateWorkRequest& r);

}  // namespace tovi::apiwire
