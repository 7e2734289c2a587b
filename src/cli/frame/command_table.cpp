// The command table. Public words stand in the order of the known-word list
// (completion offers them so); the usage text orders them by section and
// rank. The infrastructure words take their sub-words from the rows of the
// infrastructure table.
#include <algorithm>

#include "base/format.h"
#include "cli/frame/commands.h"
#include "cli/frame/handlers.h"
#include "cli/infra/infra.h"

namespace tovi::cli {
namespace {

using section = usageSection;

constexpr usageRow usage(section s, int rank, std::string_view synopsis, std::string_view description,
                         bool below = false) {
  return {s, rank, synopsis, description, below};
}

// A feature's sub-word entries, as an entry's subsOf.
template <std::vector<subcommandEntry> (*make)()>
std::vector<subcommandEntry> subsFrom(const commandEntry&) {
  return make();
}

// The option table of a simple-parser word, as an entry's optionsOf.
template <simpleOptions allowed>
optionTable simpleOptionsOf() {
  return simpleOptionTable(allowed);
}

// The sub-words of an infrastructure word: the second words of its rows;
// a managed-key word also runs a command.
std::vector<subcommandEntry> infraSubWords(const commandEntry& e) {
  std::vector<subcommandEntry> subs;
  for (std::string_view word : infraSubcommands(e.word)) subs.push_back({word});
  if (e.run == managedKeyCommand &&
      std::ranges::none_of(subs, [](const subcommandEntry& s) { return s.word == "run"; }))
    subs.push_back({"run"});
  return subs;
}

// An infrastructure word: its rows route its arguments and give its
// sub-words.
constexpr commandEntry infraWord(std::string_view word, usageRow row, commandHandler run = infraCommand) {
  return {.word = word, .run = run, .subsOf = infraSubWords, .usage = row, .wording = subWording::listed};
}

constexpr commandEntry kTable[] = {
    // Credentials and diagnostics.
    {.word = "whoami",
     .run = credentialWord,
     .optionsOf = simpleOptionsOf<{.json = true}>,
     .usage = usage(section::credentials, 1, "tovi whoami [--json]", "显示当前身份与 broker 冻结状态")},
    {.word = "doctor",
     .run = doctorCommand,
     .optionsOf = simpleOptionsOf<{.json = true}>,
     .usage = usage(section::credentials, 2, "tovi doctor [--json]", "诊断连接、版本、证书、项目、SSH 与技能同步"),
     .help = helpScan::handler,
     .skipsSkillRefresh = true},
    {.word = "list",
     .run = credentialWord,
     .optionsOf = simpleOptionsOf<{.json = true, .project = true}>,
     .usage = usage(section::credentials, 3, "tovi list [--project 项目] [--json]", "列出可用凭证（不含值）")},
    {.word = "get",
     .run = credentialWord,
     .optionsOf = simpleOptionsOf<{.json = true, .project = true}>,
     .usage = usage(section::credentials, 4, "tovi get <名字> [变量名] [--project 项目] [--json]",
                    "读取单条凭证（仅在命令替换中使用）")},
    {.word = "env",
     .run = credentialWord,
     .optionsOf = simpleOptionsOf<{.json = true, .project = true, .format = true}>,
     .usage = usage(section::credentials, 5, "tovi env [--project 项目] [--format sh|dotenv] [--json]",
                    "输出全部可用变量（仅用于 eval 或安全重定向）")},
    {.word = "run",
     .run = runCommand,
     .optionsOf = runOptions,
     .usage = usage(section::credentials, 6,
                    "tovi run [--project 项目] [--only c1,c2] [--with-s3 b1,b2] [--with-ses] "
                    "[--with-rekognition col] [--redact] -- <命令> [参数...]",
                    "注入所需凭证运行命令（推荐）", true)},
    // Knowledge and the client.
    {.word = "sync",
     .run = syncCommand,
     .optionsOf = syncOptions,
     .usage = usage(section::client, 1, "tovi sync [--dir 目录] [--json]", "同步项目与个人 skill / wiki")},
    {.word = "wiki",
     .run = personal,
     .subsOf = [](const commandEntry&) { return personalSubcommands("wiki"); },
     .usage = usage(section::client, 2, "tovi wiki <add|rm|push|list> [...]",
                    "管理个人 wiki，或 --to-project / --to-global 共享到项目或全局")},
    {.word = "skill",
     .run = personal,
     .subsOf = [](const commandEntry&) { return personalSubcommands("skill"); },
     .usage =
         usage(section::client, 3, "tovi skill <add|rm|push|list> [...]", "管理个人 skill 或 --to-project 向项目提议")},
    {.word = "proposals",
     .run = proposals,
     .optionsOf = proposalsOptions,
     .usage = usage(section::client, 4, "tovi proposals [--json]", "查看我的内容提议状态")},
    {.word = "handoff",
     .subsOf = subsFrom<handoffSubcommands>,
     .usage = usage(section::client, 5, "tovi handoff <create|list|get|wait|cancel> [...]",
                    "发起、查询、等待或取消人工干预待办（支持密钥回填与附图）")},
    {.word = "work",
     .subsOf = subsFrom<workSubcommands>,
     .usage = usage(section::client, 6, "tovi work <create|update|deploy|list|get> [...]",
                    "登记、更新或查看多项目交付清单（自动采集 git 信息）")},
    {.word = "record",
     .subsOf = subsFrom<recordSubcommands>,
     .usage = usage(section::client, 7, "tovi record <set|list|get> [...]",
                    "收录或查询项目资料库（账号/地址/数据库/配置，CLI 永不输出敏感明文）")},
    {.word = "billing",
     .subsOf = subsFrom<billingSubcommands>,
     .usage = usage(section::client, 8, "tovi billing status [--project 项目] [--json]", "查询项目月度预算与续费概况"),
     .completesSubwords = false},
    {.word = "resource",
     .subsOf = subsFrom<resourceSubcommands>,
     .usage = usage(section::client, 9, "tovi resource list [--project 项目] [--json]", "列出项目付费资源台账"),
     .completesSubwords = false},
    {.word = "pay",
     .subsOf = subsFrom<paySubcommands>,
     .usage = usage(section::client, 10, "tovi pay <create|list|get|wait> [...]",
                    "提交或查询付款申请（仅提交，无审批/配置权限）"),
     .completesSubwords = false},
    {.word = "plugin", .run = plugin, .usage = usage(section::client, 13, "tovi plugin", "导出 Paseo 插件到配置目录")},
    // Infrastructure and SSH.
    infraWord("project", usage(section::infra, 1, "tovi project <init|up|status|down>", "登记、上下线与查看项目状态")),
    infraWord("server", usage(section::infra, 2, "tovi server <create|list|resize|stop|start|reboot|re-enroll|delete>",
                              "管理 EC2 服务器（支持变配机型 / 扩容磁盘 / ARM64）")),
    infraWord("cloudfront", usage(section::infra, 3, "tovi cloudfront <ensure|status|prepare|activate|unbind>",
                                  "管理站点固定入口与独立域名")),
    infraWord("dns", usage(section::infra, 4, "tovi dns <add|remove|list>", "管理 A/CNAME/TXT/MX 记录")),
    infraWord("port", usage(section::infra, 5, "tovi port <open|close|list>", "申请开关服务器自定义端口")),
    infraWord("domain", usage(section::infra, 6, "tovi domain <search|buy|add|remove|settings|token>",
                              "域名检索、购买、接入、设置与只读 Token")),
    infraWord("accounts", usage(section::infra, 12, "tovi accounts", "列出可用 AWS / Cloudflare 账号与域名")),
    infraWord("machines", usage(section::infra, 13, "tovi machines [--project 项目]", "列出可 SSH 登录的服务器")),
    infraWord("paseo",
              usage(section::infra, 10, "tovi paseo <create|adopt|list|password|rotate|update>", "Paseo 服务器管理")),
    infraWord("paseo-provider", usage(section::infra, 11, "tovi paseo-provider <add|list|check|update|remove|login>",
                                      "Paseo Provider 管理（支持 Claude/Codex 容器）")),
    infraWord("ses",
              usage(section::infra, 7,
                    "tovi ses <setup|status|production-access|events|run|env|creds|rotate|revoke-old|delete>",
                    "AWS SES 发信管理"),
              managedKeyCommand),
    infraWord("s3",
              usage(section::infra, 8, "tovi s3 <create|list|status|update|run|env|creds|rotate|revoke-old|delete>",
                    "AWS S3 存储管理"),
              managedKeyCommand),
    infraWord("rekognition",
              usage(section::infra, 9, "tovi rekognition <setup|list|status|run|env|creds|rotate|revoke-old|delete>",
                    "AWS Rekognition 托管凭证"),
              managedKeyCommand),
    infraWord("status", usage(section::infra, 16, "tovi status <请求 ID> [--wait 时长]", "查询审批或异步请求状态")),
    {.word = "ssh",
     .run = sshCommand,
     .usage =
         usage(section::infra, 14, "tovi ssh <机器> [--project 项目] [ssh 参数...]", "使用短时 SSH 证书登录服务器"),
     .help = helpScan::leading},
    {.word = "ssh-config",
     .run = sshConfig,
     .optionsOf = simpleOptionsOf<{.project = true}>,
     .usage = usage(section::infra, 15, "tovi ssh-config [--project 项目]", "输出 ~/.ssh 配置片段")},
    // Enrolment, self-update and the frame's own words.
    {.word = "enroll",
     .run = enroll,
     .optionsOf = enrollOptions,
     .usage = usage(section::client, 11, "tovi enroll <地址> <主机名> <token> <CA指纹> [--force]",
                    "通过接入令牌把电脑接入 broker"),
     .skipsSkillRefresh = true},
    {.word = "join",
     .run = join,
     .optionsOf = joinOptions,
     .usage = usage(section::client, 12, "tovi join <后台地址> [--force]", "发起自助接入申请（重装加 --force）"),
     .skipsSkillRefresh = true},
    {.word = "update",
     .run = updateCommand,
     .usage =
         usage(section::client, 14, "tovi update", "立即检查并更新 tovi（设 TOVI_NO_SKILL_UPDATE=1 关闭技能自动更新）"),
     .skipsSkillRefresh = true,
     .skipsUpdateCheck = true},
    {.word = "completion",
     .run = completionCommand,
     .usage = usage(section::client, 15, "tovi completion <bash|zsh|fish|powershell>", "生成 shell 自动补全脚本"),
     .help = helpScan::handler,
     .skipsSkillRefresh = true},
    {.word = "help",
     .run = helpCommand,
     .usage = usage(section::client, 16, "tovi help [命令 [子命令]]", "查看子命令详细帮助"),
     .help = helpScan::handler,
     .skipsSkillRefresh = true},
    {.word = "version",
     .run = credentialWord,
     .optionsOf = simpleOptionsOf<{.json = true}>,
     .usage = usage(section::client, 17, "tovi version", "显示客户端版本"),
     .skipsSkillRefresh = true,
     .skipsUpdateCheck = true},
    // Hidden words.
    {.word = "ssh-renew", .run = sshRenew, .hidden = true, .help = helpScan::handler, .skipsSkillRefresh = true},
    {.word = "install-skills",
     .run = installSkillsCommand,
     .hidden = true,
     .help = helpScan::handler,
     .skipsSkillRefresh = true},
};

std::string joinWords(std::span<const std::string_view> words, std::string_view lastSep) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? lastSep : std::string_view("、");
    out += words[i];
  }
  return out;
}

}  // namespace

std::span<const commandEntry> commandTable() { return kTable; }

const commandEntry* findCommand(std::string_view word) {
  for (const commandEntry& e : commandTable())
    if (e.word == word) return &e;
  return nullptr;
}

optionTable wordOptions(const commandEntry& entry) { return entry.optionsOf ? entry.optionsOf() : optionTable{}; }

std::vector<subcommandEntry> subcommands(const commandEntry& entry) {
  return entry.subsOf ? entry.subsOf(entry) : std::vector<subcommandEntry>{};
}

std::vector<std::string_view> subWords(const commandEntry& entry) {
  std::vector<std::string_view> words;
  for (const subcommandEntry& s : subcommands(entry)) words.push_back(s.word);
  return words;
}

failure subcommandRefusal(std::string_view word, std::span<const std::string_view> subs, subWording wording,
                          const std::string* given) {
  const bool choice = wording == subWording::choice;
  if (!given) return usageError(format("%s 需要子命令：%s", word, joinWords(subs, choice ? " 或 " : "、")));
  return usageError(format(choice ? "%s 没有子命令 %q（可选：%s）" : "%s 没有子命令 %q（有：%s）", word, *given,
                           joinWords(subs, "、")));
}

outcome routeSubcommand(app& a, const commandEntry& entry, argList args) {
  if (!args.empty())
    for (const subcommandEntry& s : subcommands(entry))
      if (s.run && args[0] == s.word) return s.run(a, s.word, args.subspan(1));
  const auto words = subWords(entry);
  return err(subcommandRefusal(entry.word, words, entry.wording, args.empty() ? nullptr : &args[0]));
}

bool skipsAtStartup(argList args, startupStep step) {
  if (args.empty() || args[0] == "-h" || args[0] == "--help") return true;
  const commandEntry* e = findCommand(args[0]);
  if (!e) return false;
  return step == startupStep::skillRefresh ? e->skipsSkillRefresh : e->skipsUpdateCheck;
}

}  // namespace tovi::cli
