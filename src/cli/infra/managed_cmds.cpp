// creds, env and run of ses, s3 and rekognition: the broker-managed keys of
// one project resource printed, as export lines, or in a child's
// environment.
#include <algorithm>
#include <variant>

#include "base/format.h"
#include "base/text.h"
#include "cli/credentials/run.h"
#include "cli/frame/handlers.h"
#include "cli/frame/repoproject.h"
#include "cli/infra/infra.h"
#include "cli/infra/managed_keys.h"
#include "cli/infra/ses_s3.h"
#include "redact/redact.h"

namespace tovi::cli {
namespace {

// Fetches the keys the broker manages for one SES, S3 or Rekognition resource, then prints them or
// starts a command with them in its environment. managedKeyCommand routes env, creds and run here
// and leaves other words to infraCommand. All three parse their options with a table row, let
// connectFor settle the client and project, and call fetchFor. The keys travel on as one variant,
// and the helpers after that pick their form by the type it holds.
std::string_view runUsage(std::string_view group) {
  if (group == "ses")
    return "ses run 的格式是 tovi ses run [--zone 域名] [--region r] [--project p] [--redact] -- <命令> [参数...]";
  if (group == "s3") return "s3 run 的格式是 tovi s3 run <名字> [--project p] [--redact] -- <命令> [参数...]";
  return "rekognition run 的格式是 tovi rekognition run [--collection 名字] [--region r] [--project p] [--redact] -- "
         "<命令> [参数...]";
}

// The broker refused for want of a project.
bool isNeedProjectError(const failure& f) {
  // Status 400 alone does not say what was wrong, so the message is searched for the word in
  // Chinese or, in any letter case, in English. fetchFor acts on the answer only for a remote
  // client that has no project.
  if (f.kind == failureKind::plain || f.status != 400) return false;
  return f.msg.find("项目") != std::string::npos || asciiLower(f.msg).find("project") != std::string::npos;
}

struct managedClient {
  client c;
  bool remote = false;
};

// The project from --project (empty counts as not given) or TOVI_PROJECT,
// else on a remote broker from the repository; then the client.
result<managedClient> connectFor(app& a, const options& opts) {
  parsedArgs p;
  if (!opts.value("project").empty()) {
    p.project = std::string(opts.value("project"));
    p.projectSet = true;
  }
  // Comes before the connection is opened, so an error in the choice of project is reported
  // without one.
  auto project = projectFor(a, p);
  if (!project) return err(project.error());
  auto where = locate(a);
  if (!where) return err(where.error());
  auto c = open(a, *where);
  if (!c) return err(c.error());
  managedClient mc{std::move(*c), where->socketPath.empty()};
  a.remoteCaller = mc.remote;
  mc.c.project = *project;
  // Unlike settleProject, this does not refuse an empty choice. The fetch goes ahead without a
  // project, and fetchFor turns the broker's refusal into the hint to use --project.
  if (project->empty() && mc.remote) {
    auto choice = resolveProject(a, mc.c, true, p);
    if (!choice) return err(choice.error());
    if (!choice->ambiguous.empty()) return err(usageError(msgAmbiguous(choice->ambiguous)));
    mc.c.project = choice->project;
    mc.c.projectFromRepo = choice->fromRepo;
  }
  return mc;
}

// One service's key set, as fetched.
using managedKeys = std::variant<ManagedSESResponse, ManagedS3Response, ManagedRekognitionResponse>;

result<managedKeys> fetchFor(const managedClient& mc, std::string_view group, const options& opts) {
  // The three fetches return different result types; this turns each into the common variant and
  // handles their failures in one place.
  auto wrap = [&mc](auto got) -> result<managedKeys> {
    if (got) return managedKeys(std::move(*got));
    if (mc.remote && mc.c.project.empty() && isNeedProjectError(got.error()))
      return err(usageError("远程主机要用 --project 指定项目"));
    return err(got.error());
  };
  // at(0) relies on the S3 rows asking for exactly one positional. The other two services take
  // their resource from options, which may be empty. A group that is neither s3 nor ses is treated
  // as rekognition.
  if (group == "s3") return wrap(fetchManagedS3(mc.c, opts.pos.at(0)));
  if (group == "ses") return wrap(fetchManagedSES(mc.c, opts.value("zone"), opts.value("region")));
  return wrap(fetchManagedRekognition(mc.c, opts.value("collection"), opts.value("region")));
}

// The plain S3 set, the plain SES set, or the four Rekognition names.
envMap plainVariables(const managedKeys& keys) {
  if (const auto* ses = std::get_if<ManagedSESResponse>(&keys)) return managedSESCredEnv(false, *ses);
  if (const auto* s3 = std::get_if<ManagedS3Response>(&keys)) return managedS3CredEnv(*s3);
  // Two misses leave only Rekognition. If a fourth type joined the variant without a branch here,
  // std::get would throw.
  return managedRekognitionCredEnv(std::get<ManagedRekognitionResponse>(keys));
}

// run also gives a Rekognition child the same key under the AWS_ names.
envMap runVariables(const managedKeys& keys) {
  envMap vars = plainVariables(keys);
  if (const auto* rek = std::get_if<ManagedRekognitionResponse>(&keys)) {
    // Added for run only: env prints plainVariables and so does not show these three names.
    vars["AWS_ACCESS_KEY_ID"] = rek->AWSAccessKeyID;
    vars["AWS_SECRET_ACCESS_KEY"] = rek->AWSSecretAccessKey;
    vars["AWS_REGION"] = rek->Region;
  }
  return vars;
}

std::string credsText(const managedKeys& keys) {
  std::string b;
  if (const auto* ses = std::get_if<ManagedSESResponse>(&keys)) {
    writeSESCreds(b, credentialsOf(*ses));
  } else if (const auto* s3 = std::get_if<ManagedS3Response>(&keys)) {
    writeS3Creds(b, credentialsOf(*s3));
  } else {
    writeRekognitionCreds(b, credentialsOf(std::get<ManagedRekognitionResponse>(keys)));
  }
  return b;
}

apiwire::json credsJSON(const managedKeys& keys) {
  // The lambda is compiled for each type in the variant, so a new key set needs its own
  // credentialsOf and toJSON before this builds.
  return std::visit([](const auto& k) { return ops::toJSON(credentialsOf(k)); }, keys);
}

outcome printEnv(app& a, const envMap& vars, bool asJSON) {
  if (!asJSON) {
    auto text = formatEnvVars(vars);
    if (!text) return err(text.error());
    return a.print(*text);
  }
  // The text form leaves its errors to formatEnvVars; the JSON form does not go through it and has
  // to check the names itself.
  if (auto ok = checkNames(vars); !ok) return err(ok.error());
  apiwire::json env = apiwire::json::object();
  for (const auto& [name, value] : vars) env[name] = value;  // sorted: the map's order
  apiwire::json body = apiwire::json::object();
  body["env"] = std::move(env);
  // Compact output, such as {"env":{"AWS_REGION":"us-east-1"}}. With replace, bytes that are not
  // valid UTF-8 become the replacement character; the default handler would throw.
  return printJSON(a, body.dump(-1, ' ', false, apiwire::json::error_handler_t::replace));
}

}  // namespace

// These rows stay out of infraCommands and serve only to parse the options of run. They have no
// params function, so they must not reach submitInfra. The array is static, which keeps the
// returned reference valid, and the indexes below follow its order.
const infraCmd& managedRunRow(std::string_view group) {
  static const infraCmd rows[] = {
      {.name = "ses run", .op = "ses.creds", .values = {"project", "zone", "region"}, .bools = {"redact"}},
      {.name = "s3 run", .op = "s3.creds", .minPos = 1, .maxPos = 1, .values = {"project"}, .bools = {"redact"}},
      {.name = "rekognition run",
       .op = "rekognition.creds",
       .values = {"project", "collection", "region"},
       .bools = {"redact"}},
  };
  if (group == "ses") return rows[0];
  if (group == "s3") return rows[1];
  return rows[2];
}

// parseInfra records these two options even though the run rows do not list them, so
// managedRunCommand refuses them after parsing. The two places must name the same options.
bool managedRunTakes(std::string_view option) { return option != "--json" && option != "--no-wait"; }

namespace {

// env and creds: the managed keys printed.
outcome managedCredsCommand(app& a, std::string_view group, std::string_view sub, argList args) {
  // managedKeyCommand has cut the subcommand off, but findInfra needs it to find the row, so it
  // goes back in front: for s3 env photos the words are env and photos.
  std::vector<std::string> words{std::string(sub)};
  words.insert(words.end(), args.begin(), args.end());
  auto match = findInfra(group, words);
  if (!match) return err(match.error());
  auto opts = parseInfra(*match->row, match->rest);
  if (!opts) return err(opts.error());
  auto mc = connectFor(a, *opts);
  if (!mc) return err(mc.error());
  auto keys = fetchFor(*mc, group, *opts);
  if (!keys) return err(keys.error());
  if (sub == "env") return printEnv(a, plainVariables(*keys), opts->asJSON);
  if (opts->asJSON) return printJSON(a, credsJSON(*keys).dump(-1, ' ', false, apiwire::json::error_handler_t::replace));
  return a.print(credsText(*keys));
}

// run: a command run with the managed keys.
outcome managedRunCommand(app& a, std::string_view group, argList args) {
  // The first -- is the divider, and later ones belong to the command. For s3 run photos --redact
  // -- ls -- x, the options are photos and --redact, the command is ls, and its arguments are --
  // and x.
  const auto dashes = std::find(args.begin(), args.end(), "--");
  // Requires a word after the divider. The command and the start of its arguments, dashes + 1 and
  // dashes + 2, are read further down without another test.
  if (dashes == args.end() || dashes + 1 == args.end()) return err(usageError(std::string(runUsage(group))));
  const infraCmd& row = managedRunRow(group);
  auto opts = parseInfra(row, args.first(static_cast<std::size_t>(dashes - args.begin())));
  if (!opts) return err(opts.error());
  // What managedRunTakes leaves out.
  if (opts->asJSON || opts->noWait) return err(usageError(format("%s 不支持 --json 或 --no-wait", row.name)));
  auto mc = connectFor(a, *opts);
  if (!mc) return err(mc.error());
  auto keys = fetchFor(*mc, group, *opts);
  if (!keys) return err(keys.error());
  const envMap vars = runVariables(*keys);
  // Checked before the merge, so a name that is refused stops the command before a child is
  // started.
  if (auto ok = checkNames(vars); !ok) return err(ok.error());

  const preparedCommand cmd{*(dashes + 1), std::vector<std::string>(dashes + 2, args.end()),
                            mergeEnv(a.environ(), vars)};
  if (!opts->flag("redact")) return runChild(a, cmd, kCannotStart, kWaitFailed);
  // Only the values to be hidden go in here. Names that isManagedMetadataKey picks out are
  // skipped, yet the child still gets them, because cmd was built from all of vars.
  envMap secrets;
  for (const auto& [name, value] : vars)
    if (!redact::isManagedMetadataKey(name)) secrets[name] = value;
  return runChildRedacted(a, cmd, secrets, kCannotStart, kWaitFailed);
}

}  // namespace

// Only the first word is compared, so env, creds or run after an option is not caught here. No
// arguments at all also goes to infraCommand.
outcome managedKeyCommand(app& a, std::string_view word, argList args) {
  if (!args.empty()) {
    if (args[0] == "env" || args[0] == "creds") return managedCredsCommand(a, word, args[0], args.subspan(1));
    if (args[0] == "run") return managedRunCommand(a, word, args.subspan(1));
  }
  return infraCommand(a, word, args);
}

}  // namespace tovi::cli
