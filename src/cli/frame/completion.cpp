// `tovi completion <shell>`: completion scripts for bash, zsh, fish and
// PowerShell. The word lists and option tables are written into the script
// when it is made, so the shell never runs tovi while the user types. Each
// script first finds the leading words that name a command (the nodes of
// the completion model), then offers what that command line takes.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "cli/frame/completion_model.h"
#include "cli/frame/handlers.h"

namespace tovi::cli {
namespace {

using nodeList = std::vector<const completionNode*>;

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

bool takesValue(const optionDef& o) { return o.kind == optionKind::value || o.kind == optionKind::optionalValue; }

// The nodes in the byte order of their words, tovi itself left out.
nodeList sortedNodes(const completionModel& m) {
  nodeList out;
  for (const completionNode& n : m.nodes)
    if (!n.words.empty()) out.push_back(&n);
  std::ranges::sort(out, {}, &completionNode::words);
  return out;
}

// The words of the nodes for which keep holds, each double-quoted, joined
// by "|" as a case pattern.
std::string nodePattern(const completionModel& m, auto keep) {
  std::vector<std::string> quoted;
  for (const completionNode& n : m.nodes)
    if (!n.words.empty() && keep(n)) quoted.push_back("\"" + n.words + "\"");
  return join(quoted, "|");
}

std::string optionWords(const completionNode& n) {
  std::vector<std::string_view> names;
  for (const optionDef* o : n.options) names.push_back(o->name);
  if (n.help) names.push_back("--help");
  return join(names, " ");
}

// ---- bash ----

constexpr std::string_view kBashHelpers = R"(# Offers the words that match the word under the cursor, each after $1.
_tovi_offer() {
  local w
  COMPREPLY=()
  for w in $(compgen -W "$2" -- "${cur}"); do COMPREPLY+=("$1$w"); done
}

# Offers file names ($2 empty) or directories ($2 "-d"), each after $1.
_tovi_paths() {
  compopt -o filenames 2>/dev/null
  local IFS=$'\n' p
  COMPREPLY=()
  for p in $(compgen ${2:--f} -- "${cur}"); do COMPREPLY+=("$1$p"); done
}

)";

// The value of an option under the cursor: its choices, file names,
// directories or, for a value of the user's own, nothing.
std::string bashValueCases(const completionModel& m) {
  std::string s;
  std::vector<std::string> text;
  for (const completionNode& n : m.nodes)
    for (const optionDef* o : n.options) {
      if (!takesValue(*o)) continue;
      const std::string key = format("\"%s|%s\"", n.words, o->name);
      // An optional value gives way to the options when none is being typed.
      const std::string_view give = o->kind == optionKind::optionalValue ? "[[ ${cur} == -* ]] || " : "";
      if (!o->choices.empty())
        s += format("      %s) %s{ _tovi_offer \"${pre}\" \"%s\"; return; } ;;\n", key, give, o->choices);
      else if (o->valueIs == valueKind::file)
        s += format("      %s) _tovi_paths \"${pre}\"; return ;;\n", key);
      else if (o->valueIs == valueKind::directory)
        s += format("      %s) _tovi_paths \"${pre}\" -d; return ;;\n", key);
      else if (give.empty())
        text.push_back(key);
      else
        s += format("      %s) %sreturn ;;\n", key, give);
    }
  if (!text.empty()) s += "      " + join(text, "|") + ") return ;;\n";
  return s;
}

std::string genBashCompletion() {
  const completionModel m = buildCompletionModel();
  std::string s = "# bash completion for tovi\n\n";
  s += kBashHelpers;
  s += "_tovi_completions() {\n";
  s += "  local cur prev\n";
  s += "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  s += "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  s += format("  local commands=\"%s\"\n\n", commandWords());
  s += "  # The leading words that name a command.\n";
  s += "  local node=\"\" next=1 word\n";
  s += "  while (( next < COMP_CWORD )); do\n";
  s += "    word=\"${node:+${node} }${COMP_WORDS[next]}\"\n";
  s += "    case \"${word}\" in\n";
  s += "      " + nodePattern(m, [](const completionNode&) { return true; }) + ")\n";
  s += "        node=\"${word}\"\n        (( next++ ))\n        ;;\n";
  s += "      *) break ;;\n    esac\n  done\n\n";
  s += "  # After \"--\" the options have ended; a command that runs another\n";
  s += "  # completes that one.\n";
  s += "  local i\n  for (( i = next; i < COMP_CWORD; i++ )); do\n";
  s += "    [[ ${COMP_WORDS[i]} == \"--\" ]] || continue\n";
  s += "    case \"${node}\" in\n";
  s += "      " + nodePattern(m, [](const completionNode& n) { return n.runsCommand; }) + ")\n";
  s += "        if declare -F _command_offset >/dev/null; then\n";
  s += "          _command_offset $(( i + 1 ))\n";
  s += "        else\n          COMPREPLY=( $(compgen -c -- \"${cur}\") )\n        fi\n        ;;\n";
  s += "    esac\n    return\n  done\n\n";
  s += "  # The value of an option: the word after it, or after its \"=\".\n";
  s += "  local opt=\"\" pre=\"\"\n";
  s += "  if [[ ${cur} == \"=\" ]]; then\n";
  s += "    opt=\"${prev}\" cur=\"\"\n";
  s += "    [[ ${opt} == -* ]] || opt=\"${COMP_WORDS[COMP_CWORD-2]}\"\n";
  s += "  elif [[ ${prev} == \"=\" ]]; then\n";
  s += "    opt=\"${COMP_WORDS[COMP_CWORD-2]}\"\n";
  s += "    [[ ${opt} == -* ]] || opt=\"${COMP_WORDS[COMP_CWORD-3]}\"\n";
  s += "  elif [[ ${cur} == -*=* ]]; then\n";
  s += "    opt=\"${cur%%=*}\" pre=\"${cur%%=*}=\" cur=\"${cur#*=}\"\n";
  s += "  elif (( COMP_CWORD > next )); then\n";
  s += "    opt=\"${prev}\"\n  fi\n";
  s += "  if [[ -n ${opt} ]]; then\n    case \"${node}|${opt}\" in\n";
  s += bashValueCases(m);
  s += "    esac\n    [[ -z ${pre} ]] || return\n  fi\n\n";
  s += "  # Right after the words of a command: the words that may follow.\n";
  s += "  if (( next == COMP_CWORD )) && [[ ${cur} != -* ]]; then\n    case \"${node}\" in\n";
  s += "      \"\") _tovi_offer \"\" \"${commands}\"; return ;;\n";
  for (const completionNode* n : sortedNodes(m)) {
    if (n->offered.empty()) continue;
    const std::string words = n->words == "help" ? "${commands}" : join(n->offered, " ");
    s += format("      \"%s\") _tovi_offer \"\" \"%s\"; return ;;\n", n->words, words);
  }
  s += "    esac\n  fi\n\n";
  s += "  # Otherwise the options the command takes.\n";
  s += "  case \"${node}\" in\n";
  for (const completionNode& n : m.nodes)
    if (!n.words.empty() && (!n.options.empty() || n.help))
      s += format("    \"%s\") _tovi_offer \"\" \"%s\" ;;\n", n.words, optionWords(n));
  s += "  esac\n}\n\ncomplete -F _tovi_completions tovi\n";
  return s;
}

// ---- zsh ----

// One _arguments specification: '--name=[description]:value:action'.
std::string zshSpec(const optionDef& o) {
  std::string spec(o.name);
  if (o.kind == optionKind::value && o.name.starts_with("--") && !o.noInline) spec += '=';
  if (!o.describe.empty()) spec += format("[%s]", o.describe);
  if (takesValue(o)) {
    const std::string_view value = o.valueName.empty() ? o.name.substr(o.name.find_first_not_of('-')) : o.valueName;
    spec += format(o.kind == optionKind::optionalValue ? "::%s:" : ":%s:", value);
    if (!o.choices.empty()) spec += format("(%s)", o.choices);
    if (o.valueIs == valueKind::file) spec += "_files";
    if (o.valueIs == valueKind::directory) spec += "_files -/";
  }
  return "'" + spec + "'";
}

std::string zshArguments(const completionNode& n) {
  std::string s = "_arguments";
  for (const optionDef* o : n.options) s += " " + zshSpec(*o);
  if (n.help) s += " '--help[帮助]'";
  // The arguments that are not options: nothing to offer, but they must not
  // stop the options after them.
  return s + " '*: :'";
}

std::string zshWords(std::string_view array, std::string_view words, std::string_view tag) {
  std::string s = format("        local -a %s\n        %s=(%s)\n", array, array, words);
  return s + format("        _describe '%s' %s\n        return\n        ;;\n", tag, array);
}

std::string genZshCompletion() {
  const completionModel m = buildCompletionModel();
  std::string s = "#compdef tovi\n\n_tovi() {\n";
  // Not "commands": that would hide the shell's own table of commands
  // from the completion of the command after "--".
  s += format("  local -a tovi_commands\n  tovi_commands=(%s)\n\n", commandWords());
  s += "  if (( CURRENT == 2 )); then\n    _describe 'command' tovi_commands\n    return\n  fi\n\n";
  s += "  # The leading words that name a command.\n";
  s += "  local node=\"\" next=2 word\n";
  s += "  while (( next < CURRENT )); do\n";
  s += "    word=\"${node:+${node} }${words[next]}\"\n";
  s += "    case \"${word}\" in\n";
  s += "      (" + nodePattern(m, [](const completionNode&) { return true; }) + ")\n";
  s += "        node=\"${word}\"\n        (( next++ ))\n        ;;\n";
  s += "      (*) break ;;\n    esac\n  done\n\n";
  s += "  # After \"--\" the options have ended; a command that runs another\n";
  s += "  # completes that one.\n";
  s += "  local dashes=${words[(ib:next:)--]}\n";
  s += "  if (( dashes < CURRENT )); then\n    case \"${node}\" in\n";
  s += "      (" + nodePattern(m, [](const completionNode& n) { return n.runsCommand; }) + ")\n";
  s += "        shift ${dashes} words\n        (( CURRENT -= dashes ))\n        _normal\n        ;;\n";
  s += "    esac\n    return\n  fi\n\n";
  s += "  # Right after the words of a command: the words that may follow.\n";
  s += "  if (( next == CURRENT )) && [[ ${words[CURRENT]} != -* ]]; then\n    case \"${node}\" in\n";
  for (const completionNode* n : sortedNodes(m)) {
    if (n->offered.empty()) continue;
    s += format("      (\"%s\")\n", n->words);
    if (n->words == "help")
      s += "        _describe 'command' tovi_commands\n        return\n        ;;\n";
    else if (n->words == "completion")
      s += zshWords("shells", join(n->offered, " "), "shell");
    else
      s += zshWords("subcommands", join(n->offered, " "), "subcommand");
  }
  s += "    esac\n  fi\n\n";
  s += "  # Otherwise the options the command takes; _arguments reads the words\n";
  s += "  # from the last word of the command on.\n";
  s += "  shift $(( next - 2 )) words\n  (( CURRENT -= next - 2 ))\n";
  s += "  case \"${node}\" in\n";
  for (const completionNode& n : m.nodes)
    if (!n.words.empty() && (!n.options.empty() || n.help))
      s += format("    (\"%s\") %s ;;\n", n.words, zshArguments(n));
  s += "  esac\n}\n\n";
  // Autoloaded from the function path, the file is the body of _tovi: it
  // defines the function, then must complete this first time too.
  s += "if [[ \"${funcstack[1]}\" == _tovi ]]; then\n  _tovi \"$@\"\n  return\nfi\n";
  s += "compdef _tovi tovi\n";
  return s;
}

// ---- fish ----

constexpr std::string_view kFishHelpers = R"(
# The words that name the command (one line), then the words after them.
function __tovi_node
    set -l rest (commandline -opc)
    set -e rest[1]
    set -l node
    while set -q rest[1]; and contains -- (string join ' ' -- $node $rest[1]) $__tovi_nodes
        set node (string join ' ' -- $node $rest[1])
        set -e rest[1]
    end
    printf '%s\n' "$node" $rest
end

# The command line names the command $argv[1] and nothing after it.
function __tovi_at
    set -l got (__tovi_node)
    test "$got[1]" = "$argv[1]"; and test (count $got) -eq 1
end

# The command line names the command $argv[1], and no "--" has ended its options.
function __tovi_in
    set -l got (__tovi_node)
    test "$got[1]" = "$argv[1]"; and not contains -- -- $got[2..-1]
end

# The command line names one of the commands in $argv and has its "--".
function __tovi_after_dashes
    set -l got (__tovi_node)
    contains -- "$got[1]" $argv; and contains -- -- $got[2..-1]
end

# The command after "--", completed as itself.
function __tovi_command
    set -l words (commandline -opc)
    set -l at (contains -i -- -- $words)
    __fish_complete_subcommand --commandline $words[(math $at + 1)..-1] (commandline -ct)
end
)";

std::string fishQuoted(std::string_view words) {
  return words.find(' ') == std::string_view::npos ? std::string(words) : format("\"%s\"", words);
}

// One option line: a value option requires its value, with its choices,
// file names or directories.
std::string fishOption(const completionNode& n, const optionDef& o) {
  std::string line = format("complete -c tovi -n '__tovi_in %s' ", fishQuoted(n.words));
  line += o.name.starts_with("--") ? format("-l %s", o.name.substr(2)) : format("-s %s", o.name.substr(1));
  if (o.kind == optionKind::value) {
    if (!o.choices.empty())
      line += format(" -x -a '%s'", o.choices);
    else if (o.valueIs == valueKind::file)
      line += " -r -F";
    else if (o.valueIs == valueKind::directory)
      line += " -x -a '(__fish_complete_directories (commandline -ct))'";
    else
      line += " -x";
  }
  return line + "\n";
}

std::string genFishCompletion() {
  const completionModel m = buildCompletionModel();
  std::string s = "# fish completion for tovi\ncomplete -c tovi -f\n";
  for (std::string_view w : knownCommands()) s += format("complete -c tovi -n '__fish_use_subcommand' -a '%s'\n", w);
  // Fish offers nothing after help.
  for (const completionNode* n : sortedNodes(m))
    if (n->words != "help")
      for (std::string_view w : n->offered)
        s += format("complete -c tovi -n '__tovi_at %s' -a '%s'\n", fishQuoted(n->words), w);
  for (const completionNode& n : m.nodes)
    for (const optionDef* o : n.options) s += fishOption(n, *o);
  std::vector<std::string> runs;
  for (const completionNode& n : m.nodes)
    if (n.runsCommand) runs.push_back(fishQuoted(n.words));
  s += format("complete -c tovi -n '__tovi_after_dashes %s' -x -a '(__tovi_command)'\n", join(runs, " "));
  std::vector<std::string> names;
  for (const completionNode& n : m.nodes)
    if (!n.words.empty()) names.push_back("'" + n.words + "'");
  s += "\nset -g __tovi_nodes " + join(names, " ") + "\n";
  s += kFishHelpers;
  return s;
}

// ---- PowerShell ----

constexpr std::string_view kPowerShellOffer =
    "ForEach-Object {\n"
    "            [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)\n"
    "        }\n";

std::string genPowerShellCompletion() {
  const completionModel m = buildCompletionModel();
  std::string s = "# PowerShell completion for tovi\n";
  s += "Register-ArgumentCompleter -Native -CommandName tovi -ScriptBlock {\n";
  s += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
  s += format("    $commands = @(%s)\n\n", join(knownCommands(), ", ", "'", "'"));
  s += "    $subcommands = @{\n";
  for (const completionNode* n : sortedNodes(m))
    if (n->words.find(' ') == std::string::npos && !n->offered.empty() && n->words != "help" &&
        n->words != "completion")
      s += format("        '%s' = @(%s)\n", n->words, join(n->offered, ", ", "'", "'"));
  s += format("        'completion' = @(%s)\n    }\n\n", join(completionShells(), ", ", "'", "'"));
  s += "    # The elements before the cursor; the one being completed is a new one\n";
  s += "    # after a blank, or the last of them.\n";
  s += "    $elements = @($commandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $cursorPosition } |\n";
  s += "        ForEach-Object { $_.Extent.Text })\n";
  s += "    $position = $elements.Count\n";
  s += "    if ($wordToComplete -ne '') { $position = $elements.Count - 1 }\n\n";
  s += "    if ($position -le 1) {\n";
  s += "        $commands | Where-Object { $_ -like \"$wordToComplete*\" } | ";
  s += kPowerShellOffer;
  s += "        return\n    }\n\n";
  s += "    if ($position -eq 2 -and $subcommands.ContainsKey($elements[1])) {\n";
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

outcome completionCommand(app& a, std::string_view word, argList args) {
  if (asksHelp(args)) return printCommandHelp(a, word, args);
  if (args.size() != 1) return err(usageError("completion 需要指定 shell：bash、zsh、fish 或 powershell"));
  const std::string shell = asciiLower(args[0]);
  for (const auto& row : kShellTable)
    if (row.name == shell) return a.print(row.generate());
  return err(usageError(format("不支持的 shell %q（可选：bash、zsh、fish、powershell）", args[0])));
}

}  // namespace tovi::cli
