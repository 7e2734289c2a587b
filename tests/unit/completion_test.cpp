// The completion scripts: the shell choice and its usage errors, the word
// lists built into each script, and the bash script run by bash itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "cli/frame/handlers.h"
#include "cli/frame/help.h"
#include "cli/infra/infra.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::harness;
using testing::onPath;
using testing::tempDir;

// Gets the script through the command itself, with a new harness per call. The checks are EXPECT
// because gtest's ASSERT macros need a function that returns void; after a failure the caller
// still receives whatever was printed.
std::string script(std::string_view shell) {
  harness h;
  auto r = h.run({"completion", std::string(shell)});
  EXPECT_EQ(r.code, 0) << shell << r.err;
  EXPECT_EQ(r.err, "") << shell;
  return r.out;
}

// Runs a shell command line; gives its exit status and standard output.
std::pair<int, std::string> shellRun(const tempDir& dir, const std::string& command) {
  // Each call in the same directory overwrites this file, so the text is read back before
  // returning.
  const std::string out = dir.file("out.txt");
  // Standard error goes into the same file, so a shell's syntax message ends up in the test's
  // failure text. The redirection is appended at the end, so it covers a single command, not a
  // list joined with semicolons.
  const int rc = std::system((command + " >" + out + " 2>&1").c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  // std::system gives a wait status, not the exit code; WEXITSTATUS extracts the code.
  return {WEXITSTATUS(rc), text.str()};
}

// The second words of the infrastructure rows, per first word.
std::vector<std::pair<std::string, std::string>> infraPairs() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const infraCmd& row : infraCommands()) {
    auto words = fields(row.name);
    // A row of one word has no second word to offer and is left out. Words after the second are
    // dropped, so rows that start with "domain token" each give the same pair again; duplicates
    // stay in the list.
    if (words.size() >= 2) out.emplace_back(words[0], words[1]);
  }
  return out;
}

TEST(Completion, ShellNamesIgnoreCaseAndEachScriptHasItsFrame) {
  struct row {
    std::string shell;
    std::string first;  // the script's first line
    std::string last;   // its last line
  };
  const row rows[] = {
      {"bash", "# bash completion for tovi", "complete -F _tovi_completions tovi"},
      {"BASH", "# bash completion for tovi", "complete -F _tovi_completions tovi"},
      {"Zsh", "#compdef tovi", "compdef _tovi tovi"},
      {"fish", "# fish completion for tovi", "end"},
      {"powershell", "# PowerShell completion for tovi", "}"},
      {"PWSH", "# PowerShell completion for tovi", "}"},
  };
  for (const auto& w : rows) {
    const std::string s = script(w.shell);
    // Must stop here when the script is empty, since back() below needs at least one character.
    ASSERT_FALSE(s.empty()) << w.shell;
    EXPECT_EQ(s.substr(0, s.find('\n')), w.first) << w.shell;
    ASSERT_EQ(s.back(), '\n') << w.shell;
    // Without the final newline, the last newline left in the body is the one before the last
    // line, so rfind finds where that line starts.
    const std::string body = s.substr(0, s.size() - 1);
    EXPECT_EQ(body.substr(body.rfind('\n') + 1), w.last) << w.shell;
    EXPECT_EQ(script(w.shell), s) << "two generations differ: " << w.shell;
  }
  EXPECT_EQ(script("pwsh"), script("powershell"));
}

TEST(Completion, UsageErrorsAndHelp) {
  // Shared by three rows: no shell, two shells, and -h after "--", where it no longer asks for the
  // help page.
  const std::string noShell = "tovi: completion 需要指定 shell：bash、zsh、fish 或 powershell\n";
  struct row {
    std::vector<std::string> args;
    int code;
    std::string errStart;
  };
  const row rows[] = {
      {{"completion"}, 2, noShell},
      {{"completion", "bash", "zsh"}, 2, noShell},
      {{"completion", "--", "-h"}, 2, noShell},
      {{"completion", "Tcsh"}, 2, "tovi: 不支持的 shell \"Tcsh\"（可选：bash、zsh、fish、powershell）\n"},
      {{"completion", "b\x01"}, 2, "tovi: 不支持的 shell \"b\\x01\"（可选：bash、zsh、fish、powershell）\n"},
  };
  // An error must leave standard output empty, as that is what a user would load into a shell.
  // Only the start of the error text is compared, so more may follow it. The name is echoed as
  // typed, except that a control byte is shown as an escape.
  for (const auto& w : rows) {
    harness h;
    auto r = h.run(w.args);
    const auto label = ::testing::PrintToString(w.args);
    EXPECT_EQ(r.code, w.code) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_TRUE(r.err.starts_with(w.errStart)) << label << r.err;
  }
  const auto page = helpPage("completion");
  ASSERT_TRUE(page);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"completion", "--help"}, std::vector<std::string>{"completion", "bash", "-h"}}) {
    harness h;
    auto r = h.run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(*page), std::string::npos) << r.out;
    // With "bash -h" the help page wins over the valid shell name: no part of the bash script may
    // be printed.
    EXPECT_EQ(r.out.find("complete -F"), std::string::npos);
  }
}

TEST(Completion, EveryScriptListsEveryWord) {
  for (std::string_view shell : {"bash", "zsh", "fish", "powershell"}) {
    const std::string s = script(shell);
    for (std::string_view w : knownCommands()) {
      // In the fish script the word is matched with its -a and its quotes; for the other shells
      // the bare word is searched for.
      const std::string quoted = shell == "fish" ? format("-a '%s'", w) : std::string(w);
      EXPECT_NE(s.find(quoted), std::string::npos) << shell << " lacks " << w;
    }
    for (const auto& [group, sub] : infraPairs()) {
      // The fish text ties the sub-word to its group, as in "__tovi_at dns' -a 'add'". For the
      // other shells only the presence of the sub-word is checked here, not its group.
      const std::string want = shell == "fish"         ? format("__tovi_at %s' -a '%s'", group, sub)
                               : shell == "powershell" ? format("'%s'", sub)
                                                       : sub;
      EXPECT_NE(s.find(want), std::string::npos) << shell << " lacks " << group << " " << sub;
    }
    // These two words may not occur anywhere in a script.
    EXPECT_EQ(s.find("ssh-renew"), std::string::npos) << shell;
    EXPECT_EQ(s.find("install-skills"), std::string::npos) << shell;
  }
}

TEST(Completion, FishLines) {
  const std::string s = script("fish");
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Two opening lines and 39 command words fill indexes 0 to 40, so the groups start at 41. The
  // size is asserted first because the lines below index up to 41; a new top-level command shifts
  // these numbers.
  ASSERT_GT(lines.size(), 2u + 39u + 4u);
  // In fish, -f turns file names off for the whole command; the -F of an option such as --attach
  // below brings them back for its value.
  EXPECT_EQ(lines[1], "complete -c tovi -f");
  EXPECT_EQ(lines[2], "complete -c tovi -n '__fish_use_subcommand' -a 'whoami'");
  EXPECT_EQ(lines[40], "complete -c tovi -n '__fish_use_subcommand' -a 'version'");
  // Groups in byte order: cloudfront first, its sub-words in table order.
  EXPECT_EQ(lines[41], "complete -c tovi -n '__tovi_at cloudfront' -a 'ensure'");
  auto has = [&lines](std::string_view line) { return std::ranges::find(lines, line) != lines.end(); };
  EXPECT_TRUE(has("complete -c tovi -n '__tovi_at completion' -a 'powershell'"));
  // Each command line its own options; a value option requires its value,
  // with its choices, files or directories.
  EXPECT_TRUE(has("complete -c tovi -n '__tovi_in env' -l format -x -a 'sh dotenv'"));
  // In fish, -x means that a value is required and that no files are offered for it.
  EXPECT_TRUE(has("complete -c tovi -n '__tovi_in run' -l only -x"));
  EXPECT_TRUE(has("complete -c tovi -n '__tovi_in \"wiki add\"' -s m -x"));
  // A command line of two words is quoted within the condition, so that __tovi_in receives it as
  // one argument.
  EXPECT_TRUE(has("complete -c tovi -n '__tovi_in \"handoff create\"' -l kind -x -a 'config qa decision general'"));
  EXPECT_TRUE(has("complete -c tovi -n '__tovi_in \"handoff create\"' -l attach -r -F"));
  EXPECT_TRUE(
      has("complete -c tovi -n '__tovi_in sync' -l dir -x -a '(__fish_complete_directories (commandline -ct))'"));
  EXPECT_TRUE(has("complete -c tovi -n '__tovi_at \"domain token\"' -a 'rotate'"));
  EXPECT_FALSE(has("complete -c tovi -n '__tovi_in \"record set\"' -l secret -x"))
      << "the refused --secret of record set is not offered";
  // The managed-key groups end with run; ses holds it after its table words.
  EXPECT_NE(s.find("'__tovi_at ses' -a 'events'\ncomplete -c tovi -n '__tovi_at ses' -a 'run'\n"), std::string::npos);
  // domain token appears once although several rows start with it.
  std::size_t tokens = 0;
  // Each comparison adds 0 or 1, so this counts whole lines that are equal.
  for (const auto& l : lines) tokens += l == "complete -c tovi -n '__tovi_at domain' -a 'token'";
  EXPECT_EQ(tokens, 1u);
}

TEST(Completion, PowerShellTables) {
  const std::string s = script("powershell");
  EXPECT_NE(s.find("Register-ArgumentCompleter -Native -CommandName tovi -ScriptBlock"), std::string::npos);
  // The list is left open after three words, so later commands can change without touching this
  // check.
  EXPECT_NE(s.find("$commands = @('whoami', 'doctor', 'list', "), std::string::npos);
  EXPECT_NE(s.find("'port' = @('open', 'close', 'list')\n"), std::string::npos);
  EXPECT_NE(s.find("'completion' = @('bash', 'zsh', 'fish', 'powershell')"), std::string::npos);
  EXPECT_LT(s.find("'cloudfront' = @("), s.find("'work' = @("));
  // The position is counted from the cursor: after "tovi dns " the word
  // being completed is the third, although the command has two elements.
  EXPECT_NE(s.find("Where-Object { $_.Extent.StartOffset -lt $cursorPosition }"), std::string::npos);
  EXPECT_NE(s.find("if ($wordToComplete -ne '') { $position = $elements.Count - 1 }"), std::string::npos);
  // Positions count from 0 with tovi itself. For "tovi dns a" there are three elements and the
  // position is 3 - 1 = 2, so the sub-words of element 1, dns, are offered.
  EXPECT_NE(s.find("if ($position -eq 2 -and $subcommands.ContainsKey($elements[1]))"), std::string::npos);
}

// Loads the bash script into bash and asks its function for the words of
// a partly typed command line.
TEST(Completion, BashOffersTheWordsOfEachPosition) {
  tempDir dir;
  const std::string path = dir.write("tovi.bash", script("bash"));
  // bash -n parses without running anything. The test stops on a syntax error, as the probes below
  // would only repeat it.
  auto [syntax, syntaxOut] = shellRun(dir, "bash -n " + path);
  ASSERT_EQ(syntax, 0) << syntaxOut;

  struct row {
    std::vector<std::string> words;  // after "tovi"; the last is under the cursor
    std::string offers;
  };
  // Offers are compared as one string, so their order counts too: run comes after the table words
  // of s3, and --help after the command's own options.
  const row rows[] = {
      {{"dn"}, "dns"},
      {{"ssh"}, "ssh ssh-config"},
      {{"domain", "t"}, "token"},
      {{"s3", "r"}, "rotate revoke-old run"},
      {{"completion", "p"}, "powershell"},
      {{"help", "pa"}, "pay paseo paseo-provider"},
      {{"run", "--with-r"}, "--with-rekognition"},
      {{"whoami", "--"}, "--json --help"},
      {{"status", "r1", "--w"}, "--wait"},
      {{"help", "wiki", ""}, ""},
      {{"dns", "list", "--j"}, "--json"},
      {{"env", "--f"}, "--format"},
      {{"record", "set", "--secret-s"}, "--secret-stdin"},
  };
  for (const auto& w : rows) {
    std::string words = "tovi";
    // The quotes keep an empty last word as an array element. For help, wiki and "" the array has
    // four elements, and COMP_CWORD, the number of words after tovi, is 3: the index of the empty
    // one.
    for (const auto& x : w.words) words += " '" + x + "'";
    const std::string probe =
        format("source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _tovi_completions; echo \"${COMPREPLY[*]}\"", path, words,
               static_cast<int>(w.words.size()));
    // The probe goes through a file because its quotes and dollar signs would otherwise be read
    // first by the shell that std::system starts.
    dir.write("probe.sh", probe);
    auto [rc, out] = shellRun(dir, "bash " + dir.file("probe.sh"));
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, w.offers + "\n") << ::testing::PrintToString(w.words);
  }
}

TEST(Completion, OtherShellsAcceptTheirScripts) {
  struct row {
    std::string shell, program, check;
  };
  const row rows[] = {
      {"zsh", "zsh", "zsh -n %s"},
      {"fish", "fish", "fish --no-execute %s"},
      {"powershell", "pwsh", "pwsh -NoProfile -Command \"$null = [ScriptBlock]::Create((Get-Content -Raw %s))\""},
  };
  int checked = 0;
  for (const auto& w : rows) {
    // The program can differ from the shell's name, as pwsh does for powershell. A missing one is
    // passed over, and the others are still checked.
    if (!onPath(w.program)) continue;
    tempDir dir;
    const std::string path = dir.write("tovi." + w.shell, script(w.shell));
    auto [rc, out] = shellRun(dir, format(w.check, path));
    EXPECT_EQ(rc, 0) << w.shell << out;
    ++checked;
  }
  // With no shell checked the test counts as skipped, not as passed.
  if (checked == 0) GTEST_SKIP() << "neither zsh, fish nor pwsh is installed";
}

// Every word is pasted into the scripts between quotes: a quote, a "$", a
// blank or a backslash in one would let it break out, so only letters,
// digits and "-" are allowed.
TEST(Completion, EveryScriptWordIsInertInAnyShell) {
  auto inert = [](std::string_view w) {
    // An empty piece fails, so two blanks in a row within a table name are caught.
    if (w.empty()) return false;
    for (char c : w)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
  };
  for (std::string_view w : knownCommands()) EXPECT_TRUE(inert(w)) << w;
  for (const infraCmd& row : infraCommands()) {
    std::string_view rest = row.name;
    while (!rest.empty()) {
      const auto blank = rest.find(' ');
      EXPECT_TRUE(inert(rest.substr(0, blank))) << row.name;
      // For "dns add" the first pass checks dns and leaves add; the second finds no blank, checks
      // add and empties the rest, which ends the loop.
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
  }
}

}  // namespace
}  // namespace tovi::cli
