// The completion nodes, built from the command table: the words of each
// entry and sub-word, the rows of the infrastructure table under their
// group, and the option table each command line is parsed with.
#include "cli/frame/completion_model.h"

#include <algorithm>

#include "base/text.h"
#include "cli/frame/commands.h"
#include "cli/frame/handlers.h"

namespace tovi::cli {
namespace {

constexpr std::string_view kShells[] = {"bash", "zsh", "fish", "powershell"};

std::vector<const optionDef*> visible(optionTable table) {
  std::vector<const optionDef*> out;
  for (const optionDef& def : table)
    if (!def.hidden) out.push_back(&def);
  return out;
}

void offer(completionNode& node, std::string_view word) {
  if (std::ranges::find(node.offered, word) == node.offered.end()) node.offered.push_back(word);
}

class builder {
 public:
  completionModel model;

  void add(const commandEntry& e) {
    // After help and its command word, "--help" would only name a page again.
    const bool help = e.help != helpScan::leading && e.word != "help";
    completionNode top{.words = std::string(e.word), .help = help, .runsCommand = e.word == "run"};
    const auto subs = subcommands(e);
    if (e.completesSubwords)
      for (const subcommandEntry& s : subs) top.offered.push_back(s.word);
    if (e.word == "completion") top.offered.assign(std::begin(kShells), std::end(kShells));
    if (e.word == "help") top.offered = knownCommands();
    if (subs.empty()) top.options = visible(wordOptions(e));
    model.nodes.push_back(std::move(top));
    if (isInfraGroup(e.word)) return addInfra(e, help);
    for (const subcommandEntry& s : subs)
      model.nodes.push_back({.words = join(e.word, s.word), .options = visible(s.options), .help = help});
  }

 private:
  static std::string join(std::string_view a, std::string_view b) { return std::string(a) + " " + std::string(b); }

  std::vector<const optionDef*> rowTable(const infraCmd& row) {
    return visible(model.rowTables.emplace_back(row).table);
  }

  completionNode& node(const std::string& words, bool help) {
    for (completionNode& n : model.nodes)
      if (n.words == words) return n;
    return model.nodes.emplace_back(completionNode{.words = words, .help = help});
  }

  // The rows of a group: a one-word row gives the group's own options, a
  // row of three words is offered after its first two.
  void addInfra(const commandEntry& e, bool help) {
    for (const infraCmd& row : infraCommands()) {
      const auto words = fields(row.name);
      if (words.empty() || words[0] != e.word) continue;
      node(std::string(row.name), help).options = rowTable(row);
      if (words.size() == 3) offer(node(join(words[0], words[1]), help), words[2]);
    }
    // A managed-key word's run, unless a row of its own gives it.
    if (e.run != managedKeyCommand || model.find(join(e.word, "run"))) return;
    completionNode run{.words = join(e.word, "run"), .help = help, .runsCommand = true};
    for (const optionDef* o : rowTable(managedRunRow(e.word)))
      if (managedRunTakes(o->name)) run.options.push_back(o);
    model.nodes.push_back(std::move(run));
  }
};

}  // namespace

const completionNode* completionModel::find(std::string_view words) const {
  for (const completionNode& n : nodes)
    if (n.words == words) return &n;
  return nullptr;
}

completionModel buildCompletionModel() {
  builder b;
  b.model.nodes.push_back({.offered = knownCommands()});
  for (const commandEntry& e : commandTable())
    if (!e.hidden) b.add(e);
  return std::move(b.model);
}

std::span<const std::string_view> completionShells() { return kShells; }

}  // namespace tovi::cli
