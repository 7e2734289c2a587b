/*
 * Settles which project a command acts on and opens its client with that project set.
 * openWithProject tries the option and the environment first, then connects, and only for a broker
 * not reached over a socket sends the work tree's git remotes for a lookup. The lookup ends in one
 * project, an ambiguous list or nothing, and openWithProject turns the last two into refusals
 * where needed. readTextArg stands apart and reads option text from the command line, a file or
 * standard input.
 */
#include "cli/frame/repoproject.h"

#include <algorithm>

#include "apiwire/credentials.h"
#include "base/format.h"
#include "cli/frame/app.h"
#include "gitwork/worktree.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace tovi::cli {
namespace {

constexpr millis kResolveTimeout{5000};

// 400, 404 and 405: the broker knows no such lookup or no such repository.
bool meansNoMatch(const failure& f) { return f.status == 400 || f.status == 404 || f.status == 405; }

// The distinct valid project names of the matches, in order, and the remote
// of the first match kept.
projectChoice choiceOf(const apiwire::ProjectResolveResponse& reply) {
  std::vector<std::string> names;
  std::string remote;
  for (const auto& m : reply.matches) {
    // Names from the reply pass the same test as typed ones, since the chosen one is set on the
    // client; an invalid name does not count as a match.
    if (!validProjectName(m.project)) continue;
    if (names.empty()) remote = m.remote;
    // Several remotes can lead to one project. Matches a, a give project a with the first remote,
    // while a, b, a give the ambiguous list a, b and an empty project.
    if (std::ranges::find(names, m.project) == names.end()) names.push_back(m.project);
  }
  projectChoice choice;
  if (names.size() == 1) {
    choice.project = names[0];
    choice.fromRepo = true;
    choice.remote = printable(remote);
  } else if (names.size() > 1) {
    choice.ambiguous = std::move(names);
  }
  return choice;
}

result<std::string> readOptionFile(std::string_view path, std::string_view fileName) {
  const std::string p(path);
  auto cantRead = [&](const platform::sysError& e) {
    return err(fail(exitCode::failed, format("无法读取 %s（%s）：%v", fileName, p, e.text)));
  };
  auto file = platform::openReadOnly(p);
  if (!file) return cantRead(file.error());
  // Looks at the opened file rather than the path, so the test and the read concern the same file.
  auto info = platform::lookAt(*file);
  if (!info) return cantRead(info.error());
  if (info->kind == platform::entryKind::directory) return err(usageError(format("%s 不能是目录：%s", fileName, p)));
  // Asks for one byte past the limit, 131073, so that readTextArg can tell a file of exactly
  // 131072 bytes from a longer one.
  auto bytes = platform::readUpTo(*file, kTextArgLimit + 1);
  if (!bytes) return err(fail(exitCode::failed, format("读取 %s 失败：%v", fileName, bytes.error().text)));
  return std::move(*bytes);
}

result<std::string> readStdinArg(const app& a, std::string_view fileName) {
  auto bytes = readAll(*a.in, kTextArgLimit);
  if (!bytes) return err(fail(exitCode::failed, format("读取 %s 失败：%v", fileName, bytes.error())));
  return std::move(*bytes);
}

}  // namespace

result<std::string> projectFor(const app& a, const parsedArgs& p) {
  // Once --project is given the environment is not consulted, so an invalid name is refused rather
  // than replaced by TOVI_PROJECT. An empty TOVI_PROJECT counts as unset.
  if (p.projectSet) {
    if (!validProjectName(p.project))
      return err(usageError(format("--project 的项目名 %q 不合法，%s", p.project, kProjectNameHint)));
    return p.project;
  }
  std::string env = a.getenv("TOVI_PROJECT");
  if (env.empty()) return std::string();
  if (!validProjectName(env))
    return err(usageError(format("环境变量 %s 的项目名 %q 不合法，%s", "TOVI_PROJECT", env, kProjectNameHint)));
  return env;
}

std::vector<std::string> repoRemotes(const app& a) {
  auto wd = a.getwd ? a.getwd() : platform::workingDirectory();
  if (!wd) return {};
  auto tree = gitwork::findWorkTree(*wd);
  if (!tree || !tree->found) return {};
  std::vector<std::string> keys;
  // The cap counts kept keys, and an overlong key uses up no place. Of 20 keys with the first 3
  // too long, keys 4 to 19 are kept and the loop stops at the 20th.
  for (auto& key : tree->remotes) {
    if (keys.size() == kMaxRepoRemotes) break;
    if (key.size() <= kMaxRemoteKeyLength) keys.push_back(std::move(key));
  }
  return keys;
}

result<projectChoice> resolveProject(const app& a, const client& c, bool allowRepo, const parsedArgs& p) {
  auto project = projectFor(a, p);
  if (!project) return err(project.error());
  if (!project->empty()) return projectChoice{*project, false, {}, {}};
  if (!allowRepo || p.projectSet) return projectChoice{};
  const auto remotes = repoRemotes(a);
  if (remotes.empty()) return projectChoice{};
  auto body = c.post("/v1/project/resolve", apiwire::encodeProjectResolveRequest(remotes), kResolveTimeout);
  if (!body) {
    // No match is an empty choice, which leaves the caller to decide whether a project is
    // required. Other failures, such as a status of 500, end the command.
    if (meansNoMatch(body.error())) return projectChoice{};
    return err(body.error());
  }
  auto reply = apiwire::decodeProjectResolveResponse(*body);
  if (!reply) return err(undecodable(reply.error()));
  return choiceOf(*reply);
}

std::string msgAmbiguous(const std::vector<std::string>& projects) {
  std::string joined;
  for (const auto& p : projects) joined += (joined.empty() ? "" : "、") + p;
  return format("这个仓库的远程地址对应多个项目：%s；用 --project 指定", joined);
}

// A failed write is ignored, so the notice cannot stop the command.
void repoNotice(const app& a, const projectChoice& choice) {
  (void)a.eprint(format("按仓库 %s 认出项目 %s\n", printable(choice.remote), choice.project));
}

result<projectClient> openWithProject(app& a, openOptions opts, const parsedArgs& p) {
  if (opts.all && p.projectSet) return err(usageError("--all 和 --project 不能同时使用"));
  projectChoice choice;
  // Under --all a TOVI_PROJECT is passed over without a refusal; only an explicit --project
  // conflicts. Otherwise a bad name is refused here, before any connection is opened.
  if (!opts.all) {
    auto project = projectFor(a, p);
    if (!project) return err(project.error());
    choice.project = *project;
  }
  auto where = locate(a);
  if (!where) return err(where.error());
  auto c = open(a, *where);
  if (!c) return err(c.error());
  const bool overSocket = !where->socketPath.empty();
  if (!overSocket) a.remoteCaller = true;
  if (!opts.all && choice.project.empty() && !overSocket) {
    // This reads the option and environment again; both gave nothing above, so it goes on to the
    // remotes.
    auto resolved = resolveProject(a, *c, true, p);
    if (!resolved) return err(resolved.error());
    if (!resolved->ambiguous.empty()) return err(usageError(msgAmbiguous(resolved->ambiguous)));
    // Enforced only on this remote path; over a socket the command goes on with an empty project
    // even when required is set.
    if (resolved->project.empty() && opts.required) return err(usageError("远程主机要用 --project 指定项目"));
    choice = std::move(*resolved);
  }
  if (!choice.project.empty()) {
    // Must be set before the client is moved into the result below.
    c->project = choice.project;
    c->projectFromRepo = choice.fromRepo;
    if (opts.notice && choice.fromRepo) repoNotice(a, choice);
  }
  return projectClient{std::move(*c), std::move(choice)};
}

result<std::string> readTextArg(const app& a, std::string_view inlineValue, bool inlineSet, std::string_view fileValue,
                                bool fileSet, std::string_view inlineName, std::string_view fileName) {
  if (inlineSet && fileSet) return err(usageError(format("%s 和 %s 不能同时使用", inlineName, fileName)));
  if (!fileSet) return std::string(inlineValue);
  auto text = fileValue == "-" ? readStdinArg(a, fileName) : readOptionFile(fileValue, fileName);
  if (!text) return text;
  if (text->size() > kTextArgLimit)
    return err(usageError(format("%s 内容超过 %d KiB 上限", fileName, kTextArgLimit / 1024)));
  return text;
}

}  // namespace tovi::cli
