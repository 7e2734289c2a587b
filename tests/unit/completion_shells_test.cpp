// The completion scripts loaded into the real shells: zsh with compinit,
// both from the function path (the first Tab of a new shell) and sourced;
// bash with bash-completion, driven through a terminal; fish asked for its
// candidates. Each case is a partly typed line and the words offered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "cli/frame/handlers.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::fileText;
using testing::harness;
using testing::onPath;
using testing::tempDir;
using offers = std::set<std::string>;

std::string script(std::string_view shell) {
  harness h;
  auto r = h.run({"completion", std::string(shell)});
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

// The lines of a file, each up to its first tab (fish adds descriptions).
offers wordsIn(const std::string& text) {
  offers out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.insert(line.substr(0, line.find('\t')));
  return out;
}

struct lineCase {
  std::string line;  // what is typed before Tab
  offers bash, zsh, fish;
};

// Typed in a directory holding the file pic.png and the directory sub, with
// the program tovi-probe-prog on the path.
std::vector<lineCase> cases() {
  offers words(knownCommands().begin(), knownCommands().end());
  const offers runOptions = {"--project", "--only", "--with-s3", "--with-ses", "--with-rekognition", "--redact"};
  offers runWithHelp = runOptions;
  runWithHelp.insert("--help");
  const offers kinds = {"config", "qa", "decision", "general"};
  const offers prog = {"tovi-probe-prog"};
  return {
      {"tovi ", words, words, words},
      {"tovi dns ", {"add", "list", "remove"}, {"add", "list", "remove"}, {"add", "list", "remove"}},
      {"tovi run --", runWithHelp, runWithHelp, runOptions},
      {"tovi run --o", {"--only"}, {"--only"}, {"--only"}},
      {"tovi env --",
       {"--project", "--format", "--json", "--help"},
       {"--project", "--format", "--json", "--help"},
       {"--project", "--format", "--json"}},
      {"tovi env --format ", {"sh", "dotenv"}, {"sh", "dotenv"}, {"sh", "dotenv"}},
      {"tovi env --format=", {"sh", "dotenv"}, {"sh", "dotenv"}, {"--format=sh", "--format=dotenv"}},
      {"tovi env --format=d", {"dotenv"}, {"dotenv"}, {"--format=dotenv"}},
      {"tovi handoff create --kind=",
       kinds,
       kinds,
       {"--kind=config", "--kind=qa", "--kind=decision", "--kind=general"}},
      {"tovi work list --status ",
       {"in_progress", "merged", "deployed"},
       {"in_progress", "merged", "deployed"},
       {"in_progress", "merged", "deployed"}},
      // Each command its own options.
      {"tovi whoami --", {"--json", "--help"}, {"--json", "--help"}, {"--json"}},
      {"tovi status r1 --", {"--wait", "--json", "--help"}, {"--wait", "--json", "--help"}, {"--wait", "--json"}},
      {"tovi plugin --", {"--help"}, {"--help"}, {}},
      {"tovi s3 env --",
       {"--project", "--wait", "--json", "--no-wait", "--help"},
       {"--project", "--wait", "--json", "--no-wait", "--help"},
       {"--project", "--wait", "--json", "--no-wait"}},
      {"tovi ses run --r", {"--region", "--redact"}, {"--region", "--redact"}, {"--region", "--redact"}},
      // Sub-words once, right after their word.
      {"tovi handoff create --t", {"--title"}, {"--title"}, {"--title"}},
      {"tovi handoff create x", {}, {}, {}},
      {"tovi help wiki ", {}, {}, {}},
      {"tovi domain token ",
       {"status", "rotate", "revoke-old", "delete"},
       {"status", "rotate", "revoke-old", "delete"},
       {"status", "rotate", "revoke-old", "delete"}},
      // Files, directories and commands.
      {"tovi handoff create --attach ", {"pic.png", "sub"}, {"pic.png", "sub"}, {"pic.png", "sub/"}},
      {"tovi record set --secret-file ", {"pic.png", "sub"}, {"pic.png", "sub"}, {"pic.png", "sub/"}},
      {"tovi sync --dir ", {"sub"}, {"sub"}, {"sub/"}},
      {"tovi run -- tovi-probe-p", prog, prog, prog},
      {"tovi run --redact -- tovi-probe-p", prog, prog, prog},
      {"tovi s3 run b1 -- tovi-probe-p", prog, prog, prog},
      {"tovi run -- tovi-probe-prog --o", {}, {}, {}},
  };
}

// Drives an interactive shell through a terminal (zsh's zpty): sources the
// set-up file, types the line and a Tab, then waits for a marker file. The
// set-up file makes the shell write every candidate to $TOVI_OUT.
constexpr std::string_view kDriver = R"(zmodload zsh/zpty || exit 3
export TOVI_OUT=$1
zpty z "$2"
zpty -w z "source $3; PS1='<''ready''>'"
zpty -r -m z junk '*<ready>*' || exit 5
zpty -w -n z "$4"$'\t'
zpty -w -n z $'\C-u'
zpty -w z "echo done > $TOVI_OUT.done"
for i in {1..400}; do
  [[ -e $TOVI_OUT.done ]] && break
  zpty -r -t z junk 2>/dev/null
  sleep 0.05
done
zpty -d z
[[ -e $TOVI_OUT.done ]] || exit 4
)";

// Every candidate zsh adds goes to the file as well.
constexpr std::string_view kZshCapture = R"(tovi() { :; }
compadd() {
  if [[ " $* " == *" -"[OAD]" "* ]]; then builtin compadd "$@"; return; fi
  local -a hits
  builtin compadd -A hits "$@"
  (( $#hits )) && print -rl -- "${hits[@]}" >> $TOVI_OUT
  builtin compadd "$@"
}
)";

// The directory the lines are typed in, and the shell lines that go there
// and put its program on the path.
std::string workspace(const tempDir& dir, bool fish = false) {
  dir.write("ws/pic.png", "x");
  dir.write("ws/sub/.keep", "");
  const std::string prog = dir.write("bin/tovi-probe-prog", "#!/bin/sh\n");
  ::chmod(prog.c_str(), 0755);
  return format(fish ? "cd %s\nset PATH %s $PATH\n" : "cd %s\nPATH=%s:$PATH\n", dir.file("ws"), dir.file("bin"));
}

offers drive(const tempDir& dir, std::string_view shell, const std::string& setup, const std::string& line) {
  static int n = 0;
  const std::string out = dir.file(format("out%d", ++n));
  const std::string driver = dir.write("driver.zsh", kDriver);
  const std::string setupFile = dir.write(format("setup%d", n), setup);
  const std::string command =
      format("timeout 60 zsh -f %s '%s' '%s' '%s' '%s' >/dev/null 2>&1", driver, out, shell, setupFile, line);
  const int rc = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 0) << shell << " " << line;
  return wordsIn(fileText(out));
}

TEST(CompletionShells, ZshFromTheFunctionPathAtTheFirstTab) {
  if (!onPath("zsh")) GTEST_SKIP() << "zsh is not installed";
  tempDir dir;
  dir.write("functions/_tovi", script("zsh"));
  const std::string setup = format("fpath=(%s $fpath)\nautoload -Uz compinit && compinit -u -D\n%s%s",
                                   dir.file("functions"), kZshCapture, workspace(dir));
  for (const lineCase& c : cases()) EXPECT_EQ(drive(dir, "zsh -f -i", setup, c.line), c.zsh) << c.line;
}

TEST(CompletionShells, ZshSourced) {
  if (!onPath("zsh")) GTEST_SKIP() << "zsh is not installed";
  tempDir dir;
  const std::string path = dir.write("tovi.zsh", script("zsh"));
  const std::string setup =
      format("autoload -Uz compinit && compinit -u -D\nsource %s\n%s%s", path, kZshCapture, workspace(dir));
  for (const lineCase& c : cases()) EXPECT_EQ(drive(dir, "zsh -f -i", setup, c.line), c.zsh) << c.line;
}

TEST(CompletionShells, BashWithBashCompletion) {
  constexpr std::string_view kBashCompletion = "/usr/share/bash-completion/bash_completion";
  if (!onPath("zsh") || !std::ifstream(std::string(kBashCompletion)))
    GTEST_SKIP() << "zsh (to drive the terminal) or bash-completion is not installed";
  tempDir dir;
  const std::string path = dir.write("tovi.bash", script("bash"));
  const std::string setup = format(
      "source %s\nsource %s\n"
      "_tovi_probe() { _tovi_completions \"$@\"; printf '%%s\\n' \"${COMPREPLY[@]}\" >> \"$TOVI_OUT\"; }\n"
      "complete -F _tovi_probe tovi\n%s",
      kBashCompletion, path, workspace(dir));
  for (const lineCase& c : cases())
    EXPECT_EQ(drive(dir, "bash --norc --noprofile -i", setup, c.line), c.bash) << c.line;
}

TEST(CompletionShells, Fish) {
  if (!onPath("fish")) GTEST_SKIP() << "fish is not installed";
  tempDir dir;
  const std::string path = dir.write("tovi.fish", script("fish"));
  const std::string setup = dir.write("setup.fish", workspace(dir, true));
  for (const lineCase& c : cases()) {
    const std::string out = dir.file("fish.out");
    const std::string command =
        format("HOME=%s timeout 60 fish --no-config -c 'source %s; source %s; complete -C \"%s\"' >%s 2>&1", dir.path(),
               path, setup, c.line, out);
    const int rc = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 0) << c.line << fileText(out);
    EXPECT_EQ(wordsIn(fileText(out)), c.fish) << c.line;
  }
}

}  // namespace
}  // namespace tovi::cli
