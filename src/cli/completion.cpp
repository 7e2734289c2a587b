// `tovi completion <shell>`: completion scripts for bash, zsh, fish and
// PowerShell. The word lists are written into the script when it is made, so
// the shell never runs tovi while the user types.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "cli/handlers.h"
#include "cli/infra.h"

namespace tovi::cli {
namespace {

using wordList = std::vector<std::string_view>;
// Group name to its sub-words; std::map keeps the names in byte order.
using groupMap = std::map<std::string_view, wordList>;

constexpr std::string_view kShells[] = {"bash", "zsh", "fish", "powershell"};

struct fixedGroup {
  std::string_view name;
  wordList words;
};

const std::vector<fixedGroup>& fixedGroups() {
  static const std::vector<fixedGroup> groups = {
      {"wiki", {"add", "rm", "push", "list"}},
      {"skill", {"add", "rm", "push", "list"}},
      {"handoff", {"create", "list", "get", "wait", "cancel"}},
      {"work", {"create", "update", "deploy", "list", "get"}},
      {"record", {"set", "list", "get"}},
  };
  return groups;
}

constexpr std::string_view kManagedKeyGroups[] = {"ses", "s3", "rekognition"};

void addOnce(wordList& words, std::string_view w) {
  if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
}

std::vector<std::string_view> splitBlanks(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t end = std::min(s.find(' ', start), s.size());
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Built afresh for every script: the fixed groups, the second words of the
// infrastructure rows, then run for the managed-key groups.
groupMap subcommandGroups() {
  groupMap groups;
  for (const auto& g : fixedGroups())
    for (std::string_view w : g.words) addOnce(groups[g.name], w);
  for (const infraCmd& row : infraCommands()) {
    const auto words = splitBlanks(row.name);
    if (words.size() >= 2) addOnce(groups[words[0]], words[1]);
  }
  for (std::string_view g : kManagedKeyGroups) addOnce(groups[g], "run");
  return groups;
}

std::string join(const auto& words, std::string_view sep, std::string_view before = "", std::string_view after = "") {
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += sep;
    out += before;
    out += w;
    out += after;
  }
  return out;
}

std::string commandWords() { return join(knownCommands(), " "); }

// ---- bash ----

struct optionRow {
  std::string_view word;  // empty: any other first word
  std::string_view options;
};

constexpr optionRow kBashOptions[] = {
    {"run", "--project --only --with-s3 --with-ses --with-rekognition --redact --help"},
    {"env", "--project --format --json --help"},
    {"wiki", "--to-project --to-global --title --summary --file -m --json --help"},
    {"skill", "--to-project -m --json --help"},
    {"handoff",
     "--project --kind --title --instructions --instructions-file --work --parent --assignee --field --choice "
     "--choice-field --multi-choice --secret --attach --resume --wait --timeout --download-attachments --reason "
     "--status --limit --all --q --json --help"},
    {"work",
     "--project --kind --title --summary --summary-file --status --branch --commit --pr --pr-url --no-git --blocked "
     "--q --limit --all --json --help"},
    {"record",
     "--project --env --slug --category --title --notes --notes-file --visibility --expires --field --unset-field "
     "--replace-fields --secret-env --secret-file --secret-stdin --gen-secret --unset-secret --q --limit --json "
     "--help"},
    {"", "--project --json --wait --no-wait --help"},
};

std::string bashOffer(std::string_view words) {
  return format("COMPREPLY=( $(compgen -W \"%s\" -- \"${cur}\") )", words);
}

std::string bashCase(std::string_view pattern, std::string_view words, bool returns) {
  std::string s = format("      %s)\n        %s\n", pattern, bashOffer(words));
  if (returns) s += "        return\n";
  return s + "        ;;\n";
}

std::string genBashCompletion() {
  const groupMap groups = subcommandGroups();
  std::string s = "# bash completion for tovi\n\n_tovi_completions() {\n";
  s += "  local cur prev\n";
  s += "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  s += "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  s += format("  local commands=\"%s\"\n\n", commandWords());
  s += "  if [[ ${COMP_CWORD} -eq 1 ]]; then\n    " + bashOffer("${commands}") + "\n    return\n  fi\n\n";
  s += "  if [[ ${COMP_CWORD} -eq 2 ]]; then\n    case \"${COMP_WORDS[1]}\" in\n";
  for (const auto& [name, words] : groups) s += bashCase(name, join(words, " "), true);
  s += bashCase("completion", join(kShells, " "), true);
  s += bashCase("help", "${commands}", true);
  s += "    esac\n  fi\n\n";
  s += "  case \"${COMP_WORDS[1]}\" in\n";
  for (const auto& row : kBashOptions) s += bashCase(row.word.empty() ? "*" : row.word, row.options, false);
  s += "  esac\n}\n\ncomplete -F _tovi_completions tovi\n";
  return s;
}

// ---- zsh ----

constexpr optionRow kZshArguments[] = {
    {"run",
     "'--project[项目]:project:' '--only[仅注入指定凭证]:creds:' '--with-s3[附带 S3 凭证]:buckets:' "
     "'--with-ses[附带 SES 凭证]' '--with-rekognition[附带 Rekognition 凭证]:collection:' "
     "'--redact[流式脱敏输出]' '--help[帮助]'"},
    {"env", "'--project[项目]:project:' '--format[输出格式]:format:(sh dotenv)' '--json[JSON 输出]' '--help[帮助]'"},
    {"", "'--project[项目]:project:' '--json[JSON 输出]' '--help[帮助]'"},
};

std::string zshDescribe(std::string_view pattern, std::string_view array, std::string_view words,
                        std::string_view tag) {
  std::string s = format("    %s)\n", pattern);
  if (!words.empty()) s += format("      local -a %s\n      %s=(%s)\n", array, array, words);
  return s + format("      _describe '%s' %s\n      ;;\n", tag, array);
}

std::string genZshCompletion() {
  const groupMap groups = subcommandGroups();
  std::string s = "#compdef tovi\n\n_tovi() {\n";
  s += format("  local -a commands\n  commands=(%s)\n\n", commandWords());
  s += "  if (( CURRENT == 2 )); then\n    _describe 'command' commands\n    return\n  fi\n\n";
  s += "  case \"${words[2]}\" in\n";
  for (const auto& [name, words] : groups) s += zshDescribe(name, "subcommands", join(words, " "), "subcommand");
  s += zshDescribe("completion", "shells", join(kShells, " "), "shell");
  s += zshDescribe("help", "commands", "", "command");
  for (const auto& row : kZshArguments)
    s += format("    %s)\n      _arguments %s\n      ;;\n", row.word.empty() ? "*" : row.word, row.options);
  s += "  esac\n}\n\ncompdef _tovi tovi\n";
  return s;
}

// ---- fish ----

struct fishOption {
  std::string_view words;  // the command words the option follows
  std::string_view rest;   // "-l name" and its value part
};

constexpr fishOption kFishOptions[] = {
    {"run", "-l only -r"},
    {"run", "-l with-s3 -r"},
    {"run", "-l with-ses"},
    {"run", "-l with-rekognition -r"},
    {"run", "-l redact"},
    {"env", "-l format -a 'sh dotenv'"},
    {"wiki skill", "-l to-project"},
    {"wiki", "-l to-global"},
    {"handoff", "-l project -r"},
    {"handoff", "-l kind -a 'config qa decision general'"},
    {"handoff", "-l status -a 'pending completed rejected canceled'"},
    {"handoff", "-l json"},
    {"work", "-l project -r"},
    {"work", "-l kind -a 'feat opt fix'"},
    {"work", "-l status -a 'in_progress merged deployed'"},
    {"work", "-l blocked"},
    {"work", "-l json"},
    {"record", "-l project -r"},
    {"record", "-l env -a 'prod staging dev shared'"},
    {"record", "-l slug -r"},
    {"record", "-l category -a 'account endpoint database secret config'"},
    {"record", "-l visibility -a 'member leader'"},
    {"record", "-l secret-env -r"},
    {"record", "-l secret-file -r"},
    {"record", "-l secret-stdin"},
    {"record", "-l gen-secret -r"},
    {"record", "-l replace-fields"},
    {"record", "-l json"},
};

std::string genFishCompletion() {
  const groupMap groups = subcommandGroups();
  std::string s = "# fish completion for tovi\ncomplete -c tovi -f\n";
  for (std::string_view w : knownCommands()) s += format("complete -c tovi -n '__fish_use_subcommand' -a '%s'\n", w);
  for (const auto& [name, words] : groups)
    for (std::string_view w : words)
      s += format("complete -c tovi -n '__fish_seen_subcommand_from %s' -a '%s'\n", name, w);
  for (std::string_view w : kShells)
    s += format("complete -c tovi -n '__fish_seen_subcommand_from completion' -a '%s'\n", w);
  for (const auto& o : kFishOptions)
    s += format("complete -c tovi -n '__fish_seen_subcommand_from %s' %s\n", o.words, o.rest);
  return s;
}

// ---- PowerShell ----

constexpr std::string_view kPowerShellOffer =
    "ForEach-Object {\n"
    "            [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)\n"
    "        }\n";

std::string genPowerShellCompletion() {
  const groupMap groups = subcommandGroups();
  std::string s = "# PowerShell completion for tovi\n";
  s += "Register-ArgumentCompleter -Native -CommandName tovi -ScriptBlock {\n";
  s += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
  s += format("    $commands = @(%s)\n\n", join(knownCommands(), ", ", "'", "'"));
  s += "    $subcommands = @{\n";
  for (const auto& [name, words] : groups) s += format("        '%s' = @(%s)\n", name, join(words, ", ", "'", "'"));
  s += format("        'completion' = @(%s)\n    }\n\n", join(kShells, ", ", "'", "'"));
  s += "    $elements = @($commandAst.CommandElements | ForEach-Object { $_.Extent.Text })\n\n";
  s += "    if ($elements.Count -le 2) {\n";
  s += "        $commands | Where-Object { $_ -like \"$wordToComplete*\" } | ";
  s += kPowerShellOffer;
  s += "        return\n    }\n\n";
  s += "    if ($elements.Count -eq 3 -and $subcommands.ContainsKey($elements[1])) {\n";
  s += "        $subcommands[$elements[1]] | Where-Object { $_ -like \"$wordToComplete*\" } | ";
  s += kPowerShellOffer;
  s += "    }\n}\n";
  return s;
}

struct shellRow {
  std::string_view name;
  std::string (*generate)();
};

constexpr shellRow kShellTable[] = {
    {"bash", genBashCompletion},       {"zsh", genZshCompletion},
    {"fish", genFishCompletion},       {"powershell", genPowerShellCompletion},
    {"pwsh", genPowerShellCompletion},
};

}  // namespace

outcome completionCommand(app& a, argList args) {
  if (asksHelp(args)) return printCommandHelp(a, "completion", args);
  if (args.size() != 1) return err(usageError("completion 需要指定 shell：bash、zsh、fish 或 powershell"));
  const std::string shell = asciiLower(args[0]);
  for (const auto& row : kShellTable)
    if (row.name == shell) return a.print(row.generate());
  return err(usageError(format("不支持的 shell %q（可选：bash、zsh、fish、powershell）", args[0])));
}

}  // namespace tovi::cli
