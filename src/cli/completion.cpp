// `tovi completion <shell>`: completion scripts for bash, zsh, fish and
// PowerShell. The word lists are written into the script when it is made, so
// the shell never runs tovi while the user types.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/handlers.h"

namespace tovi::cli {
namespace {

using wordList = std::vector<std::string_view>;
// Group name to its sub-words; std::map keeps the names in byte order.
using groupMap = std::map<std::string_view, wordList>;
using optionList = std::vector<const optionDef*>;

// The names offered by completion. kShellTable also accepts "pwsh", which is not offered.
constexpr std::string_view kShells[] = {"bash", "zsh", "fish", "powershell"};

// Built afresh for every script from the command table: each public word
// whose sub-words are completed.
groupMap subcommandGroups() {
  // The keys are views into the command table's text, and the lists built below hold pointers to
  // entries and options, so those tables must stay in place while a script is made.
  groupMap groups;
  for (const commandEntry& e : commandTable())
    if (!e.hidden && e.completesSubwords && !e.subs.empty()) groups[e.word] = subWords(e);
  return groups;
}

// The words that complete their own options, in table order.
std::vector<const commandEntry*> optionWords() {
  std::vector<const commandEntry*> out;
  for (const commandEntry& e : commandTable())
    if (!e.hidden && e.completesOptions) out.push_back(&e);
  return out;
}

optionList commonOptionList() {
  optionList out;
  for (const optionDef& def : commonOptions()) out.push_back(&def);
  return out;
}

// Wraps each word in before and after and puts sep between them: a and b with ", " and single
// quotes give 'a', 'b'.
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

// Each name brings its own trailing blank, so --help can follow directly, and the result is never
// empty even for a word without options.
std::string optionNames(const optionList& options) {
  std::string out;
  for (const optionDef* o : options) (out += o->name) += ' ';
  return out + "--help";
}

bool takesValue(const optionDef& o) { return o.kind == optionKind::value || o.kind == optionKind::optionalValue; }

// ---- bash ----

std::string bashOffer(std::string_view words) {
  // The words land inside double quotes in the script, which is why a caller may pass
  // "${commands}" and have bash expand it when completing.
  return format("COMPREPLY=( $(compgen -W \"%s\" -- \"${cur}\") )", words);
}

// With returns set, the arm leaves the function, so that the option case further down does not
// overwrite the sub-words just offered. The catch-all arm needs no return, as nothing follows it.
std::string bashCase(std::string_view pattern, std::string_view words, bool returns) {
  std::string s = format("      %s)\n        %s\n", pattern, bashOffer(words));
  if (returns) s += "        return\n";
  return s + "        ;;\n";
}

// The options of a word; after an option with choices, its choices.
std::string bashOptionCase(const commandEntry& e) {
  const optionList options = completionOptions(e);
  std::string s = format("      %s)\n", e.word);
  // Collects the arms for options with choices first, so the inner case on the previous word is
  // written only if there is one. Each of those arms returns, since the option list after it would
  // replace the choices.
  std::string values;
  for (const optionDef* o : options)
    if (!o->choices.empty())
      values +=
          format("          %s)\n            %s\n            return\n            ;;\n", o->name, bashOffer(o->choices));
  if (!values.empty()) s += "        case \"${prev}\" in\n" + values + "        esac\n";
  return s + format("        %s\n        ;;\n", bashOffer(optionNames(options)));
}

// The script decides by position: the first word gets the commands, the second gets sub-words
// where the command has them, and whatever is left falls through to the options.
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
  for (const commandEntry* e : optionWords()) s += bashOptionCase(*e);
  // Has to stay last, because bash takes the first arm that matches and "*" matches everything.
  s += bashCase("*", optionNames(commonOptionList()), false);
  s += "  esac\n}\n\ncomplete -F _tovi_completions tovi\n";
  return s;
}

// ---- zsh ----

// One _arguments specification: '--name[description]:value:(choices)'.
std::string zshSpec(const optionDef& o) {
  // Without a value name, the option's own name minus its dashes serves. A required-value option
  // --format with choices "sh dotenv" and no description gives '--format:format:(sh dotenv)'; an
  // optional value starts with two colons instead. The parts go between single quotes as they
  // stand, so they must not contain one.
  std::string spec(o.name);
  if (!o.describe.empty()) spec += format("[%s]", o.describe);
  if (takesValue(o)) {
    const std::string_view value = o.valueName.empty() ? o.name.substr(o.name.find_first_not_of('-')) : o.valueName;
    spec += format(o.kind == optionKind::optionalValue ? "::%s:" : ":%s:", value);
    if (!o.choices.empty()) spec += format("(%s)", o.choices);
  }
  return "'" + spec + "'";
}

std::string zshArguments(const optionList& options) {
  std::string s = "_arguments";
  for (const optionDef* o : options) s += " " + zshSpec(*o);
  return s + " '--help[帮助]'";
}

// Empty words mean that the array already exists in the script: the help arm reuses the commands
// array declared at the top of _tovi.
std::string zshWords(std::string_view array, std::string_view words, std::string_view tag, std::string_view indent) {
  std::string s;
  if (!words.empty()) s += format("%slocal -a %s\n%s%s=(%s)\n", indent, array, indent, array, words);
  return s + format("%s_describe '%s' %s\n", indent, tag, array);
}

// _arguments reads the words from the option words on: the command word
// (and the sub-word) are shifted away first.
std::string zshOptions(int shifted, const optionList& options) {
  // CURRENT must drop by as many words as are shifted, or _arguments would complete the wrong
  // position. For "tovi pay create --j" CURRENT is 4; shifting 2 leaves "create --j" with CURRENT
  // at 2, the word being typed.
  std::string s = shifted == 1 ? "      shift words\n      (( CURRENT-- ))\n"
                               : format("      shift %d words\n      (( CURRENT -= %d ))\n", shifted, shifted);
  return s + "      " + zshArguments(options) + "\n";
}

// Falls back to the common options for a command that does not complete its own, so a group's arm
// has something to offer after the sub-word.
optionList optionsFor(std::string_view word, const optionList& common) {
  const commandEntry* e = findCommand(word);
  if (!e || !e->completesOptions) return common;
  return completionOptions(*e);
}

std::string genZshCompletion() {
  const groupMap groups = subcommandGroups();
  const optionList common = commonOptionList();
  std::string s = "#compdef tovi\n\n_tovi() {\n";
  s += format("  local -a commands\n  commands=(%s)\n\n", commandWords());
  s += "  if (( CURRENT == 2 )); then\n    _describe 'command' commands\n    return\n  fi\n\n";
  s += "  case \"${words[2]}\" in\n";
  // In a group, position 3 gets the sub-words and returns; later positions shift away both the
  // command and the sub-word before the options are completed.
  for (const auto& [name, words] : groups) {
    s += format("    %s)\n      if (( CURRENT == 3 )); then\n", name);
    s += zshWords("subcommands", join(words, " "), "subcommand", "        ");
    s += "        return\n      fi\n";
    s += zshOptions(2, optionsFor(name, common)) + "      ;;\n";
  }
  s += "    completion)\n" + zshWords("shells", join(kShells, " "), "shell", "      ") + "      ;;\n";
  s += "    help)\n" + zshWords("commands", "", "command", "      ") + "      ;;\n";
  // Groups already have an arm with their options, and zsh runs the first match, so a second arm
  // for them would never be reached.
  for (const commandEntry* e : optionWords())
    if (!groups.contains(e->word))
      s += format("    %s)\n", e->word) + zshOptions(1, optionsFor(e->word, common)) + "      ;;\n";
  s += "    *)\n" + zshOptions(1, common) + "      ;;\n";
  s += "  esac\n}\n\n";
  // Autoloaded from the function path, the file is the body of _tovi: it
  // defines the function, then must complete this first time too.
  s += "if [[ \"${funcstack[1]}\" == _tovi ]]; then\n  _tovi \"$@\"\n  return\nfi\n";
  // Registers the function when the script is sourced; in the autoload case the block above has
  // already returned.
  s += "compdef _tovi tovi\n";
  return s;
}

// ---- fish ----

// One option line: a value option requires its value (-x: no file names
// either), with its choices after a blank as after "=".
std::string fishOption(std::string_view word, const optionDef& o) {
  std::string line = format("complete -c tovi -n '__fish_seen_subcommand_from %s' ", word);
  // fish takes names without dashes, so "--json" becomes "-l json", and a name with a single dash
  // becomes "-s" with the rest.
  line += o.name.starts_with("--") ? format("-l %s", o.name.substr(2)) : format("-s %s", o.name.substr(1));
  if (takesValue(o)) line += o.choices.empty() ? " -r" : format(" -x -a '%s'", o.choices);
  return line + "\n";
}

// Writes separate complete lines, each carrying its own condition, so there is no case on the
// position as in bash and zsh. The leading -f turns off file names for tovi as a whole.
std::string genFishCompletion() {
  const groupMap groups = subcommandGroups();
  std::string s = "# fish completion for tovi\ncomplete -c tovi -f\n";
  for (std::string_view w : knownCommands()) s += format("complete -c tovi -n '__fish_use_subcommand' -a '%s'\n", w);
  for (const auto& [name, words] : groups)
    for (std::string_view w : words)
      s += format("complete -c tovi -n '__fish_seen_subcommand_from %s' -a '%s'\n", name, w);
  for (std::string_view w : kShells)
    s += format("complete -c tovi -n '__fish_seen_subcommand_from completion' -a '%s'\n", w);
  for (const commandEntry* e : optionWords())
    for (const optionDef* o : completionOptions(*e)) s += fishOption(e->word, *o);
  return s;
}

// ---- PowerShell ----

constexpr std::string_view kPowerShellOffer =
    "ForEach-Object {\n"
    "            [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)\n"
    "        }\n";

// Completes commands and sub-words only; options are not offered here.
std::string genPowerShellCompletion() {
  const groupMap groups = subcommandGroups();
  std::string s = "# PowerShell completion for tovi\n";
  s += "Register-ArgumentCompleter -Native -CommandName tovi -ScriptBlock {\n";
  s += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
  // Single quotes make PowerShell take each word literally.
  s += format("    $commands = @(%s)\n\n", join(knownCommands(), ", ", "'", "'"));
  s += "    $subcommands = @{\n";
  for (const auto& [name, words] : groups) s += format("        '%s' = @(%s)\n", name, join(words, ", ", "'", "'"));
  // The shell names come from kShells and not from the command table, so they are added as an
  // entry of their own.
  s += format("        'completion' = @(%s)\n    }\n\n", join(kShells, ", ", "'", "'"));
  s += "    $elements = @($commandAst.CommandElements | ForEach-Object { $_.Extent.Text })\n\n";
  // The count includes tovi itself: "tovi pa" has two elements and gets commands, while "tovi pay
  // cr" has three and looks up "pay", the element at index 1.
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

// A plain function pointer keeps the table constexpr, and a script is generated only for the row
// that is chosen.
struct shellRow {
  std::string_view name;
  std::string (*generate)();
};

// Two names share the PowerShell generator. Names must be lower case, because completionCommand
// lowers its argument before comparing.
constexpr shellRow kShellTable[] = {
    {"bash", genBashCompletion},       {"zsh", genZshCompletion},
    {"fish", genFishCompletion},       {"powershell", genPowerShellCompletion},
    {"pwsh", genPowerShellCompletion},
};

}  // namespace

outcome completionCommand(app& a, std::string_view, argList args) {
  // Help is tested before the argument count, so asking for it is not answered with the usage
  // error below.
  if (asksHelp(args)) return printCommandHelp(a, "completion", args);
  if (args.size() != 1) return err(usageError("completion 需要指定 shell：bash、zsh、fish 或 powershell"));
  // Accepts "Bash" or "ZSH" as well; the refusal at the end still quotes the name as typed.
  const std::string shell = asciiLower(args[0]);
  for (const auto& row : kShellTable)
    if (row.name == shell) return a.print(row.generate());
  return err(usageError(format("不支持的 shell %q（可选：bash、zsh、fish、powershell）", args[0])));
}

}  // namespace tovi::cli
