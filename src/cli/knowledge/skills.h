// The built-in skill in the user's home agent directories: its stamp in the
// configuration directory, the refresh before commands on employee
// machines, install-skills, and the refresh that enrol, join and update run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cli/frame/app.h"

namespace tovi::cli {

enum class skillOutcome {
  written,   // the skill was written
  current,   // nothing to do
  modified,  // the copy was changed by hand (or its marker is unreadable): left alone
  foreign,   // a "tovi" entry the client does not manage: left alone
};

// One home copy of the skill: the directory "tovi" in a home skill
// directory, and what the refresh did there.
struct skillDir {
  std::string path;
  skillOutcome outcome = skillOutcome::current;
};

// The configuration directory of an employee machine (one that reaches the
// broker with remote.json rather than a local socket); nothing elsewhere.
std::optional<std::string> employeeDir(const app& a);

// The broker origin named by remote.json in the directory; empty when there
// is none.
std::string remoteBrokerOrigin(const std::string& configDir);

// Whether skills.json holds the digest of the employee variant rendered for
// this directory's broker.
bool skillsStamped(const std::string& configDir);

// Whether the client runs as another user than the owner of home (as root
// under sudo, say), so that it must not write there.
bool skillsOfOtherUser(const app& a, const std::string& home);

// Why a refresh did not happen.
struct refreshFailure {
  bool busy = false;  // another tovi holds the skills lock
  std::string text;
};

// Refreshes the home copies under the skills lock and writes the stamp.
std::expected<std::vector<skillDir>, refreshFailure> refreshUserSkills(const app& a, const std::string& configDir,
                                                                       const std::string& home);

}  // namespace tovi::cli
