/*
 * Reads the broker's record of a submitted operation, with its plan and purchase progress, and
 * interprets its state. parseRequest decodes a whole body; the readValue overloads describe the
 * request and the records nested in it. Final and statusText work on the state string alone and
 * share no data beyond two constant tables.
 */
#include "ops/request.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tovi::ops {
namespace {

// Every state listed here also has a label in kStateLabels. A new end state has to be added to
// both: with a label alone, Final would still return false for it.
constexpr std::array<std::string_view, 4> kFinalStates = {"succeeded", "denied", "failed", "expired"};

// The outer pair of braces is for std::array, the next for the array inside it. The views point at
// string literals, so they stay valid for the whole run.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kStateLabels = {{
    {"pending", "等待审批"},
    {"running", "执行中"},
    {"succeeded", "成功"},
    {"failed", "失败"},
    {"denied", "被拒绝"},
    {"expired", "已过期"},
}};

}  // namespace

decoded readValue(const jsonValue& v, PlanItem& r) {
  return readObject(v, "PlanItem",
                    {{"action", r.Action},
                     {"kind", r.Kind},
                     {"name", r.Name},
                     {"account", r.Account},
                     {"detail", r.Detail},
                     {"resource", r.Resource}});
}

decoded readValue(const jsonValue& v, DNSRecord& r) {
  return readObject(v, "DNSRecord",
                    {{"id", r.ID},
                     {"host", r.Host},
                     {"type", r.Type},
                     {"content", r.Content},
                     {"proxied", r.Proxied},
                     {"priority", r.Priority},
                     {"project", r.Project},
                     {"ttl", r.TTL},
                     {"note", r.Note}});
}

decoded readValue(const jsonValue& v, ToviResult& r) {
  return readObject(v, "ToviResult", {{"host", r.Host}, {"project", r.Project}, {"note", r.Note}});
}

// Both times are optionals, so a step without a start or finish time needs no made-up timestamp.
decoded readValue(const jsonValue& v, DomainBuyStep& r) {
  return readObject(v, "DomainBuyStep",
                    {{"key", r.Key},
                     {"status", r.Status},
                     {"started_at", r.StartedAt},
                     {"finished_at", r.FinishedAt},
                     {"detail", r.Detail},
                     {"error", r.Error}});
}

// auto_renew is an optional bool: check that it is set before its value, since unset and false
// differ. icann_verify_required is a plain bool that starts as false.
decoded readValue(const jsonValue& v, DomainBuyProgress& r) {
  return readObject(v, "DomainBuyProgress",
                    {{"current_step", r.CurrentStep},
                     {"registrar", r.Registrar},
                     {"zone_id", r.ZoneID},
                     {"zone_status", r.ZoneStatus},
                     {"nameservers", r.NameServers},
                     {"auto_renew", r.AutoRenew},
                     {"expires_at", r.ExpiresAt},
                     {"icann_verify_required", r.ICANNVerifyRequired},
                     {"steps", r.Steps}});
}

// progress is an optional, so it must be tested before use. result is held as raw JSON, not as a
// typed record, because its shape depends on the operation.
decoded readValue(const jsonValue& v, Request& r) {
  return readObject(v, "Request",
                    {{"id", r.ID},
                     {"op", r.Op},
                     {"project", r.Project},
                     {"status", r.Status},
                     {"reasons", r.Reasons},
                     {"plan", r.Plan},
                     {"approval_url", r.ApprovalURL},
                     {"progress", r.Progress},
                     {"result", r.Result},
                     {"error", r.Error},
                     {"created_at", r.CreatedAt}});
}

std::expected<Request, std::string> parseRequest(std::string_view body) {
  // The result goes to its writer as sent: same members, order and escapes.
  return decodeRecord<Request>(body);
}

// Compares the exact text, case included. "failed" gives true; "running", "Failed", an empty
// string and a state not in the table give false.
bool Final(std::string_view state) {
  return std::find(kFinalStates.begin(), kFinalStates.end(), state) != kFinalStates.end();
}

// Scans the table in order and returns a copy, so the result does not depend on the lifetime of
// state. "denied" gives "被拒绝".
std::string statusText(std::string_view state) {
  for (const auto& [s, label] : kStateLabels)
    if (s == state) return std::string(label);
  // Reached when no entry matches: "queued" comes back as "queued", and an empty state as an empty
  // string.
  return std::string(state);
}

}  // namespace tovi::ops
