/*
 * Builds the sync plan request as JSON text and reads the replies, each readValue overload pairing
 * wire names with struct fields for readObject.
 */
#include "apiwire/sync.h"

#include "apiwire/json.h"

namespace tovi::apiwire {

std::expected<std::string, std::string> encodeSyncRequest(int version, const std::vector<std::string>& remotes) {
  json j = json::object();
  j["version"] = version;
  // Set before the loop so that an empty list is still sent, as "remotes":[]; otherwise the key
  // would be missing.
  j["remotes"] = json::array();
  for (const auto& r : remotes) j["remotes"].push_back(r);
  try {
    // The replace handler turns bytes that are not UTF-8 into U+FFFD, so an odd remote name does
    // not fail the request.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

decoded readValue(const jsonValue& v, SyncSkill& r) {
  return readObject(v, "SyncSkill",
                    {{"name", r.name}, {"digest", r.digest}, {"layer", r.layer}, {"shadows", r.shadows}});
}

decoded readValue(const jsonValue& v, SyncBlocked& r) {
  return readObject(v, "SyncBlocked", {{"name", r.name}, {"layer", r.layer}});
}

decoded readValue(const jsonValue& v, SyncResponse& r) {
  return readObject(v, "SyncResponse",
                    {{"snapshot", r.snapshot}, {"project", r.project}, {"skills", r.skills}, {"blocked", r.blocked}});
}

decoded readValue(const jsonValue& v, SkillFiles& r) {
  return readObject(v, "SkillFiles", {{"name", r.name}, {"digest", r.digest}, {"files", r.files}});
}

}  // namespace tovi::apiwire
