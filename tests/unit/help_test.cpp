/*
 * Checks the built-in help from three sides: the usage text, the table of help pages, and the
 * routing of command lines to those pages. The layout tests split a text into lines and measure
 * them in screen columns, because Chinese text is wider on screen than its character count and
 * longer in bytes than its width. Expected rows and keys are written out here in order, so a
 * change to the command list or the page table needs the same change in this file. The routing
 * tests run whole command lines through a new harness each time and compare exit code and both
 * output streams.
 */
#include "cli/frame/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/stream.h"
#include "cli/frame/commands.h"
#include "cli/frame/completion_model.h"
#include "cli/frame/handlers.h"
#include "cli/frame/help_pages.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

// Screen columns as a terminal shows them: CJK ideographs, kana, hangul and
// full-width forms take two columns, everything else one.
std::size_t columns(std::string_view s) {
  // Decodes UTF-8 by hand and expects valid input. For "项", bytes E9 A1 B9, the lead byte gives
  // length 3 and the bits 9, and the next two add 0x21 and 0x39: U+9879, which is wide and counts
  // two.
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    // Each following byte adds its low six bits. The bound on i + k keeps a sequence cut off at
    // the end from being read past the view.
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    // The full-width colon and brackets of the help texts, U+FF1A and U+FF08, fall in the 0xFF00
    // range, so they count two like the ideographs.
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
    n += wide ? 2 : 1;
    i += len;
  }
  return n;
}

bool isAscii(std::string_view s) {
  // The cast matters where char is signed: a byte from 0x80 up would otherwise be negative and
  // pass as ASCII.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Splits at line breaks. A final break adds no empty entry, but blank lines inside the text are
// kept: "a\n\nb\n" gives "a", "" and "b". The line counts in the tests below rely on this.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its break; it then runs to the end of the text.
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// One expected usage row: the command line form and the text beside it.
struct row {
  std::string synopsis;
  std::string description;
};

// The usage rows, section by section, as the command list defines them.
const std::vector<std::pair<std::string, std::vector<row>>>& expectedSections() {
  // Built on the first call and returned by reference afterwards. The order of sections and rows
  // is part of the expectation, since RowsLineUpTheirDescriptions walks the text in step with it.
  static const std::vector<std::pair<std::string, std::vector<row>>> sections = {
      {"凭证与诊断：",
       {{"tovi whoami [--json]", "显示当前身份与 broker 冻结状态"},
        {"tovi doctor [--json]", "诊断连接、版本、证书、项目、SSH 与技能同步"},
        {"tovi list [--project 项目] [--json]", "列出可用凭证（不含值）"},
        {"tovi get <名字> [变量名] [--project 项目] [--json]", "读取单条凭证（仅在命令替换中使用）"},
        {"tovi env [--project 项目] [--format sh|dotenv] [--json]", "输出全部可用变量（仅用于 eval 或安全重定向）"},
        {"tovi run [--project 项目] [--only c1,c2] [--with-s3 b1,b2] [--with-ses] [--with-rekognition col] "
         "[--redact] -- <命令> [参数...]",
         "注入所需凭证运行命令（推荐）"}}},
      {"知识库与客户端：",
       {{"tovi sync [--dir 目录] [--json]", "同步项目与个人 skill / wiki"},
        {"tovi wiki <add|rm|push|list> [...]", "管理个人 wiki，或 --to-project / --to-global 共享到项目或全局"},
        {"tovi skill <add|rm|push|list> [...]", "管理个人 skill 或 --to-project 向项目提议"},
        {"tovi proposals [--json]", "查看我的内容提议状态"},
        {"tovi handoff <create|list|get|wait|cancel> [...]",
         "发起、查询、等待或取消人工干预待办（支持密钥回填与附图）"},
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
        {"tovi version", "显示客户端版本"}}},
      {"云基础设施与 SSH（均支持 --project 或 $TOVI_PROJECT）：",
       {{"tovi project <init|up|status|down>", "登记、上下线与查看项目状态"},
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
        {"tovi status <请求 ID> [--wait 时长]", "查询审批或异步请求状态"}}},
  };
  return sections;
}

TEST(UsageText, HasFiftyLinesEndingWithTheExitCodes) {
  const std::string_view text = usageText();
  // Calling back() on an empty view is undefined, so the test must stop here.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const auto all = lines(text);
  // An ASSERT, because the fixed indexes below reach up to 49.
  ASSERT_EQ(all.size(), 50u);
  EXPECT_EQ(all[0], "用法：tovi <命令> [选项...]（运行 tovi help <命令> 或 tovi <命令> --help 查看详细说明）");
  EXPECT_EQ(all[1], "");
  EXPECT_EQ(all[2], "凭证与诊断：");
  // The indented synopsis is 22 characters, and 34 spaces bring the description to offset 56.
  EXPECT_EQ(all[3], "  tovi whoami [--json]" + std::string(34, ' ') + "显示当前身份与 broker 冻结状态");
  EXPECT_EQ(all[48], "退出码：0 成功，1 失败，2 用法错误，3 连不上 broker，4 broker 已冻结，5 找不到/无权，");
  EXPECT_EQ(all[49], "6 等待超时（用 tovi status <ID> 续查），7 审批被拒或过期，8 当前身份无权使用该功能或个人层");
}

TEST(UsageText, RunDescriptionStandsOnTheNextLine) {
  // The synopsis of run is far wider than the description column, so its description goes on a
  // line of its own, indented to the same offset of 56.
  const auto all = lines(usageText());
  const auto run =
      std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.starts_with("  tovi run "); });
  // Both iterators are checked before they are read: the row must exist, and a line must follow
  // it.
  ASSERT_NE(run, all.end());
  EXPECT_EQ(*run,
            "  tovi run [--project 项目] [--only c1,c2] [--with-s3 b1,b2] [--with-ses] [--with-rekognition col] "
            "[--redact] -- <命令> [参数...]");
  ASSERT_NE(run + 1, all.end());
  EXPECT_EQ(*(run + 1), std::string(56, ' ') + "注入所需凭证运行命令（推荐）");
}

// Every row in order: its synopsis, at least two spaces, its description.
// Short rows put the description at screen column 57: for plain ASCII that is
// the 57th character.
TEST(UsageText, RowsLineUpTheirDescriptions) {
  const auto all = lines(usageText());
  // Skips the opening usage line and the blank line under it.
  std::size_t at = 2;
  for (const auto& [heading, rows] : expectedSections()) {
    ASSERT_LT(at, all.size());
    EXPECT_EQ(all[at++], heading);
    for (const row& r : rows) {
      ASSERT_LT(at, all.size());
      const std::string& line = all[at++];
      const std::string head = "  " + r.synopsis;
      ASSERT_TRUE(line.starts_with(head)) << line;
      // The row of run has nothing after its synopsis. The extra step passes over the description
      // line below it, which RunDescriptionStandsOnTheNextLine checks.
      if (r.synopsis.starts_with("tovi run ")) {
        ASSERT_EQ(line, head);
        ++at;
        continue;
      }
      ASSERT_TRUE(line.ends_with(r.description)) << line;
      // What is left between synopsis and description. It can be cut out by length because the
      // line is known by now to start with the one and end with the other.
      const std::string gap = line.substr(head.size(), line.size() - head.size() - r.description.size());
      EXPECT_GE(gap.size(), 2u) << line;
      EXPECT_EQ(gap.find_first_not_of(' '), std::string::npos) << line;
      // Counted from zero, so 56 here is screen column 57. The gap is all spaces, so its byte
      // length is also its width.
      const std::size_t descColumn = columns(head) + gap.size();
      // A head of up to 54 columns leaves room for the two spaces before offset 56. At 55 the
      // description can no longer line up and follows after exactly two spaces.
      if (columns(head) + 2 <= 56) {
        EXPECT_EQ(descColumn, 56u) << line;
        // In an ASCII row, bytes and columns agree, so the plain byte offset must be 56 as well.
        // This checks the row without relying on columns().
        if (isAscii(r.synopsis)) {
          EXPECT_EQ(line.find(r.description), 56u) << line;
        }
      } else {
        EXPECT_EQ(gap.size(), 2u) << line;
      }
    }
    // A blank line closes each section, the last one included.
    ASSERT_LT(at, all.size());
    EXPECT_EQ(all[at++], "");
  }
  // Two opening lines, three headings, 39 rows, the extra line of run and three blank lines make
  // 48. The two exit code lines are all that remains of the 50.
  EXPECT_EQ(at, 48u);
}

// Each key that has a page, in the order of the table. HoldsEachKeyOnce compares the sequence and
// not just the contents, so a new page is entered at its own place and the size checked there goes
// up with it. The layout tests further down walk this list too.
const std::vector<std::string> kHelpKeys = {"whoami",
                                            "doctor",
                                            "list",
                                            "get",
                                            "env",
                                            "run",
                                            "sync",
                                            "wiki",
                                            "skill",
                                            "proposals",
                                            "handoff",
                                            "handoff create",
                                            "handoff list",
                                            "handoff get",
                                            "handoff wait",
                                            "handoff cancel",
                                            "work",
                                            "work create",
                                            "work update",
                                            "work deploy",
                                            "work list",
                                            "work get",
                                            "record",
                                            "record set",
                                            "record list",
                                            "record get",
                                            "billing",
                                            "resource",
                                            "pay",
                                            "project",
                                            "cloudfront",
                                            "cloudfront ensure",
                                            "cloudfront status",
                                            "cloudfront prepare",
                                            "cloudfront activate",
                                            "cloudfront unbind",
                                            "server",
                                            "server create",
                                            "server resize",
                                            "server stop",
                                            "server start",
                                            "server reboot",
                                            "server re-enroll",
                                            "server delete",
                                            "server list",
                                            "dns",
                                            "port",
                                            "domain",
                                            "domain token",
                                            "accounts",
                                            "machines",
                                            "paseo",
                                            "paseo-provider",
                                            "ses",
                                            "s3",
                                            "rekognition",
                                            "status",
                                            "ssh",
                                            "ssh-config",
                                            "enroll",
                                            "join",
                                            "plugin",
                                            "update",
                                            "completion",
                                            "help",
                                            "version"};

TEST(HelpTable, HoldsEachKeyOnce) {
  ASSERT_EQ(kHelpKeys.size(), 66u);
  const auto keys = helpKeys();
  std::vector<std::string> got(keys.begin(), keys.end());
  // Compares order as well as contents; a page moved within the table fails here.
  EXPECT_EQ(got, kHelpKeys);
  // A set drops repeats, so equal sizes mean that no key occurs twice.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
  for (const auto& key : kHelpKeys) EXPECT_TRUE(helpPage(key)) << key;
}

TEST(HelpTable, CoversEveryPublicWordAndNoHiddenOne) {
  // A new public command fails here until it has a help page.
  for (std::string_view word : knownCommands()) EXPECT_TRUE(helpPage(word)) << word;
  // These words have no page, and neither does the empty key, so a lookup with no word finds
  // nothing.
  EXPECT_FALSE(helpPage("ssh-renew"));
  EXPECT_FALSE(helpPage("install-skills"));
  EXPECT_FALSE(helpPage(""));
}

// A page that takes its first synopsis from the usage row names a public
// word, and its page starts with that row.
TEST(HelpTable, UsageSynopsesComeFromTheirWords) {
  // The braced list holds pointers to the four page groups, so the groups are visited without
  // being copied. It compiles only while all four have the same type.
  for (const auto* group : {&credentialPages(), &workflowPages(), &infraPages(), &lifecyclePages()}) {
    for (const helpPageSpec& spec : *group) {
      // Pages that write out their own first line have no usage row to compare with.
      if (!spec.usageSynopsis) continue;
      const commandEntry* e = findCommand(spec.key);
      ASSERT_TRUE(e) << spec.key;
      EXPECT_FALSE(e->hidden) << spec.key;
      const auto page = helpPage(spec.key);
      ASSERT_TRUE(page) << spec.key;
      EXPECT_NE(page->find(e->usage.synopsis), std::string_view::npos) << spec.key;
    }
  }
}

// A page that orders its options block names every option of its command
// line that has a help line, each once, and nothing else: an option added
// to the table cannot be left off the page.
TEST(HelpTable, OptionOrdersNameEveryListedOption) {
  const completionModel model = buildCompletionModel();
  for (const auto* group : {&credentialPages(), &workflowPages(), &infraPages(), &lifecyclePages()}) {
    for (const helpPageSpec& spec : *group) {
      // An empty order means that the page does not arrange its options itself, so there is
      // nothing to hold against the command line.
      if (spec.optionOrder.empty()) continue;
      const completionNode* node = model.find(spec.key);
      ASSERT_TRUE(node) << spec.key;
      // A multiset ignores order but keeps repeats: a page that names an option twice differs from
      // a command line that has it once, which a plain set would hide.
      std::multiset<std::string_view> listed;
      for (const optionDef* o : node->options)
        if (!o->helpText.empty()) listed.insert(o->name);
      EXPECT_EQ(std::multiset<std::string_view>(spec.optionOrder.begin(), spec.optionOrder.end()), listed) << spec.key;
    }
  }
}

TEST(HelpTable, PagesKeepTheirShape) {
  // These pages open straight with a synopsis or other text instead of the usage heading.
  const std::set<std::string> noUsage = {"cloudfront",         "cloudfront ensure",   "cloudfront status",
                                         "cloudfront prepare", "cloudfront activate", "cloudfront unbind"};
  for (const auto& key : kHelpKeys) {
    const std::string_view page = *helpPage(key);
    ASSERT_FALSE(page.empty()) << key;
    EXPECT_EQ(page.back(), '\n') << key;
    // Together with the check above, this asks for exactly one line break at the end. The next one
    // allows a single blank line between blocks, never two.
    EXPECT_FALSE(page.ends_with("\n\n")) << key;
    EXPECT_EQ(page.find("\n\n\n"), std::string_view::npos) << key;
    // Compares two truth values, so it fails both ways: when a page lacks the heading, and when a
    // page listed in noUsage has gained it.
    EXPECT_EQ(page.starts_with("用法："), !noUsage.contains(key)) << key;
    for (const auto& line : lines(page)) EXPECT_FALSE(line.ends_with(' ')) << key << ": " << line;
  }
  const std::string common = "公共选项：--project <项目>（或 $TOVI_PROJECT）、--json、--wait <时长>、--no-wait。\n";
  for (const char* key : {"project", "server", "dns"}) EXPECT_TRUE(helpPage(key)->ends_with(common)) << key;
  for (const char* key :
       {"cloudfront ensure", "cloudfront status", "cloudfront prepare", "cloudfront activate", "cloudfront unbind"}) {
    const auto page = lines(*helpPage(key));
    ASSERT_EQ(page.size(), 1u) << key;
    EXPECT_TRUE(page[0].starts_with(std::string("tovi ") + key + " ")) << key;
    // The sub-word's only line must stand in the parent page as a whole line, indented by two. The
    // breaks on both sides keep it from matching a part of a longer line.
    EXPECT_NE(helpPage("cloudfront")->find("\n  " + page[0] + "\n"), std::string_view::npos) << key;
  }
  for (const char* word : {"domain", "paseo"}) {
    const auto page = lines(*helpPage(word));
    EXPECT_EQ(page[0], "用法：");
    // Below the bare heading, each line has to be a synopsis of the word itself; any prose or
    // blank line in these two pages fails.
    for (std::size_t i = 1; i < page.size(); ++i) {
      EXPECT_TRUE(page[i].starts_with(std::string("  tovi ") + word + " ")) << page[i];
    }
  }
}

// In every options block an option either shares its line, its text at
// screen column 31 (or two spaces after a wider option), or stands alone with
// its text on the next line at that column.
TEST(HelpTable, OptionBlocksLineUp) {
  for (const auto& key : kHelpKeys) {
    const auto page = lines(*helpPage(key));
    auto it = std::find(page.begin(), page.end(), "选项：");
    if (it == page.end()) continue;
    // The block ends at the first line that is not indented, such as a blank line or a new
    // heading.
    for (++it; it != page.end() && it->starts_with("  "); ++it) {
      const std::string& line = *it;
      // Thirty leading spaces mark the text of an option that stands alone on the line above.
      // Reading index 30 is defined even for a line of exactly 30 characters, where std::string
      // gives a null character.
      if (line.starts_with(std::string(30, ' '))) {
        EXPECT_NE(line[30], ' ') << key << ": " << line;
        continue;
      }
      ASSERT_TRUE(line.starts_with("  -")) << key << ": " << line;
      // The search starts behind the two-space indent, so the first double space found is the end
      // of the option.
      const std::size_t gapAt = line.find("  ", 2);
      // No double space means that the option has its line to itself. That is only right for an
      // option at least 30 columns wide, with its text on the next line; the loop meets that line
      // next and takes the branch above.
      if (gapAt == std::string::npos) {
        EXPECT_GE(columns(line), 30u) << key << ": " << line;
        ASSERT_NE(it + 1, page.end());
        EXPECT_TRUE((it + 1)->starts_with(std::string(30, ' '))) << key << ": " << line;
        continue;
      }
      const std::size_t textAt = line.find_first_not_of(' ', gapAt);
      const std::size_t col = columns(line.substr(0, textAt));
      // At most 28 columns leave two spaces before offset 30. "  --project <项目>" is 18 wide and
      // gets 12 spaces. A wider option cannot line up and is followed by exactly two.
      if (columns(line.substr(0, gapAt)) <= 28) {
        EXPECT_EQ(col, 30u) << key << ": " << line;
      } else {
        EXPECT_EQ(textAt - gapAt, 2u) << key << ": " << line;
      }
    }
  }
}

TEST(HelpTable, QuotedPagesAreExact) {
  // These pages are compared byte for byte, so any change of wording, spacing or line breaks has
  // to be repeated here. The other pages are held only to the shape rules above.
  const std::pair<const char*, std::string> quoted[] = {
      {"whoami",
       "用法：tovi whoami [--json]\n\n显示当前已认证的身份、类型（容器/宿主机/员工主机/服务器主机）以及 broker "
       "冻结状态。\n"},
      {"list",
       "用法：tovi list [--project 项目] [--json]\n\n列出当前可用的凭证（名字、环境变量名、备注、来源层级），"
       "不输出任何密文值。\n项目优先级：--project > $TOVI_PROJECT > git 仓库（员工机）/ 当前目录（本机设备）。\n"},
      {"get",
       "用法：tovi get <凭证名> [变量名] [--project 项目] [--json]\n\n读取单条凭证。仅含一个字段或指定变量名时"
       "输出原始值，否则输出 export 语句。\n注意：不要直接打印到终端，请在命令替换中使用（如 "
       "X=\"$(tovi get openrouter)\" && export X）。\n"},
      {"help",
       "用法：tovi help [命令 [子命令]]\n\n查看 tovi 总体用法，或查看指定命令/子命令的详细说明（也支持在命令后加 "
       "-h / --help）。\n"},
      {"version", "用法：tovi version\n\n显示当前 tovi 客户端版本号。\n"},
      {"update", "用法：tovi update\n\n立即检查并更新 tovi 客户端二进制（验签后原子替换）。\n"},
      {"plugin", "用法：tovi plugin\n\n导出 Paseo 插件到配置目录并打印安装步骤（v2 原生支持 mTLS）。\n"},
      {"run",
       "用法：tovi run [--project 项目] [--only c1,c2] [--with-s3 b1,b2] [--with-ses] [--with-rekognition col] "
       "[--redact] -- <命令> [参数...]\n"
       "\n"
       "注入凭证变量后直接执行命令（不经过 shell），子进程退出码原样返回。\n"
       "选项：\n"
       "  --project <项目>            指定项目（覆盖 $TOVI_PROJECT 与目录/仓库推断）\n"
       "  --only <c1,c2>              仅拉取并注入指定凭证名（最小集合，可逗号分隔或重复传参）\n"
       "  --with-s3 <b1,b2>           按需附带注入项目 S3 桶凭证（多桶或与 SES 共用时自动命名空间化）\n"
       "  --with-ses                  按需附带注入项目 SES 发信凭证\n"
       "  --with-rekognition <面孔库>  按需附带注入项目 Rekognition 托管凭证（REKOGNITION_*）\n"
       "  --redact                    流式拦截子进程 stdout/stderr 中出现的注入密文，替换为 [REDACTED:<ENV>]\n"},
  };
  for (const auto& [key, want] : quoted) EXPECT_EQ(*helpPage(key), want) << key;
  EXPECT_TRUE(helpPage("completion")->starts_with("用法：tovi completion <bash|zsh|fish|powershell>\n\n"));
  EXPECT_NE(helpPage("completion")->find("source <(tovi completion bash)"), std::string_view::npos);
}

// The descriptions of the run options start at screen column 31.
TEST(HelpTable, RunOptionsStartAtColumnThirtyOne) {
  const auto page = lines(*helpPage("run"));
  const auto first = std::find(page.begin(), page.end(), "选项：") + 1;
  // Six options and nothing after them: the loop below runs to the end of the page and would take
  // any later text for an option.
  ASSERT_EQ(page.end() - first, 6);
  for (auto it = first; it != page.end(); ++it) {
    const std::size_t textAt = it->find_first_not_of(' ', it->find("  ", 2));
    const std::size_t col = columns(it->substr(0, textAt));
    // "  --with-rekognition <面孔库>" is 29 columns wide, so two spaces put its text at offset 31.
    // The other options are narrow enough to line up at 30.
    EXPECT_EQ(col, it->starts_with("  --with-rekognition") ? 31u : 30u) << *it;
  }
}

// Names the expected page by its key, so the wanted text is looked up in the help table and these
// cases stay valid when a page is reworded.
struct routeCase {
  std::vector<std::string> args;
  std::string page;  // the key of the page on standard output; "" for the usage text
};

TEST(HelpRouting, PrintsTheRightPage) {
  // An unknown sub-word falls back to the page of its command. The sub-word counts only directly
  // behind the command, so "record --json set --help" shows the page of record. A help word wins
  // even where an option waits for a value, as after --title and --note, and for run it counts
  // when it stands before the "--".
  const routeCase cases[] = {
      {{"help"}, ""},
      {{"help", "-h"}, ""},
      {{"help", "--help"}, ""},
      {{"help", "handoff", "create"}, "handoff create"},
      {{"help", "handoff", "nothing"}, "handoff"},
      {{"help", "ssh"}, "ssh"},
      {{"record", "set", "--help"}, "record set"},
      {{"record", "--json", "set", "--help"}, "record"},
      {{"handoff", "create", "--title", "-h"}, "handoff create"},
      {{"dns", "add", "--help"}, "dns"},
      {{"run", "--only", "a", "--help", "--", "cmd"}, "run"},
      {{"list", "--help"}, "list"},
      {{"list", "--json", "-h"}, "list"},
      {{"server", "list", "--help"}, "server list"},
      {{"cloudfront", "unbind", "-h"}, "cloudfront unbind"},
      {{"pay", "create", "--note", "--help"}, "pay"},
      {{"ssh", "--help"}, "ssh"},
      {{"doctor", "--help"}, "doctor"},
      {{"doctor", "--json", "-h"}, "doctor"},
      {{"completion", "-h"}, "completion"},
      {{"completion", "bash", "-h"}, "completion"},
      {{"--help", "anything"}, ""},
      {{"-h"}, ""},
  };
  for (const auto& c : cases) {
    // A new harness for each case, so no output or state carries over.
    testing::harness h;
    const auto r = h.run(c.args);
    const std::string want(c.page.empty() ? usageText() : *helpPage(c.page));
    EXPECT_EQ(r.code, 0) << c.args[0] << " " << c.page;
    EXPECT_EQ(r.out, want) << c.args[0] << " " << c.page;
    // Help that was asked for goes to standard output alone.
    EXPECT_EQ(r.err, "") << c.args[0] << " " << c.page;
  }
}

TEST(HelpRouting, UnknownKeysAreUsageErrors) {
  // A first word without a page is an error, unlike an unknown sub-word behind a known command.
  // The message quotes all the words given after help, joined by spaces. Hidden commands are
  // answered like words that do not exist.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"help", "nothing", "at", "all"}, "\"nothing at all\""},
      {{"help", "ssh-renew"}, "\"ssh-renew\""},
      {{"help", "install-skills", "x"}, "\"install-skills x\""},
      {{"help", "-x"}, "\"-x\""},
  };
  for (const auto& [args, quoted] : cases) {
    testing::harness h;
    const auto r = h.run(args);
    EXPECT_EQ(r.code, 2) << quoted;
    // For a wrong key the message and the usage text both go to standard error, so a command that
    // captures standard output gets nothing.
    EXPECT_EQ(r.out, "") << quoted;
    EXPECT_EQ(r.err,
              "tovi: 没有关于 " + quoted + " 的帮助说明（运行 tovi help 查看全部命令）\n" + std::string(usageText()));
  }
}

// A help word that an ssh command line or a child's arguments carry is not a
// help request.
TEST(HelpRouting, LeavesOtherArgumentsAlone) {
  // Behind the host, arguments belong to ssh, and behind "--" they are not read as options of
  // tovi. "ssh --help" without a host does print the page, as PrintsTheRightPage shows.
  const std::vector<std::string> cases[] = {
      {"ssh", "host", "--help"},
      {"ses", "run", "--", "printenv", "--help"},
      {"doctor", "--", "-h"},
      {"completion", "--", "-h"},
  };
  for (const auto& args : cases) {
    testing::harness h;
    const auto r = h.run(args);
    // Without a help page the commands go on to their ordinary work or refusal, and in the harness
    // none of these succeeds.
    EXPECT_NE(r.code, 0) << args[0];
    EXPECT_EQ(r.out.find("用法："), std::string::npos) << args[0] << ": " << r.out;
  }
}

TEST(HelpRouting, WriteErrorsArePlainErrors) {
  testing::harness h;
  stringReader in;
  stringWriter out, errout;
  // Makes writes to standard output fail, so each call below meets the error while it prints.
  out.fail("disk full");
  app a = h.makeApp(in, out, errout);
  const std::vector<std::string> none;
  const std::vector<std::string> dns = {"add"};
  // Covers the usage text, the page of a known command and a word that has no page. The last one
  // must also end as a plain error with code 1, not with the code 2 that a wrong help key gets.
  for (const outcome& r :
       {helpCommand(a, "help", none), printCommandHelp(a, "dns", dns), printCommandHelp(a, "bogus", none)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, failureKind::plain);
    EXPECT_EQ(r.error().code, 1);
  }
}

}  // namespace
}  // namespace tovi::cli
