// Which project a command acts on: --project, else TOVI_PROJECT, else on a
// remote broker the project whose repository matches the work tree's git
// remotes. Also the helpers the project-scoped commands share: opening the
// client with its project, option text read inline or from a file, and the
// control-character filter for text shown to the user.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/format.h"
#include "cli/frame/args.h"
#include "cli/frame/connect.h"
#include "content/skillfiles.h"

namespace tovi::cli {

struct app;

// Project, host and machine names follow the one rule of content.
using content::projectNamePattern;
using content::validProjectName;
inline constexpr std::string_view kProjectNameHint = "只能用小写字母、数字和连字符，以字母或数字开头，最长 63 个字符";
inline constexpr std::size_t kMaxRepoRemotes = 16;
inline constexpr std::size_t kMaxRemoteKeyLength = 512;
inline constexpr std::size_t kTextArgLimit = 128 * 1024;

struct projectChoice {
  std::string project;
  bool fromRepo = false;
  std::string remote;                  // the matching remote key, printable
  std::vector<std::string> ambiguous;  // several matches; project is empty then
};

// The project of --project or TOVI_PROJECT; empty when neither is set.
result<std::string> projectFor(const app& a, const parsedArgs& p);

// Up to 16 remote keys (each at most 512 bytes) of the working directory's
// work tree; empty on any problem.
std::vector<std::string> repoRemotes(const app& a);

// The project choice; the repository is asked only when allowRepo is set and
// neither --project nor TOVI_PROJECT names a project.
result<projectChoice> resolveProject(const app& a, const client& c, bool allowRepo, const parsedArgs& p);

std::string msgAmbiguous(const std::vector<std::string>& projects);
// "按仓库 %s 认出项目 %s" on standard error.
void repoNotice(const app& a, const projectChoice& choice);

struct openOptions {
  bool required = false;  // a remote broker needs a project to go on
  bool all = false;       // --all: across projects, no project at all
  bool notice = false;    // say so when the project came from the repository
};

struct projectClient {
  client c;
  projectChoice choice;
};

// Chooses the project, opens the client and sets the project on it.
result<projectClient> openWithProject(app& a, openOptions opts, const parsedArgs& p);

// The text of an option given inline (--summary) or through a file
// (--summary-file, "-" for standard input), at most 128 KiB.
result<std::string> readTextArg(const app& a, std::string_view inlineValue, bool inlineSet, std::string_view fileValue,
                                bool fileSet, std::string_view inlineName, std::string_view fileName);

}  // namespace tovi::cli
