// The help pages as data: each page is its synopses, description lines, an
// optional options block and closing lines. help.cpp lays them out; the
// options block lists the options of the page's command line that have a
// help line (`optionDef::helpText`).
#pragma once

#include <string_view>
#include <vector>

namespace tovi::cli {

enum class pageLayout {
  usage,      // "用法：" with the synopses, a blank line, then the rest
  bare,       // the synopsis line alone, without "用法："
  described,  // the description first, then the synopses indented, then the tail
};

struct helpPageSpec {
  std::string_view key;
  // The first synopsis is the usage row of the page's command word; the
  // synopses follow it.
  bool usageSynopsis = false;
  // The synopses of the sub-words follow, from their entries: a word's page
  // shows every sub-word's (brief) one, a sub-word's page its own.
  bool subSynopses = false;
  std::vector<std::string_view> synopses = {};
  std::string_view text;  // whole lines, each ending with a line feed
  // The order of the options block where it is not the option table's: every
  // option the block lists, by name.
  std::vector<std::string_view> optionOrder = {};
  std::vector<std::string_view> tail = {};  // lines after the options block
  pageLayout layout = pageLayout::usage;
};

// The pages of the credential and knowledge-sync commands.
const std::vector<helpPageSpec>& credentialPages();
// The pages of the project workflows.
const std::vector<helpPageSpec>& workflowPages();
// The pages of enrolment, self-update, completion, help and version.
const std::vector<helpPageSpec>& lifecyclePages();
// The pages of the infrastructure and SSH commands.
const std::vector<helpPageSpec>& infraPages();

}  // namespace tovi::cli
