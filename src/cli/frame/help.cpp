// The usage text, the help table and the `help` command.
#include "cli/frame/help.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <span>
#include <string>

#include "base/format.h"
#include "cli/frame/commands.h"
#include "cli/frame/completion_model.h"
#include "cli/frame/handlers.h"
#include "cli/frame/help_pages.h"

namespace tovi::cli {
namespace {

// Where descriptions start: the usage rows after 56 screen columns, the
// options of a help page after 30.
constexpr std::size_t kUsageColumn = 56;
constexpr std::size_t kOptionColumn = 30;

struct sectionHeading {
  usageSection section;
  std::string_view heading;
};

constexpr sectionHeading kUsageSections[] = {
    {usageSection::credentials, "凭证与诊断："},
    {usageSection::client, "知识库与客户端："},
    {usageSection::infra, "云基础设施与 SSH（均支持 --project 或 $TOVI_PROJECT）："},
};

// The usage rows of a section's entries, by rank.
std::vector<const usageRow*> sectionRows(usageSection section) {
  std::vector<const usageRow*> rows;
  for (const commandEntry& e : commandTable())
    if (!e.hidden && e.usage.section == section) rows.push_back(&e.usage);
  std::ranges::stable_sort(rows, {}, &usageRow::rank);
  return rows;
}

constexpr std::string_view kUsageHead =
    "用法：tovi <命令> [选项...]（运行 tovi help <命令> 或 tovi <命令> --help 查看详细说明）\n\n";
// The closing lines: the table of exit codes, the line broken after code 5.
std::string exitCodeLines() {
  std::string out = "退出码：";
  for (const exitCodeEntry& e : kExitCodes) {
    const int code = static_cast<int>(e.code);
    out += format("%d %s", code, e.text);
    if (e.code == exitCode::notFound) {
      out += "，\n";
    } else if (&e != std::end(kExitCodes) - 1) {
      out += "，";
    }
  }
  out += '\n';
  return out;
}

bool isWideRune(std::int32_t r) {
  struct range {
    std::int32_t lo, hi;
  };
  static constexpr range wide[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
      {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
  };
  return std::any_of(std::begin(wide), std::end(wide), [r](range w) { return r >= w.lo && r <= w.hi; });
}

std::size_t displayWidth(std::string_view s) {
  std::size_t width = 0;
  while (!s.empty()) {
    const decodedRune d = decodeRune(s);
    width += isWideRune(d.rune) ? 2 : 1;
    s.remove_prefix(d.width);
  }
  return width;
}

// Pads a line that already takes `used` columns to `column`, keeping at
// least two spaces before what follows.
void padTo(std::string& line, std::size_t used, std::size_t column) {
  line.append(used + 2 <= column ? column - used : 2, ' ');
}

void appendUsageRow(std::string& out, const usageRow& row) {
  std::string line = "  ";
  line += row.synopsis;
  if (row.descriptionBelow) {
    line += '\n';
    line.append(kUsageColumn, ' ');
  } else {
    padTo(line, displayWidth(line), kUsageColumn);
  }
  line += row.description;
  line += '\n';
  out += line;
}

std::string buildUsageText() {
  std::string out(kUsageHead);
  for (const sectionHeading& section : kUsageSections) {
    out += section.heading;
    out += '\n';
    for (const usageRow* row : sectionRows(section.section)) appendUsageRow(out, *row);
    out += '\n';
  }
  out += exitCodeLines();
  return out;
}

// The option as its help line names it: "--project <项目>", "--wait [时长]".
std::string helpName(const optionDef& opt) {
  std::string name(opt.name);
  if (opt.kind == optionKind::value) name += format(" <%s>", opt.placeholder);
  if (opt.kind == optionKind::optionalValue) name += format(" [%s]", opt.placeholder);
  return name;
}

// An option that ends before the column shares its line with its text; a
// longer one stands alone and its text follows, indented to the column.
void appendOption(std::string& out, const optionDef& opt) {
  std::string line = "  ";
  line += helpName(opt);
  const std::size_t used = displayWidth(line);
  if (used < kOptionColumn) {
    padTo(line, used, kOptionColumn);
  } else {
    line += '\n';
    line.append(kOptionColumn, ' ');
  }
  line += opt.helpText;
  line += '\n';
  out += line;
}

// The options block of a page: the options of its command line that have a
// help line, in the table's order or the page's.
std::vector<const optionDef*> pageOptions(const helpPageSpec& spec, const completionModel& model) {
  std::vector<const optionDef*> listed;
  if (const completionNode* node = model.find(spec.key)) {
    for (const optionDef* opt : node->options)
      if (!opt->helpText.empty()) listed.push_back(opt);
  }
  if (spec.optionOrder.empty()) return listed;
  std::vector<const optionDef*> ordered;
  for (std::string_view name : spec.optionOrder) {
    auto it = std::ranges::find(listed, name, &optionDef::name);
    if (it != listed.end()) ordered.push_back(*it);
  }
  return ordered;
}

void appendSynopses(std::string& out, const std::vector<std::string_view>& synopses) {
  for (std::string_view s : synopses) {
    out += "  ";
    out += s;
    out += '\n';
  }
}

// The synopses the sub-word entries give the page of a word ("handoff") or
// of one of its sub-words ("handoff list").
std::vector<std::string_view> subSynopses(std::string_view key) {
  const std::size_t blank = key.find(' ');
  const std::string_view sub = blank == std::string_view::npos ? std::string_view() : key.substr(blank + 1);
  std::vector<std::string_view> synopses;
  const commandEntry* e = findCommand(key.substr(0, blank));
  if (!e) return synopses;
  for (const subcommandEntry& s : subcommands(*e)) {
    if (sub.empty()) synopses.push_back(s.brief.empty() ? s.synopsis : s.brief);
    if (s.word == sub) synopses.push_back(s.synopsis);
  }
  return synopses;
}

// The synopses of a page: its command's usage row first where the page says
// so, then those of the sub-words, then its own.
std::vector<std::string_view> pageSynopses(const helpPageSpec& spec) {
  std::vector<std::string_view> synopses;
  if (spec.usageSynopsis) {
    if (const commandEntry* e = findCommand(spec.key)) synopses.push_back(e->usage.synopsis);
  }
  if (spec.subSynopses) std::ranges::copy(subSynopses(spec.key), std::back_inserter(synopses));
  synopses.insert(synopses.end(), spec.synopses.begin(), spec.synopses.end());
  return synopses;
}

std::string buildPage(const helpPageSpec& given, const completionModel& model) {
  helpPageSpec spec = given;
  spec.synopses = pageSynopses(given);
  const std::vector<const optionDef*> options = pageOptions(given, model);
  std::string page;
  switch (spec.layout) {
    case pageLayout::bare:
      for (std::string_view s : spec.synopses) (page += s) += '\n';
      return page;
    case pageLayout::described:
      page += spec.text;
      appendSynopses(page, spec.synopses);
      break;
    case pageLayout::usage:
      if (spec.synopses.size() == 1) {
        (page += "用法：") += spec.synopses.front();
        page += '\n';
      } else {
        page += "用法：\n";
        appendSynopses(page, spec.synopses);
      }
      if (!spec.text.empty() || !options.empty() || !spec.tail.empty()) page += '\n';
      page += spec.text;
      break;
  }
  if (!options.empty()) {
    page += "选项：\n";
    for (const optionDef* opt : options) appendOption(page, *opt);
  }
  for (std::string_view line : spec.tail) page += line;
  return page;
}

struct helpTable {
  std::vector<std::string_view> keys;
  std::map<std::string, std::string, std::less<>> pages;
};

const helpTable& table() {
  static const helpTable t = [] {
    helpTable built;
    const completionModel model = buildCompletionModel();
    for (const auto* group : {&credentialPages(), &workflowPages(), &infraPages(), &lifecyclePages()}) {
      for (const helpPageSpec& spec : *group) {
        built.keys.push_back(spec.key);
        built.pages.emplace(std::string(spec.key), buildPage(spec, model));
      }
    }
    return built;
  }();
  return t;
}

std::string joinArgs(argList args) {
  std::string joined;
  for (const std::string& a : args) {
    if (!joined.empty()) joined += ' ';
    joined += a;
  }
  return joined;
}

std::string pairKey(std::string_view word, std::string_view sub) {
  std::string key(word);
  key += ' ';
  key += sub;
  return key;
}

}  // namespace

std::string_view usageText() {
  static const std::string text = buildUsageText();
  return text;
}

std::optional<std::string_view> helpPage(std::string_view key) {
  const auto& pages = table().pages;
  if (auto it = pages.find(key); it != pages.end()) return it->second;
  return std::nullopt;
}

std::vector<std::string_view> helpKeys() { return table().keys; }

outcome helpCommand(app& a, std::string_view, argList args) {
  if (args.empty() || args[0] == "-h" || args[0] == "--help") return a.print(usageText());
  if (args.size() >= 2) {
    if (auto page = helpPage(pairKey(args[0], args[1]))) return a.print(*page);
  }
  if (auto page = helpPage(args[0])) return a.print(*page);
  return err(usageError(format("没有关于 %q 的帮助说明（运行 tovi help 查看全部命令）", joinArgs(args))));
}

outcome printCommandHelp(app& a, std::string_view word, argList args) {
  if (!args.empty() && !args[0].starts_with('-')) {
    if (auto page = helpPage(pairKey(word, args[0]))) return a.print(*page);
  }
  if (auto page = helpPage(word)) return a.print(*page);
  return a.print(usageText());
}

}  // namespace tovi::cli
