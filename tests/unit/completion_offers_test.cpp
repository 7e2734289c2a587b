// Every option the bash and fish scripts offer after every command line of
// the command table is run through the frame: the command line must take
// it. The command lines come from the completion model, the offers from the
// shells themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "cli/frame/completion_model.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::fileText;
using testing::harness;
using testing::onPath;
using testing::tempDir;
// A command line's words, and the options offered after them.
using offerMap = std::map<std::string, std::set<std::string>>;

std::string script(std::string_view shell) {
  harness h;
  auto r = h.run({"completion", std::string(shell)});
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out;
}

std::vector<std::string> commandLines() {
  std::vector<std::string> out;
  for (const completionNode& n : buildCompletionModel().nodes)
    if (!n.words.empty()) out.push_back(n.words);
  return out;
}

// Reads "words<TAB>offer" lines.
void readOffers(const std::string& text, offerMap& into) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string words = line.substr(0, tab);
    for (std::string_view w : fields(std::string_view(line).substr(tab + 1)))
      if (w.starts_with('-')) into[words].insert(std::string(w));  // fish also matches inside words
  }
}

// What bash offers after "tovi <words> -".
void bashOffers(const tempDir& dir, offerMap& into) {
  std::string probe = format("source %s\n", dir.write("tovi.bash", script("bash")));
  probe +=
      "probe() {\n  local IFS=' '\n  COMP_WORDS=(tovi $1 -)\n  COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
      "  COMPREPLY=()\n  _tovi_completions\n  printf '%s\\t%s\\n' \"$1\" \"${COMPREPLY[*]}\"\n}\n";
  for (const std::string& words : commandLines()) probe += format("probe '%s'\n", words);
  const std::string out = dir.file("bash.out");
  const int rc = std::system(format("bash %s >%s 2>&1", dir.write("probe.bash", probe), out).c_str());
  ASSERT_EQ(WEXITSTATUS(rc), 0) << fileText(out);
  readOffers(fileText(out), into);
}

// What fish offers after "tovi <words> -".
void fishOffers(const tempDir& dir, offerMap& into) {
  std::string probe = format("source %s\n", dir.write("tovi.fish", script("fish")));
  for (const std::string& words : commandLines())
    probe +=
        format("for o in (complete -C 'tovi %s -')\n  printf '%%s\\t%%s\\n' '%s' (string split -f1 \\t -- $o)\nend\n",
               words, words);
  const std::string out = dir.file("fish.out");
  const int rc = std::system(
      format("HOME=%s fish --no-config %s >%s 2>&1", dir.path(), dir.write("probe.fish", probe), out).c_str());
  ASSERT_EQ(WEXITSTATUS(rc), 0) << fileText(out);
  readOffers(fileText(out), into);
}

const optionDef* optionOf(const completionNode& n, std::string_view name) {
  for (const optionDef* o : n.options)
    if (o->name == name) return o;
  return nullptr;
}

// A value the option's own checks take (looked up by the command line's
// words and the option first).
std::string sampleValue(std::string_view words, const optionDef& o, const tempDir& dir) {
  static const std::map<std::string, std::string, std::less<>> kSamples = {
      {"--wait", "1s"},
      {"--timeout", "1s"},
      {"--limit", "5"},
      {"--secret-env", "k"},
      {"--gen-secret", "k=16"},
      {"--field", "k=v"},
      {"--unset-field", "k"},
      {"--unset-secret", "k"},
      {"--expires", "2027-01-01"},
      {"--secret-file", "k=/dev/null"},
      {"--choice", "k:label"},
      {"--choice-field", "f:k:label"},
      {"--secret", "ENV_A:cred:why"},
      {"--disk", "20"},
      {"--mail-type", "TRANSACTIONAL"},
      {"--pr", "1"},
      {"handoff create --field", "k:text:label"},
  };
  if (auto it = kSamples.find(std::string(words) + " " + std::string(o.name)); it != kSamples.end()) return it->second;
  if (auto it = kSamples.find(o.name); it != kSamples.end()) return it->second;
  if (!o.choices.empty()) return std::string(fields(o.choices).front());
  if (o.valueIs == valueKind::file) return dir.write("some.txt", "text\n");
  if (o.valueIs == valueKind::directory) return dir.path();
  return "v1";
}

// The refusal names the option: a word of the message is the option itself.
bool names(const std::string& message, std::string_view option) {
  for (std::size_t at = message.find(option); at != std::string::npos; at = message.find(option, at + 1)) {
    const std::size_t end = at + option.size();
    const bool before =
        at == 0 || !(std::isalnum(static_cast<unsigned char>(message[at - 1])) || message[at - 1] == '-');
    const bool after =
        end == message.size() || !(std::isalnum(static_cast<unsigned char>(message[end])) || message[end] == '-');
    if (before && after) return true;
  }
  return false;
}

TEST(CompletionOffers, EveryOfferedOptionIsTakenByItsCommandLine) {
  if (!onPath("fish")) GTEST_SKIP() << "fish is not installed";
  tempDir dir;
  offerMap offers;
  bashOffers(dir, offers);
  fishOffers(dir, offers);
  const completionModel model = buildCompletionModel();
  ASSERT_NE(offers["dns add"].size(), 0u) << "the shells offered nothing";

  for (const auto& [words, options] : offers) {
    const completionNode* node = model.find(words);
    ASSERT_NE(node, nullptr) << words;
    for (const std::string& option : options) {
      // The option and its value, then positionals of a few shapes: a
      // command line of one of them must take the option.
      std::string refusal;
      for (const std::vector<std::string>& pos :
           {std::vector<std::string>{}, {"p1"}, {"prod/p1"}, {"p1", "p2", "p3"}}) {
        std::vector<std::string> args;
        for (std::string_view w : fields(words)) args.emplace_back(w);
        args.push_back(option);
        const optionDef* def = optionOf(*node, option);
        if (def && def->kind != optionKind::flag && def->kind != optionKind::bareFlag)
          args.push_back(sampleValue(words, *def, dir));
        args.insert(args.end(), pos.begin(), pos.end());
        if (node->runsCommand) args.insert(args.end(), {"--", "true"});
        harness h;
        h.env["TOVI_SOCKET"] = dir.file("no.sock");
        h.cwd = dir.path();
        const auto r = h.run(args);
        const std::string first = r.err.substr(0, r.err.find('\n'));
        refusal = r.code == 2 && names(first, option) ? first : "";
        if (refusal.empty()) break;
      }
      EXPECT_EQ(refusal, "") << "tovi " << words << " offers " << option;
    }
  }
}

}  // namespace
}  // namespace tovi::cli
