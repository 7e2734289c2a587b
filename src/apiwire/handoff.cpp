/*
 * Reads handoffs, their form fields and attachments from broker JSON, writes them back as JSON,
 * and looks up display labels for kinds and statuses. Decoding goes through decodeRecord and the
 * readValue overloads; encoding builds json objects with the small helpers in the unnamed
 * namespace and ends in dump, which turns a JSON exception into an error value. encodeHandoff is
 * the special case: it joins two encoded objects around the response text. The key names stand in
 * both the readers and the writers, so a changed or added field has to be handled in both.
 */
#include "apiwire/handoff.h"

#include <array>
#include <utility>

#include "apiwire/json.h"

namespace tovi::apiwire {

// Declared ahead because the readers call one another through nested lists: a Handoff reads its
// fields and attachments, and a field reads its options.
decoded readValue(const jsonValue& v, HandoffOption& r);
decoded readValue(const jsonValue& v, HandoffField& r);
decoded readValue(const jsonValue& v, HandoffAttachmentMeta& r);
decoded readValue(const jsonValue& v, HandoffListResponse& r);

decoded readValue(const jsonValue& v, HandoffOption& r) {
  return readObject(v, "HandoffOption", {{"key", r.key}, {"label", r.label}, {"description", r.description}});
}

decoded readValue(const jsonValue& v, HandoffField& r) {
  return readObject(v, "HandoffField",
                    {{"key", r.key},
                     {"type", r.type},
                     {"label", r.label},
                     {"required", r.required},
                     {"options", r.options},
                     {"env", r.env},
                     {"credential", r.credential},
                     {"placeholder", r.placeholder}});
}

decoded readValue(const jsonValue& v, HandoffAttachmentMeta& r) {
  // The keys must be spelled with their underscores, since matching ignores case but not
  // punctuation. They also appear in error texts, as in "HandoffAttachmentMeta.size_bytes".
  return readObject(v, "HandoffAttachmentMeta",
                    {{"id", r.id},
                     {"handoff_id", r.handoffID},
                     {"direction", r.direction},
                     {"filename", r.filename},
                     {"mime_type", r.mimeType},
                     {"size_bytes", r.sizeBytes},
                     {"sha256", r.sha256},
                     {"uploaded_by", r.uploadedBy},
                     {"created_at", r.createdAt},
                     {"expires_at", r.expiresAt},
                     {"purged_at", r.purgedAt}});
}

decoded readValue(const jsonValue& v, Handoff& r) {
  // The response is kept as raw text, not taken apart, so encodeHandoff can later put the same
  // JSON back. A member the broker leaves out keeps the default of the fresh record.
  return readObject(v, "Handoff",
                    {{"id", r.id},
                     {"project", r.project},
                     {"work_id", r.workID},
                     {"parent_id", r.parentID},
                     {"kind", r.kind},
                     {"title", r.title},
                     {"instructions", r.instructions},
                     {"schema", r.schema},
                     {"has_secret_fields", r.hasSecretFields},
                     {"admin_only_secret", r.adminOnlySecret},
                     {"suggested_assignee", r.suggestedAssignee},
                     {"status", r.status},
                     {"version", r.version},
                     {"response", r.response},
                     {"resolution_note", r.resolutionNote},
                     {"decided_by", r.decidedBy},
                     {"decided_at", r.decidedAt},
                     {"submitted_by", r.submittedBy},
                     {"paseo_host_id", r.paseoHostID},
                     {"paseo_workspace_id", r.paseoWorkspaceID},
                     {"paseo_agent_id", r.paseoAgentID},
                     {"resume_context", r.resumeContext},
                     {"delivery_state", r.deliveryState},
                     {"delivered_at", r.deliveredAt},
                     {"reminded_count", r.remindedCount},
                     {"last_reminded_at", r.lastRemindedAt},
                     {"created_at", r.createdAt},
                     {"updated_at", r.updatedAt},
                     {"attachments", r.attachments},
                     {"url", r.url}});
}

decoded readValue(const jsonValue& v, HandoffListResponse& r) {
  return readObject(v, "HandoffListResponse", {{"items", r.items}});
}

namespace {

// N is deduced so that tables of different lengths share one search. The result points into the
// table, which must outlive it; null means the value is not listed.
template <std::size_t N>
const valueLabel* find(const std::array<valueLabel, N>& table, std::string_view value) {
  for (const auto& l : table)
    if (l.value == value) return &l;
  return nullptr;
}

// The zero time as the broker's encoder writes it.
std::string timeOrZero(const timestamp& t) {
  return t == timestamp{} ? std::string("0001-01-01T00:00:00Z") : rfc3339Text(t);
}

// By default an empty text leaves the member out. Passing false for optional writes it even when
// empty, for members that must always be present.
void putText(json& o, const char* key, const std::string& v, bool optional = true) {
  if (!optional || !v.empty()) o[key] = v;
}

json optionJSON(const HandoffOption& o) {
  json j = json::object();
  j["key"] = o.key;
  j["label"] = o.label;
  putText(j, "description", o.description);
  return j;
}

json fieldJSON(const HandoffField& f) {
  json j = json::object();
  j["key"] = f.key;
  j["type"] = f.type;
  j["label"] = f.label;
  // Written only when true; a reader that finds no such member keeps its default of false or
  // whatever it held.
  if (f.required) j["required"] = true;
  if (!f.options.empty()) {
    json list = json::array();
    for (const auto& o : f.options) list.push_back(optionJSON(o));
    j["options"] = std::move(list);
  }
  putText(j, "env", f.env);
  putText(j, "credential", f.credential);
  putText(j, "placeholder", f.placeholder);
  return j;
}

// Gives [] for an empty schema. encodeHandoff relies on that to write the member every time, while
// encodeCreateHandoff leaves an empty schema out before calling this.
json schemaJSON(const std::vector<HandoffField>& schema) {
  json list = json::array();
  for (const auto& f : schema) list.push_back(fieldJSON(f));
  return list;
}

// The two times created_at and expires_at are written even when they are zero, as the zero time
// text; purged_at appears only when it has a value.
json attachmentJSON(const HandoffAttachmentMeta& m) {
  json j = json::object();
  j["id"] = m.id;
  j["handoff_id"] = m.handoffID;
  j["direction"] = m.direction;
  j["filename"] = m.filename;
  j["mime_type"] = m.mimeType;
  j["size_bytes"] = m.sizeBytes;
  j["sha256"] = m.sha256;
  j["uploaded_by"] = m.uploadedBy;
  j["created_at"] = timeOrZero(m.createdAt);
  j["expires_at"] = timeOrZero(m.expiresAt);
  if (m.purgedAt) j["purged_at"] = timeOrZero(*m.purgedAt);
  return j;
}

// Absent and zero differ here: no value leaves the member out, while a zero timestamp is written
// as "0001-01-01T00:00:00Z".
void putTime(json& o, const char* key, const std::optional<timestamp>& t) {
  if (t) o[key] = timeOrZero(*t);
}

// As the broker's encoder does, an invalid UTF-8 byte becomes U+FFFD.
std::expected<std::string, std::string> dump(const json& j) {
  try {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::string handoffKindLabel(std::string_view kind) {
  const valueLabel* l = find(kHandoffKinds, kind);
  // A value not in the table is shown as it stands, so a kind this program does not list still
  // gets a readable label.
  return std::string(l ? l->text : kind);
}

std::string handoffStatusLabel(std::string_view status) {
  const valueLabel* l = find(kHandoffStatuses, status);
  return std::string(l ? l->text : status);
}

bool validHandoffKind(std::string_view kind) { return find(kHandoffKinds, kind) != nullptr; }
bool validHandoffStatus(std::string_view status) { return find(kHandoffStatuses, status) != nullptr; }

// The record starts from its defaults and is returned only if the whole body was read; a body of
// null therefore gives a default Handoff, not an error.
std::expected<Handoff, std::string> decodeHandoff(std::string_view body) { return decodeRecord<Handoff>(body); }

std::expected<HandoffListResponse, std::string> decodeHandoffList(std::string_view body) {
  return decodeRecord<HandoffListResponse>(body);
}

std::expected<HandoffAttachmentMeta, std::string> decodeAttachmentMeta(std::string_view body) {
  return decodeRecord<HandoffAttachmentMeta>(body);
}

std::expected<std::string, std::string> encodeCreateHandoff(const CreateHandoffRequest& r) {
  json j = json::object();
  putText(j, "project", r.project);
  putText(j, "work_id", r.workID);
  putText(j, "parent_id", r.parentID);
  // The kind and title are sent even when empty; the other members are left out when they hold
  // nothing.
  putText(j, "kind", r.kind, false);
  putText(j, "title", r.title, false);
  putText(j, "instructions", r.instructions);
  if (!r.schema.empty()) j["schema"] = schemaJSON(r.schema);
  putText(j, "suggested_assignee", r.suggestedAssignee);
  putText(j, "paseo_host_id", r.paseoHostID);
  putText(j, "paseo_workspace_id", r.paseoWorkspaceID);
  putText(j, "paseo_agent_id", r.paseoAgentID);
  putText(j, "resume_context", r.resumeContext);
  return dump(j);
}

// Builds the members before the response in one object and those after it in another, then joins
// the two texts with the response between them. Parsing the answers into a json value and writing
// them again could change how they are spelled, for instance their numbers.
std::expected<std::string, std::string> encodeHandoff(const Handoff& h) {
  json j = json::object();
  j["id"] = h.id;
  j["project"] = h.project;
  putText(j, "work_id", h.workID);
  putText(j, "parent_id", h.parentID);
  j["kind"] = h.kind;
  j["title"] = h.title;
  j["instructions"] = h.instructions;
  j["schema"] = schemaJSON(h.schema);
  j["has_secret_fields"] = h.hasSecretFields;
  if (h.adminOnlySecret) j["admin_only_secret"] = true;
  putText(j, "suggested_assignee", h.suggestedAssignee);
  j["status"] = h.status;
  j["version"] = h.version;
  // The answers go in as the broker sent them, without white space; the
  // members after them are a second object joined on.
  if (auto bad = h.response.empty() ? std::nullopt : checkJSON(h.response.text)) return std::unexpected(*bad);
  const std::string response = h.response.empty() ? std::string() : compactJSON(h.response.text);
  // The response is compacted before these comparisons, so "{ }" is recognised as "{}" too. An
  // empty answer in any of these forms, including the "null" that rawJSON stores for a null,
  // leaves the member out.
  const bool withResponse = !response.empty() && response != "null" && response != "{}" && response != "[]";
  json after = json::object();
  // From here j is the empty second object and after holds the members gathered so far, so the
  // helpers go on writing to j. The swap before dumping puts them back, and without it the two
  // halves would come out in reverse order.
  std::swap(j, after);
  putText(j, "resolution_note", h.resolutionNote);
  putText(j, "decided_by", h.decidedBy);
  putTime(j, "decided_at", h.decidedAt);
  j["submitted_by"] = h.submittedBy;
  putText(j, "paseo_host_id", h.paseoHostID);
  putText(j, "paseo_workspace_id", h.paseoWorkspaceID);
  putText(j, "paseo_agent_id", h.paseoAgentID);
  putText(j, "resume_context", h.resumeContext);
  j["delivery_state"] = h.deliveryState;
  putTime(j, "delivered_at", h.deliveredAt);
  // A count of zero is left out, which a reader with a zero default takes as the same value.
  if (h.remindedCount != 0) j["reminded_count"] = h.remindedCount;
  putTime(j, "last_reminded_at", h.lastRemindedAt);
  j["created_at"] = timeOrZero(h.createdAt);
  j["updated_at"] = timeOrZero(h.updatedAt);
  if (!h.attachments.empty()) {
    json list = json::array();
    for (const auto& m : h.attachments) list.push_back(attachmentJSON(m));
    j["attachments"] = std::move(list);
  }
  putText(j, "url", h.url);
  std::swap(j, after);
  auto head = dump(j), tail = dump(after);
  // If both halves failed, the error of the first is returned.
  if (!head || !tail) return head ? tail : head;
  // Worked example: head {"id":"a","version":2} loses its brace, gains ,"response":{"k":1} and
  // then a comma and the tail without its opening brace. The tail's closing brace ends the joined
  // object. The comma before the response is valid because the head has members such as id in
  // every case.
  head->pop_back();  // its closing brace
  if (withResponse) *head += ",\"response\":" + response;
  if (*tail != "{}")
    *head += "," + tail->substr(1);
  else
    *head += "}";
  return head;
}

// The result is a bare array, not an object with a list in it, and nothing saved gives []. Order
// follows the input.
std::expected<std::string, std::string> encodeDownloaded(const std::vector<downloadedAttachment>& saved) {
  json list = json::array();
  for (const auto& d : saved) {
    json j = json::object();
    j["id"] = d.id;
    j["direction"] = d.direction;
    j["filename"] = d.filename;
    j["mime_type"] = d.mimeType;
    j["size_bytes"] = d.sizeBytes;
    j["path"] = d.path;
    list.push_back(std::move(j));
  }
  return dump(list);
}

std::expected<std::string, std::string> encodeCancelHandoff(std::string_view reason) {
  json j = json::object();
  // Without a reason the body is {}, still a valid JSON object.
  if (!reason.empty()) j["reason"] = std::string(reason);
  return dump(j);
}

}  // namespace tovi::apiwire
