/*
 * Reads work items from the broker's JSON and builds the create and update bodies. The bodies are
 * returned as json values, leaving the conversion to text to the caller. Create drops empty
 * members through putText, while update uses putSet, which goes by presence, so an update can
 * clear a field.
 */
#include "apiwire/work.h"

namespace tovi::apiwire {
namespace {

void putText(json& o, const char* key, const std::string& value) {
  if (!value.empty()) o[key] = value;
}

// Tests presence and not content: a summary set to "" is sent as "", an unset one is not sent.
template <class T>
void putSet(json& o, const char* key, const std::optional<T>& value) {
  if (value) o[key] = *value;
}

}  // namespace

decoded readValue(const jsonValue& v, WorkItem& r) {
  return readObject(v, "WorkItem",
                    {{"id", r.id},
                     {"project", r.project},
                     {"kind", r.kind},
                     {"title", r.title},
                     {"summary", r.summary},
                     {"status", r.status},
                     {"branch", r.branch},
                     {"commit_sha", r.commitSHA},
                     {"pr_number", r.prNumber},
                     {"pr_url", r.prURL},
                     {"source", r.source},
                     {"created_by", r.createdBy},
                     {"updated_by", r.updatedBy},
                     {"merged_at", r.mergedAt},
                     {"deployed_at", r.deployedAt},
                     {"created_at", r.createdAt},
                     {"updated_at", r.updatedAt},
                     {"pending_handoff_count", r.pendingHandoffCount},
                     {"url", r.url}});
}

decoded readValue(const jsonValue& v, WorkListResponse& r) {
  return readObject(v, "WorkListResponse", {{"items", r.items}});
}

// The item's own members, then the handoffs as the handoff records read them.
decoded readValue(const jsonValue& v, WorkDetailResponse& r) {
  // Both reads take the same v, because the item's members sit beside "handoffs" in one object and
  // not under a key of their own.
  auto item = readValue(v, r.item);
  auto handoffs = readObject(v, "WorkDetailResponse", {{"handoffs", r.handoffs}});
  // When both reads fail, the item's error is the one reported.
  return item ? handoffs : item;
}

json toJSON(const CreateWorkRequest& r) {
  json o = json::object();
  putText(o, "project", r.project);
  o["kind"] = r.kind;
  o["title"] = r.title;
  putText(o, "summary", r.summary);
  putText(o, "status", r.status);
  putText(o, "branch", r.branch);
  putText(o, "commit_sha", r.commitSHA);
  // Zero stands for no number here; in an update, a pr_number set to 0 is sent.
  if (r.prNumber != 0) o["pr_number"] = r.prNumber;
  putText(o, "pr_url", r.prURL);
  return o;
}

json toJSON(const UpdateWorkRequest& r) {
  // With nothing set the body is {} and not null; r.empty() tells a caller so beforehand.
  json o = json::object();
  putSet(o, "kind", r.kind);
  putSet(o, "title", r.title);
  putSet(o, "summary", r.summary);
  putSet(o, "status", r.status);
  putSet(o, "branch", r.branch);
  putSet(o, "commit_sha", r.commitSHA);
  putSet(o, "pr_number", r.prNumber);
  putSet(o, "pr_url", r.prURL);
  return o;
}

}  // namespace tovi::apiwire
