// The records of the content sync: the plan request and its reply, and the
// files of one skill.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "apiwire/content.h"
#include "apiwire/decode.h"

namespace tovi::apiwire {

struct SyncSkill {
  std::string name;
  std::string digest;
  std::string layer;
  std::vector<std::string> shadows;
};

struct SyncBlocked {
  std::string name;
  std::string layer;
};

struct SyncResponse {
  std::string snapshot;
  std::string project;
  std::vector<SyncSkill> skills;
  std::vector<SyncBlocked> blocked;
};

struct SkillFiles {
  std::string name;
  std::string digest;
  std::vector<SkillFile> files;
};

// {"version":N,"remotes":[...]}; the list is never null.
std::expected<std::string, std::string> encodeSyncRequest(int version, const std::vector<std::string>& remotes);

decoded readValue(const jsonValue& v, SyncSkill& r);
decoded readValue(const jsonValue& v, SyncBlocked& r);
decoded readValue(const jsonValue& v, SyncResponse& r);
decoded readValue(const jsonValue& v, SkillFiles& r);

}  // namespace tovi::apiwire
