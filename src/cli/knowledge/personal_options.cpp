// The options of wiki, skill and proposals: what each subcommand takes, read
// by the one option grammar.
#include <algorithm>
#include <vector>

#include "cli/frame/handlers.h"
#include "cli/knowledge/personal.h"

namespace tovi::cli {
namespace {

constexpr std::string_view kToProject = "--to-project";
constexpr std::string_view kToGlobal = "--to-global";

// Both flags are defined once and shared by the tables below, so the refusal text stays the same
// for every subcommand that takes them.
constexpr optionDef kToProjectDef = {.name = kToProject,
                                     .kind = optionKind::bareFlag,
                                     .missing = "--to-project 不带值：项目由当前目录决定",
                                     .describe = "向项目提议"};
constexpr optionDef kToGlobalDef = {
    .name = kToGlobal, .kind = optionKind::bareFlag, .missing = "--to-global 不带值", .describe = "向全局提议"};
constexpr optionDef kTitle = {.name = "--title", .valueName = "标题"};
constexpr optionDef kSummary = {.name = "--summary", .valueName = "摘要"};
constexpr optionDef kFile = {
    .name = "--file", .valueName = "文件", .describe = "正文文件（默认读标准输入）", .valueIs = valueKind::file};
constexpr optionDef kMessage = {.name = "-m", .verbatim = true, .noInline = true, .valueName = "说明"};
constexpr optionDef kJSON = {.name = "--json", .kind = optionKind::flag};

// Named when --to-project is allowed: the option it used to be.
constexpr optionDef kRenamedProject = {
    .name = "--project",
    .kind = optionKind::refused,
    .missing = "v2.0 起向项目提议的选项已改名为 --to-project（不带值，项目由当前 git 仓库决定）"};
// Named when --to-project or -m is allowed but --to-global is not.
constexpr optionDef kNoGlobal = {
    .name = kToGlobal, .kind = optionKind::refused, .missing = "只有 wiki 支持 --to-global；skill 不能推送到全局"};

// What each subcommand takes, in the order completion offers them.
constexpr optionDef kWikiAdd[] = {kToProjectDef, kToGlobalDef, kTitle, kSummary, kFile, kMessage};
// Serves "skill rm" as well as "skill add": personalSubOptions returns it for both.
constexpr optionDef kSkillAdd[] = {kToProjectDef, kMessage};
// Shared by "wiki rm" and "wiki push", which take no page text and so lack --title, --summary and
// --file.
constexpr optionDef kWikiChange[] = {kToProjectDef, kToGlobalDef, kMessage};
constexpr optionDef kSkillPush[] = {kMessage};
constexpr optionDef kList[] = {kJSON};

bool allows(optionTable allowed, std::string_view name) { return findOption(allowed, name) != nullptr; }

// The sub-words of wiki and skill with their synopses, in the order of the
// refusals and of help.
struct personalSub {
  std::string_view kind;
  std::string_view word;
  std::string_view synopsis;
};

// The options are not stored here. A new row also needs a branch in personalSubOptions, or its
// word falls through to the --json table of "list".
constexpr personalSub kSubs[] = {
    {"wiki", "add",
     "tovi wiki add <名字> [--file 文件] [--title 标题] [--summary 摘要] [-m 说明] [--to-project|--to-global]"},
    {"wiki", "rm", "tovi wiki rm <名字> [-m 说明] [--to-project|--to-global]"},
    {"wiki", "push", "tovi wiki push <名字> [-m 说明] [--to-project|--to-global]"},
    {"wiki", "list", "tovi wiki list [--json]"},
    {"skill", "add", "tovi skill add <目录> [-m 说明] [--to-project]"},
    {"skill", "rm", "tovi skill rm <名字> [-m 说明] [--to-project]"},
    {"skill", "push", "tovi skill push <名字> [-m 说明]"},
    {"skill", "list", "tovi skill list [--json]"},
};

}  // namespace

std::vector<subcommandEntry> personalSubcommands(std::string_view kind) {
  std::vector<subcommandEntry> out;
  for (const personalSub& s : kSubs)
    if (s.kind == kind) out.push_back({s.word, nullptr, personalSubOptions(kind, s.word), s.synopsis});
  return out;
}

// "list" has no test of its own: any word other than add, rm and push ends at the last return.
optionTable personalSubOptions(std::string_view kind, std::string_view sub) {
  const bool wiki = kind == "wiki";
  if (sub == "add") return wiki ? optionTable(kWikiAdd) : kSkillAdd;
  if (sub == "rm") return wiki ? optionTable(kWikiChange) : kSkillAdd;
  if (sub == "push") return wiki ? optionTable(kWikiChange) : kSkillPush;
  return kList;
}

optionTable proposalsOptions() { return kList; }

result<personalArgs> parsePersonalArgs(argList args, optionTable allowed) {
  // A copy, so the refused entries added below take part in parsing but stay out of the tables
  // that personalSubcommands hands out.
  std::vector<optionDef> table(allowed.begin(), allowed.end());
  if (allows(allowed, kToProject)) table.push_back(kRenamedProject);
  // For "skill push" the allowed table is just -m: --project gets no entry, but --to-global gets
  // its refusal. For "list", with --json alone, neither is added.
  if (!allows(allowed, kToGlobal) && (allows(allowed, kToProject) || allows(allowed, "-m"))) table.push_back(kNoGlobal);

  const optionGrammar grammar{.options = table, .dashValues = true, .flagValue = ""};
  auto parsed = parseOptions(grammar, args);
  if (!parsed) return err(parsed.error());
  personalArgs p;
  // Only the positional list is moved out; the option lookups below still read from parsed. They
  // ask for every option, including those this subcommand does not take, which simply were not
  // given.
  p.pos = std::move(parsed->pos);
  p.title = parsed->value("--title");
  p.summary = parsed->value("--summary");
  // Kept apart from the value, so a caller can tell a missing --file from one given an empty
  // value.
  p.fileGiven = parsed->has("--file");
  p.file = parsed->value("--file");
  p.message = parsed->value("-m");
  p.asJSON = parsed->has("--json");
  p.toProject = parsed->has(kToProject);
  p.toGlobal = parsed->has(kToGlobal);
  // Only the wiki tables hold both flags. A skill command is stopped earlier, by the refused entry
  // for --to-global.
  if (p.toProject && p.toGlobal) return err(usageError("--to-project 和 --to-global 不能同时使用"));
  return p;
}

}  // namespace tovi::cli
