// sync: the skills the broker assigns to a work tree's project, written as
// managed directories into the tree's agent skill directories.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "apiwire/sync.h"
#include "base/failure.h"
#include "cli/frame/connect.h"
#include "cli/frame/options.h"
#include "content/skillfiles.h"
#include "knowledge/skilldir.h"

namespace tovi::cli {

struct app;

struct syncShadow {
  std::string name;
  std::string layer;
  std::vector<std::string> over;
};

struct plannedSkill {
  std::string name;
  std::string digest;  // the broker's; empty for the built-in skill
  std::string source;  // what the managed directory must hold
  std::optional<std::vector<content::File>> files;
  std::array<knowledge::dirState, 2> state{};  // per target directory
};

struct syncPlan {
  std::string snapshot;
  std::string project;
  std::vector<plannedSkill> skills;
  int version = 2;
  std::vector<syncShadow> shadowed;
  std::vector<syncShadow> blocked;
  std::string note;
};

struct syncReport {
  std::string root;
  std::string snapshot;
  std::string project;
  std::vector<std::string> written;
  std::vector<std::string> removed;
  std::vector<std::string> skipped;
  std::string note;
  std::vector<syncShadow> shadowed;
  std::vector<syncShadow> blocked;
  bool ran = false;  // not encoded: a sync ran (else an early exit)
};

struct syncArgs {
  std::string dir;
  bool json = false;
};

optionTable syncOptions();
result<syncArgs> parseSyncArgs(argList args);

// The plan request and the skill downloads, with their reply checks. The
// plan's skills are the reply's, with names and broker digests only.
result<syncPlan> obtainPlan(const client& c, const std::vector<std::string>& remotes);
outcome checkSyncResponse(const apiwire::SyncResponse& r);
result<std::vector<content::File>> fetchSkill(const client& c, const syncPlan& plan, const plannedSkill& s);
result<std::vector<content::File>> checkSkillFiles(const plannedSkill& s, const apiwire::SkillFiles& reply);
// The files of a skill's reply as they are written: checked, and for the
// wiki with the client's own page put in and the set checked again.
result<std::vector<content::File>> checkSkillReply(const plannedSkill& s, const apiwire::SkillFiles& reply);
// The rules of a skill's whole set of paths: no two alike in letter case,
// no file that is also a directory, no directory git would take for a git
// directory.
outcome checkSkillShape(std::string_view skill, const std::vector<content::File>& files);
// The wiki always carries the client's own top-level page.
void withOwnWikiPage(std::vector<content::File>& files);
failure contentError(failure f);

std::string renderSyncReport(const syncReport& r);
result<std::string> encodeSyncReport(const syncReport& r);

}  // namespace tovi::cli
