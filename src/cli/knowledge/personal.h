// The caller's personal wiki pages and skills, and proposals to the project
// or global layer: the options both commands read, the name rule, the
// broker's refusals and the proposal request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apiwire/content.h"
#include "base/failure.h"
#include "cli/frame/app.h"
#include "cli/frame/options.h"

namespace tovi::cli {

inline constexpr std::size_t kPageLimit = 512 * 1024;
inline constexpr std::size_t kSkillFileLimit = 512 * 1024;
inline constexpr std::size_t kSkillTotalLimit = 2 * 1024 * 1024;
inline constexpr std::size_t kSkillFileCount = 200;
inline constexpr std::size_t kContentRequestLimit = 4 * 1024 * 1024;

struct personalArgs {
  std::vector<std::string> pos;
  std::string title, summary, file;
  bool fileGiven = false;
  std::string message;
  bool asJSON = false;
  bool toProject = false;
  bool toGlobal = false;
};

// Reads the arguments of one subcommand against the options it takes
// (personalSubOptions).
result<personalArgs> parsePersonalArgs(argList args, optionTable allowed);

// A page with its "---" block holding the title and summary (each left out
// when empty), then the body with a final line feed.
result<std::string> composePage(std::string_view title, std::string_view summary, std::string_view body);

// Page and skill names share the skill-name rule.
bool validName(std::string_view name);

// The remotes of the working tree that holds the working directory: code 2
// "要在项目目录里运行" outside one.
result<std::vector<std::string>> proposalRemotes(const app& a);

// Files a proposal and reports the broker's answer.
outcome propose(app& a, apiwire::ProposalPut req);
outcome proposePush(app& a, std::string_view kind, std::string_view scope, std::string_view name,
                    std::string_view message);
outcome proposeDelete(app& a, std::string_view kind, std::string_view scope, std::string_view name,
                      std::string_view message);

// A 404 "接口不存在" (the broker predates the feature) becomes code 1 with
// tooOld; a 403 keeps its message with code 8; anything else is unchanged.
failure contentRefusal(failure f, std::string_view tooOld);

}  // namespace tovi::cli
