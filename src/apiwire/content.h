// The broker's records of shared knowledge: one file of a skill on the wire,
// the caller's personal wiki pages and skills, and proposals to the project
// or global layer.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiwire/decode.h"

namespace tovi::apiwire {

// One file of a skill: a relative, slash-separated path, the executable
// bit, and the bytes (standard base64 in JSON).
struct SkillFile {
  std::string path;
  bool exec = false;  // left out when false
  std::string data;
  bool operator==(const SkillFile&) const = default;
};

json skillFileJSON(const SkillFile& f);
decoded readValue(const jsonValue& v, SkillFile& f);

struct PersonalPut {
  std::string kind;  // "wiki" or "skill"
  std::string name;
  std::vector<SkillFile> files;
  std::string message;
  std::vector<std::string> remotes;  // always sent, [] when none
};

struct PersonalDelete {
  std::string kind;
  std::string name;
  std::string message;
};

// A change of a personal skill that waits for its owner's confirmation.
struct PersonalSkillConfirmation {
  std::string id;
  std::string name;
  std::string op;
  bool hasExec = false;
  std::string confirmPath;
  std::string confirmURL;
  std::optional<timestamp> expiresAt;
};

struct PersonalResult {
  std::string commit;
  std::string note;
  std::optional<PersonalSkillConfirmation> confirmation;
};

struct PersonalItem {
  std::string name;
  std::string title;
  std::string summary;
  std::string project;
  bool blocked = false;  // named like a default-layer skill: not in effect
};

struct PersonalList {
  std::vector<PersonalItem> skills;
  std::vector<PersonalItem> pages;
};

struct ProposalPut {
  std::string scope;  // "default" for the global layer; left out for the project
  std::string kind;
  std::string name;
  std::vector<SkillFile> files;  // left out when empty
  bool deletion = false;         // "delete", left out when false
  bool fromPersonal = false;     // left out when false
  std::string message;
  std::vector<std::string> remotes;  // always sent, [] when none
};

struct ProposalInfo {
  std::string id;
  std::string scope;
  std::string project;
  std::string kind;
  std::string name;
  std::string op;
  std::string status;
  bool autoApproved = false;
  std::string resultCommit;
  std::string note;
  std::string reason;
  std::string message;
  std::optional<timestamp> created;
};

struct ProposalList {
  std::vector<ProposalInfo> proposals;
};

decoded readValue(const jsonValue& v, PersonalSkillConfirmation& r);
decoded readValue(const jsonValue& v, PersonalResult& r);
decoded readValue(const jsonValue& v, PersonalItem& r);
decoded readValue(const jsonValue& v, PersonalList& r);
decoded readValue(const jsonValue& v, ProposalInfo& r);
decoded readValue(const jsonValue& v, ProposalList& r);

// Request bodies, encoded compactly; a text that is not valid UTF-8 is
// carried with U+FFFD in its place.
std::string encode(const PersonalPut& r);
std::string encode(const PersonalDelete& r);
std::string encode(const ProposalPut& r);
// The lists as `--json` prints them (every list present, [] when empty).
std::string encode(const PersonalList& r);
std::string encode(const ProposalList& r);

}  // namespace tovi::apiwire
