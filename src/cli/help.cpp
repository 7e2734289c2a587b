// The usage text, the help table and the `help` command.
#include "cli/help.h"

#include <algorithm>
#include <map>
#include <span>
#include <string>

#include "base/format.h"
#include "cli/handlers.h"
#include "cli/help_pages.h"

namespace tovi::cli {
namespace {

// Where descriptions start: the usage rows after 56 screen columns, the
// options of a help page after 30.
constexpr std::size_t kUsageColumn = 56;
constexpr std::size_t kOptionColumn = 30;

struct usageRow {
  std::string_view synopsis;
  std::string_view description;
  bool descriptionBelow = false;  // the description stands alone on the next line
};

// The span takes its length from the array it is built from, so a row added to an array reaches
// the usage text with no count to update.
struct usageSection {
  std::string_view heading;
  std::span<const usageRow> rows;
};

constexpr usageRow kCredentialRows[] = {
    {"tovi whoami [--json]", "显示当前身份与 broker 冻结状态"},
    {"tovi doctor [--json]", "诊断连接、版本、证书、项目、SSH 与技能同步"},
    {"tovi list [--project 项目] [--json]", "列出可用凭证（不含值）"},
    {"tovi get <名字> [变量名] [--project 项目] [--json]", "读取单条凭证（仅在命令替换中使用）"},
    {"tovi env [--project 项目] [--format sh|dotenv] [--json]", "输出全部可用变量（仅用于 eval 或安全重定向）"},
    {"tovi run [--project 项目] [--only c1,c2] [--with-s3 b1,b2] [--with-ses] [--with-rekognition col] [--redact] -- "
     "<命令> [参数...]",
     "注入所需凭证运行命令（推荐）", true},
};

constexpr usageRow kClientRows[] = {
    {"tovi sync [--dir 目录] [--json]", "同步项目与个人 skill / wiki"},
    {"tovi wiki <add|rm|push|list> [...]", "管理个人 wiki，或 --to-project / --to-global 共享到项目或全局"},
    {"tovi skill <add|rm|push|list> [...]", "管理个人 skill 或 --to-project 向项目提议"},
    {"tovi proposals [--json]", "查看我的内容提议状态"},
    {"tovi handoff <create|list|get|wait|cancel> [...]", "发起、查询、等待或取消人工干预待办（支持密钥回填与附图）"},
    {"tovi work <create|update|deploy|list|get> [...]", "登记、更新或查看多项目交付清单（自动采集 git 信息）"},
    {"tovi record <set|list|get> [...]", "收录或查询项目资料库（账号/地址/数据库/配置，CLI 永不输出敏感明文）"},
    {"tovi billing status [--project 项目] [--json]", "查询项目月度预算与续费概况"},
    {"tovi resource list [--project 项目] [--json]", "列出项目付费资源台账"},
    {"tovi pay <create|list|get|wait> [...]", "提交或查询付款申请（仅提交，无审批/配置权限）"},
    {"tovi enroll <地址> <主机名> <token> <CA指纹> [--force]", "通过接入令牌把电脑接入 broker"},
    {"tovi join <后台地址> [--force]", "发起自助接入申请（重装加 --force）"},
    {"tovi plugin", "导出 Paseo 插件到配置目录"},
    {"tovi update", "立即检查并更新 tovi（设 TOVI_NO_SKILL_UPDATE=1 关闭技能自动更新）"},
    {"tovi completion <bash|zsh|fish|powershell>", "生成 shell 自动补全脚本"},
    {"tovi help [命令 [子命令]]", "查看子命令详细帮助"},
    {"tovi version", "显示客户端版本"},
};

constexpr usageRow kInfraRows[] = {
    {"tovi project <init|up|status|down>", "登记、上下线与查看项目状态"},
    {"tovi server <create|list|resize|stop|start|reboot|re-enroll|delete>",
     "管理 EC2 服务器（支持变配机型 / 扩容磁盘 / ARM64）"},
    {"tovi cloudfront <ensure|status|prepare|activate|unbind>", "管理站点固定入口与独立域名"},
    {"tovi dns <add|remove|list>", "管理 A/CNAME/TXT/MX 记录"},
    {"tovi port <open|close|list>", "申请开关服务器自定义端口"},
    {"tovi domain <search|buy|add|remove|settings|token>", "域名检索、购买、接入、设置与只读 Token"},
    {"tovi ses <setup|status|production-access|events|run|env|creds|rotate|revoke-old|delete>", "AWS SES 发信管理"},
    {"tovi s3 <create|list|status|update|run|env|creds|rotate|revoke-old|delete>", "AWS S3 存储管理"},
    {"tovi rekognition <setup|list|status|run|env|creds|rotate|revoke-old|delete>", "AWS Rekognition 托管凭证"},
    {"tovi paseo <create|adopt|list|password|rotate|update>", "Paseo 服务器管理"},
    {"tovi paseo-provider <add|list|check|update|remove|login>", "Paseo Provider 管理（支持 Claude/Codex 容器）"},
    {"tovi accounts", "列出可用 AWS / Cloudflare 账号与域名"},
    {"tovi machines [--project 项目]", "列出可 SSH 登录的服务器"},
    {"tovi ssh <机器> [--project 项目] [ssh 参数...]", "使用短时 SSH 证书登录服务器"},
    {"tovi ssh-config [--project 项目]", "输出 ~/.ssh 配置片段"},
    {"tovi status <请求 ID> [--wait 时长]", "查询审批或异步请求状态"},
};

constexpr usageSection kUsageSections[] = {
    {"凭证与诊断：", kCredentialRows},
    {"知识库与客户端：", kClientRows},
    {"云基础设施与 SSH（均支持 --project 或 $TOVI_PROJECT）：", kInfraRows},
};

constexpr std::string_view kUsageHead =
    "用法：tovi <命令> [选项...]（运行 tovi help <命令> 或 tovi <命令> --help 查看详细说明）\n\n";
constexpr std::string_view kUsageExitCodes =
    "退出码：0 成功，1 失败，2 用法错误，3 连不上 broker，4 broker 已冻结，5 找不到/无权，\n"
    "6 等待超时（用 tovi status <ID> 续查），7 审批被拒或过期，8 当前身份无权使用该功能或个人层\n";

// Both ends of a range count. 中 is 0x4E2D, between 0x4E00 and 0x9FFF, so it is wide; ASCII matches
// no range.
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

// Counts screen columns instead of bytes, which is what lines up Chinese with ASCII text: <名字>
// gives 1 + 2 + 2 + 1 = 6, though it takes 8 bytes in UTF-8. The loop ends only if decodeRune
// reports at least one byte for non-empty input.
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
  // The sum stands on the left because column - used is unsigned and would wrap for a long line.
  // With column 56, used 20 adds 36 spaces and used 54 adds 2; used 55 also adds 2, so the text
  // starts one column late.
  line.append(used + 2 <= column ? column - used : 2, ' ');
}

void appendUsageRow(std::string& out, const usageRow& row) {
  std::string line = "  ";
  line += row.synopsis;
  // Padding a synopsis wider than the column would push its description far to the right; the
  // break and full indent keep it in line with the others.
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
  for (const usageSection& section : kUsageSections) {
    out += section.heading;
    out += '\n';
    for (const usageRow& row : section.rows) appendUsageRow(out, row);
    out += '\n';
  }
  out += kUsageExitCodes;
  return out;
}

// An option that ends before the column shares its line with its text; a
// longer one stands alone and its text follows, indented to the column.
void appendOption(std::string& out, const helpOption& opt) {
  std::string line = "  ";
  line += opt.option;
  const std::size_t used = displayWidth(line);
  // Width 28 pads with two spaces; 29 still shares the line, its text one column late because of
  // the two-space minimum; from 30 on the text moves to the next line.
  if (used < kOptionColumn) {
    padTo(line, used, kOptionColumn);
  } else {
    line += '\n';
    line.append(kOptionColumn, ' ');
  }
  line += opt.text;
  line += '\n';
  out += line;
}

void appendSynopses(std::string& out, const std::vector<std::string_view>& synopses) {
  for (std::string_view s : synopses) {
    out += "  ";
    out += s;
    out += '\n';
  }
}

// Builds one page from its layout. A bare page is its synopses and nothing else, since it returns
// before options and tail; the other two layouts go on to both. Text and tail entries are added as
// they stand, so their line breaks must come from the page table.
std::string buildPage(const helpPageSpec& spec) {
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
      // The blank line goes in just when something follows, so a page with synopses alone has no
      // trailing gap.
      if (!spec.text.empty() || !spec.options.empty() || !spec.tail.empty()) page += '\n';
      page += spec.text;
      break;
  }
  if (!spec.options.empty()) {
    page += "选项：\n";
    for (const helpOption& opt : spec.options) appendOption(page, opt);
  }
  for (std::string_view line : spec.tail) page += line;
  return page;
}

// The map owns the finished pages, while keys holds views of the key text in the page specs, which
// must outlive this table. The transparent std::less<> lets a lookup take a string_view without
// building a std::string.
struct helpTable {
  std::vector<std::string_view> keys;
  std::map<std::string, std::string, std::less<>> pages;
};

// Built on the first call and unchanged afterwards, which keeps views into it valid; initialising
// a function-local static is thread-safe.
const helpTable& table() {
  static const helpTable t = [] {
    helpTable built;
    for (const auto* group : {&credentialPages(), &workflowPages(), &infraPages(), &lifecyclePages()}) {
      for (const helpPageSpec& spec : *group) {
        // keys keeps the order of the groups and their specs, which the sorted map loses. For a
        // repeated key emplace would keep the first page, yet keys would list the key twice.
        built.keys.push_back(spec.key);
        built.pages.emplace(std::string(spec.key), buildPage(spec));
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

// Turns dns and add into "dns add", the form a two-word page key must have to be found.
std::string pairKey(std::string_view word, std::string_view sub) {
  std::string key(word);
  key += ' ';
  key += sub;
  return key;
}

}  // namespace

// The text is built once, and the returned view stays valid because it points at the function's
// static string.
std::string_view usageText() {
  static const std::string text = buildUsageText();
  return text;
}

// Matches the key exactly, case included; an unknown key gives nullopt and leaves the fallback to
// the caller.
std::optional<std::string_view> helpPage(std::string_view key) {
  const auto& pages = table().pages;
  if (auto it = pages.find(key); it != pages.end()) return it->second;
  return std::nullopt;
}

std::vector<std::string_view> helpKeys() { return table().keys; }

// Tries the page for the first two words, then the one for the first word alone, so an unknown
// subcommand still gets its command's page. Words after the second do not affect the lookup, but
// the error quotes them all.
outcome helpCommand(app& a, argList args) {
  if (args.empty() || args[0] == "-h" || args[0] == "--help") return a.print(usageText());
  if (args.size() >= 2) {
    if (auto page = helpPage(pairKey(args[0], args[1]))) return a.print(*page);
  }
  if (auto page = helpPage(args[0])) return a.print(*page);
  return err(usageError(format("没有关于 %q 的帮助说明（运行 tovi help 查看全部命令）", joinArgs(args))));
}

// Unlike helpCommand it has no error of its own: with no page for the word it prints the full
// usage text. A first argument starting with a dash is taken as an option, not a subcommand.
outcome printCommandHelp(app& a, std::string_view word, argList args) {
  if (!args.empty() && !args[0].starts_with('-')) {
    if (auto page = helpPage(pairKey(word, args[0]))) return a.print(*page);
  }
  if (auto page = helpPage(word)) return a.print(*page);
  return a.print(usageText());
}

}  // namespace tovi::cli
