// The command frame: start-up, dispatch of the command word and the mapping
// of the outcome to a message and an exit code.
#include <filesystem>

#include "base/format.h"
#include "cli/frame/app.h"
#include "cli/frame/args.h"
#include "cli/frame/commands.h"
#include "cli/frame/handlers.h"
#include "cli/frame/help.h"

namespace tovi::cli {
namespace {

// The first work of start-up: forget the after-update marker, remove the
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

outcome versionCommand(app& a, const parsedArgs& p) {
  if (!p.pos.empty() || p.asJSON) return err(usageError("version 不接受参数"));
  return a.print(format("tovi %s\n", kClientVersion));
}

// Whether the arguments ask for the entry's help page.
bool wantsHelp(const commandEntry& entry, argList args) {
  switch (entry.help) {
    case helpScan::anywhere:
      return asksHelp(args);
    case helpScan::leading:
      return !args.empty() && (args[0] == "-h" || args[0] == "--help");
    case helpScan::handler:
      break;
  }
  return false;
}

}  // namespace

bool asksHelp(argList args) {
  for (const auto& arg : args) {
    if (arg == "--") return false;
    if (arg == "-h" || arg == "--help") return true;
  }
  return false;
}

const std::vector<std::string_view>& knownCommands() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> out;
    for (const commandEntry& e : commandTable())
      if (!e.hidden) out.push_back(e.word);
    return out;
  }();
  return words;
}

outcome credentialWord(app& a, std::string_view word, argList args) {
  auto parsed = parseArgsWith(wordOptions(*findCommand(word)), args);
  if (!parsed) return err(parsed.error());
  if (!parsed->format.empty()) {
    if (parsed->asJSON) return err(usageError("--format 和 --json 不能一起用"));
    if (parsed->format != "sh" && parsed->format != "dotenv")
      return err(usageError(format("env 的 --format 只能是 sh 或 dotenv，不是 %q", parsed->format)));
  }
  if (word == "version") return versionCommand(a, *parsed);
  return credentialCommand(a, word, *parsed);
}

outcome dispatch(app& a, const std::vector<std::string>& args) {
  if (args.empty()) return err(usageError("缺少命令"));
  const std::string& word = args[0];
  const argList rest = argList(args).subspan(1);

  if (word == "-h" || word == "--help") return a.print(usageText());
  const commandEntry* entry = findCommand(word);
  if (!entry) return err(usageError(format("未知命令 %q", word)));
  if (wantsHelp(*entry, rest)) return printCommandHelp(a, word, entry->help == helpScan::leading ? argList{} : rest);
  if (entry->run) return entry->run(a, word, rest);
  return routeSubcommand(a, *entry, rest);
}

int runMain(app& a, const std::vector<std::string>& args) {
  outcome result;
  // Nothing thrown below ends the process without its message and code.
  try {
    try {
      clearUpdateLeftovers(a);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the start-up clean-up never reports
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
    if (f.is(exitCode::usage) && !f.noUsage) (void)a.eprint(usageText());
  }
  return f.code;
}

}  // namespace tovi::cli
