// What the completion scripts offer, read from the command table: one node
// per command line that names a command or a group of them, with the words
// that may follow it and the options that command line takes.
#pragma once

#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame/options.h"
#include "cli/infra/infra.h"

namespace tovi::cli {

struct completionNode {
  std::string words = {};                      // after "tovi", separated by single blanks; "" for tovi itself
  std::vector<std::string_view> offered = {};  // the words offered right after them
  std::vector<const optionDef*> options = {};  // what the command line takes, hidden ones left out
  bool help = false;                           // "-h" and "--help" show a help page anywhere before "--"
  bool runsCommand = false;                    // "--" is followed by a command and its arguments
};

struct completionModel {
  // In table order, tovi itself first; a node's words name no other node.
  std::vector<completionNode> nodes;
  // The storage of the infrastructure rows' option tables.
  std::deque<rowOptions> rowTables;

  const completionNode* find(std::string_view words) const;
};

completionModel buildCompletionModel();

// The shell words offered after `completion`.
std::span<const std::string_view> completionShells();

}  // namespace tovi::cli
