// Real git for the tests where git is the peer: repositories, submodules,
// separate git directories and linked work trees made by git itself.
#pragma once

#include <string>
#include <vector>

namespace tovi::testing {

// Runs git in cwd with a configuration of its own (no system or user
// file, a fixed author, file transport allowed for local submodules);
// its standard output; throws when git fails.
std::string git(const std::string& cwd, const std::vector<std::string>& args);

// A repository at dir with one empty commit.
void gitRepo(const std::string& dir);

}  // namespace tovi::testing
