// run: the caller's credentials (and, on request, the project's managed
// keys) in the environment of a program started directly, its exit code
// passed through, its output optionally redacted.
#include "cli/credentials/run.h"

#include <algorithm>
#include <utility>

#include "apiwire/credentials.h"
#include "base/format.h"
#include "base/text.h"
#include "base/urlpath.h"
#include "cli/frame/handlers.h"
#include "cli/frame/repoproject.h"
#include "cli/infra/managed_keys.h"
#include "redact/redact.h"

namespace tovi::cli {
namespace {

// The refusal of a command line that is not run's: its usage row.
failure runUsage() { return usageError(format("run 的格式是 %s", findCommand("run")->usage.synopsis)); }

struct runArgs {
  parsedArgs base;  // the project and the positionals, for the project choice
  std::vector<std::string> only;
  std::vector<std::string> withS3;
  bool withSES = false;
  std::string withRekognition;
  bool redact = false;
};

outcome checkCredentialList(std::string_view v) {
  if (splitItems(v).empty()) return err(usageError("选项 --only 需要至少一个凭证名"));
  return {};
}

outcome checkBucketList(std::string_view v) {
  if (splitItems(v).empty()) return err(usageError("选项 --with-s3 需要至少一个 S3 桶名"));
  return {};
}

constexpr optionDef kOptions[] = {
    {.name = "--project",
     .valueName = "project",
     .describe = "项目",
     .placeholder = "项目",
     .helpText = "指定项目（覆盖 $TOVI_PROJECT 与目录/仓库推断）"},
    {.name = "--only",
     .list = true,
     .check = checkCredentialList,
     .valueName = "creds",
     .describe = "仅注入指定凭证",
     .placeholder = "c1,c2",
     .helpText = "仅拉取并注入指定凭证名（最小集合，可逗号分隔或重复传参）"},
    {.name = "--with-s3",
     .list = true,
     .check = checkBucketList,
     .valueName = "buckets",
     .describe = "附带 S3 凭证",
     .placeholder = "b1,b2",
     .helpText = "按需附带注入项目 S3 桶凭证（多桶或与 SES 共用时自动命名空间化）"},
    {.name = "--with-ses",
     .kind = optionKind::flag,
     .describe = "附带 SES 凭证",
     .helpText = "按需附带注入项目 SES 发信凭证"},
    {.name = "--with-rekognition",
     .trim = true,
     .valueName = "collection",
     .describe = "附带 Rekognition 凭证",
     .placeholder = "面孔库",
     .helpText = "按需附带注入项目 Rekognition 托管凭证（REKOGNITION_*）"},
    {.name = "--redact",
     .kind = optionKind::flag,
     .describe = "流式脱敏输出",
     .helpText = "流式拦截子进程 stdout/stderr 中出现的注入密文，替换为 [REDACTED:<ENV>]"},
};

constexpr optionGrammar kGrammar{.options = kOptions};

// The options before "--".
result<runArgs> parseRunArgs(std::span<const std::string> args) {
  auto parsed = parseOptions(kGrammar, args);
  if (!parsed) return err(parsed.error());
  if (!parsed->pos.empty()) return err(runUsage());
  runArgs r;
  if (auto project = parsed->maybe("--project")) {
    r.base.project = std::move(*project);
    r.base.projectSet = true;
  }
  r.only = parsed->items("--only");
  r.withS3 = parsed->items("--with-s3");
  r.withSES = parsed->has("--with-ses");
  r.withRekognition = parsed->value("--with-rekognition");
  r.redact = parsed->has("--redact");
  return r;
}

// Both maps get every variable: what the child receives, and what the
// redacting writers replace.
struct gathered {
  envMap injected;
  envMap secrets;
};

// Each credential of --only once, in order; the first to supply a name wins.
outcome addNamedCredentials(const client& c, const std::vector<std::string>& only, gathered& g) {
  std::vector<std::string> asked;
  for (const auto& name : only) {
    if (std::find(asked.begin(), asked.end(), name) != asked.end()) continue;
    asked.push_back(name);
    auto body = c.getJSON("/v1/credentials/" + pathEscape(name));
    if (!body) return err(body.error());
    auto cred = apiwire::decodeCredentialValue(*body);
    if (!cred) return err(undecodable(cred.error()));
    for (const auto& f : cred->fields) {
      if (g.injected.contains(f.env)) continue;
      g.injected[f.env] = f.value;
      g.secrets[f.env] = f.value;
    }
  }
  return {};
}

outcome addProjectEnv(const client& c, gathered& g) {
  auto body = c.getJSON("/v1/env");
  if (!body) return err(body.error());
  auto env = apiwire::decodeEnvResponse(*body);
  if (!env) return err(undecodable(env.error()));
  g.injected = env->env;
  g.secrets = env->env;
  return {};
}

// The managed keys replace credentials of the same name in the child's
// environment; only the secret ones are masked (a credential's value of
// such a name stays masked).
outcome addManagedKeys(app& a, const client& c, const runArgs& r, gathered& g) {
  auto managed = fetchRunManagedEnv(a, c, r.withS3, r.withSES, r.withRekognition);
  if (!managed) return err(managed.error());
  for (const auto& [name, value] : *managed) {
    g.injected[name] = value;
    if (!redact::isManagedMetadataKey(name)) g.secrets[name] = value;
  }
  return {};
}

result<gathered> gather(app& a, const runArgs& r) {
  auto project = projectFor(a, r.base);
  if (!project) return err(project.error());
  auto where = locate(a);
  if (!where) return err(where.error());
  auto c = open(a, *where);
  if (!c) return err(c.error());
  const bool remote = where->socketPath.empty();
  a.remoteCaller = remote;
  if (project->empty()) {
    // Several matching projects: go on without one.
    auto choice = resolveProject(a, *c, remote, r.base);
    if (!choice) return err(choice.error());
    c->project = choice->project;
    c->projectFromRepo = choice->fromRepo;
  } else {
    c->project = *project;
  }

  gathered g;
  auto got = r.only.empty() ? addProjectEnv(*c, g) : addNamedCredentials(*c, r.only, g);
  if (!got) return err(got.error());
  if (!r.withS3.empty() || r.withSES || !r.withRekognition.empty()) {
    if (auto ok = addManagedKeys(a, *c, r, g); !ok) return err(ok.error());
  }
  if (auto ok = checkNames(g.injected); !ok) return err(ok.error());
  return g;
}

}  // namespace

optionTable runOptions() { return kOptions; }

outcome runCommand(app& a, std::string_view, argList args) {
  const auto dashes = std::find(args.begin(), args.end(), "--");
  if (dashes == args.end() || dashes + 1 == args.end()) return err(runUsage());
  auto parsed = parseRunArgs(args.first(static_cast<std::size_t>(dashes - args.begin())));
  if (!parsed) return err(parsed.error());
  auto g = gather(a, *parsed);
  if (!g) return err(g.error());

  const preparedCommand cmd{*(dashes + 1), std::vector<std::string>(dashes + 2, args.end()),
                            mergeEnv(a.environ(), g->injected)};
  if (parsed->redact) return runChildRedacted(a, cmd, g->secrets, kCannotStart, kWaitFailed);
  return runChild(a, cmd, kCannotStart, kWaitFailed);
}

}  // namespace tovi::cli
