// The command frame: start-up, dispatch of the command word and the mapping
// of the outcome to a message and an exit code.
#include <algorithm>
#include <array>
#include <filesystem>

#include "base/format.h"
#include "cli/app.h"
#include "cli/args.h"
#include "cli/handlers.h"
#include "cli/help.h"

namespace tovi::cli {
namespace {

using namespace std::string_view_literals;

bool isManagedKeyWord(std::string_view w) { return w == "s3" || w == "ses" || w == "rekognition"; }

// Step 1 and 2 of start-up: forget the after-update marker, remove the
// executable an update left behind. Nothing here is ever reported.
void clearUpdateLeftovers(app& a) {
  if (a.updated && a.unsetenv) a.unsetenv("TOVI_UPDATED");
  if (!a.executable) return;
  auto exe = a.executable();
  if (!exe) return;
  std::error_code ec;
  auto resolved = std::filesystem::canonical(*exe, ec);
  if (ec) return;
  std::filesystem::remove(resolved.string() + ".old", ec);
}

// Handlers reached by their word alone (test 5 of the dispatch).
std::optional<outcome> dispatchByWord(app& a, std::string_view word, argList rest) {
  if (isManagedKeyWord(word) && !rest.empty()) {
    if (rest[0] == "env" || rest[0] == "creds") return infraManagedCredsCommand(a, word, rest[0], rest.subspan(1));
    if (rest[0] == "run") return infraRunCommand(a, word, rest.subspan(1));
  }
  if (word == "ssh") return sshCommand(a, rest);
  if (word == "ssh-renew") return sshRenew(a, rest);
  if (word == "ssh-config") return sshConfig(a, rest);
  if (word == "run") return runCommand(a, rest);
  if (word == "handoff") return handoffCommand(a, rest);
  if (word == "work") return workCommand(a, rest);
  if (word == "record") return recordCommand(a, rest);
  if (word == "billing") return billingCommand(a, rest);
  if (word == "resource") return resourceCommand(a, rest);
  if (word == "pay") return payCommand(a, rest);
  if (word == "wiki" || word == "skill") return personal(a, word, rest);
  if (word == "sync") return syncCommand(a, rest);
  if (word == "proposals") return proposals(a, rest);
  if (word == "install-skills") {
    if (!rest.empty()) return err(usageError("install-skills 不接受参数"));
    return installSkills(a);
  }
  if (word == "enroll") return enroll(a, rest);
  if (word == "join") return join(a, rest);
  if (word == "update") return updateCommand(a, rest);
  if (word == "plugin") return plugin(a, rest);
  return std::nullopt;
}

outcome versionCommand(app& a, const parsedArgs& p) {
  if (!p.pos.empty() || p.asJSON) return err(usageError("version 不接受参数"));
  return a.print(format("tovi %s\n", kClientVersion));
}

}  // namespace

bool asksHelp(argList args) {
  for (const auto& arg : args) {
    if (arg == "--") return false;
    if (arg == "-h" || arg == "--help") return true;
  }
  return false;
}

const std::array<std::string_view, 39>& knownCommands() {
  static constexpr std::array<std::string_view, 39> words = {
      "whoami"sv,     "doctor"sv,      "list"sv,           "get"sv,
      "env"sv,        "run"sv,         "sync"sv,           "wiki"sv,
      "skill"sv,      "proposals"sv,   "handoff"sv,        "work"sv,
      "record"sv,     "billing"sv,     "resource"sv,       "pay"sv,
      "plugin"sv,     "project"sv,     "server"sv,         "cloudfront"sv,
      "dns"sv,        "port"sv,        "domain"sv,         "accounts"sv,
      "machines"sv,   "paseo"sv,       "paseo-provider"sv, "ses"sv,
      "s3"sv,         "rekognition"sv, "status"sv,         "ssh"sv,
      "ssh-config"sv, "enroll"sv,      "join"sv,           "update"sv,
      "completion"sv, "help"sv,        "version"sv};
  return words;
}

bool isKnownCommand(std::string_view word) {
  const auto& words = knownCommands();
  return std::find(words.begin(), words.end(), word) != words.end();
}

outcome dispatch(app& a, const std::vector<std::string>& args) {
  if (args.empty()) return err(usageError("缺少命令"));
  const std::string& word = args[0];
  const argList rest = argList(args).subspan(1);

  if (word == "-h" || word == "--help") return a.print(usageText());
  if (word == "help") return helpCommand(a, rest);
  if (word == "doctor") return doctorCommand(a, rest);
  if (word == "completion") return completionCommand(a, rest);

  if (word == "ssh") {
    if (!rest.empty() && (rest[0] == "-h" || rest[0] == "--help")) return printCommandHelp(a, word, {});
  } else if (isKnownCommand(word) && asksHelp(rest)) {
    return printCommandHelp(a, word, rest);
  }

  if (auto handled = dispatchByWord(a, word, rest)) return *handled;
  if (!isKnownCommand(word)) return err(usageError(format("未知命令 %q", word)));
  if (isInfraGroup(word)) return infraCommand(a, word, rest);

  // list, get, env, whoami and version.
  const bool withProject = word == "list" || word == "get" || word == "env";
  auto parsed = parseArgsEx(rest, true, withProject, word == "env");
  if (!parsed) return err(parsed.error());
  if (!parsed->format.empty()) {
    if (parsed->asJSON) return err(usageError("--format 和 --json 不能一起用"));
    if (parsed->format != "sh" && parsed->format != "dotenv")
      return err(usageError(format("env 的 --format 只能是 sh 或 dotenv，不是 %q", parsed->format)));
  }
  if (word == "version") return versionCommand(a, *parsed);
  return credentialCommand(a, word, *parsed);
}

int runMain(app& a, const std::vector<std::string>& args) {
  outcome result;
  // Nothing thrown below ends the process without its message and code.
  try {
    try {
      clearUpdateLeftovers(a);
    } catch (...) {  // the start-up clean-up never reports
    }
    result = checkUpdate(a, args);
    if (result) {
      autoInstallSkills(a, args);
      result = dispatch(a, args);
    }
  } catch (const std::exception& e) {
    result = err(plainError(e.what()));
  } catch (...) {
    result = err(plainError("unexpected error"));
  }
  if (result) return 0;
  const failure& f = result.error();
  if (!f.msg.empty()) {
    (void)a.eprint(format("tovi: %s\n", f.msg));
    if (f.code == 2 && !f.noUsage) (void)a.eprint(usageText());
  }
  return f.code;
}

}  // namespace tovi::cli
