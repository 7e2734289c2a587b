// Help pages of the project workflows: handoff, work, record, billing,
// resource and pay.
#include <string>

#include "apiwire/record.h"
#include "cli/frame/help_pages.h"

namespace tovi::cli {
namespace {

// Supplies the help pages for the project workflows, from human to-dos and delivery records to
// payments. As with the infrastructure pages, small builders return groups by value and
// workflowPages joins them into one static table on first use. One page needs text put together at
// run time, which recordText owns for as long as the table may point to it. This sentence says
// that an option takes the next argument even if it starts with a dash, so --title -x sets the
// title to -x. The record set tail has its own copy.
constexpr std::string_view kValueNextArg = "需要值的选项取下一个参数作为值，即使它以 - 开头。\n";

// The record page's text, the environments named from their array.
std::string_view recordText() {
  // Must be static: the function returns a view, and a plain local string would be destroyed on
  // return and leave the record page pointing at freed memory. The environment list is wrapped in
  // std::string because operator+ does not join a string with a string_view. Taking it from the
  // array means a new environment appears in the help without an edit here.
  static const std::string text =
      std::string(
          "收录或查询项目资料库：项目自己产生、以后还要用到的账号密码、地址与域名、数据库、项目凭证和配置标识。"
          "每条资料由 <env>/<slug> 标识，env 为 ") +
      std::string(apiwire::kRecordEnvList.view()) +
      "。\n"
      "敏感字段只发给 broker 加密保存，CLI 永不输出明文，请在 Web 端查看。运行 tovi help record <子命令> "
      "查看各子命令的选项。\n";
  // Converts to a view of the static string, which is const and so never reallocates under it.
  return text;
}

// Pages with an optionOrder must name every option their block lists, so a new handoff create
// option has to be added there too. Its tail can't use kValueNextArg, because --wait is an
// exception to that rule. For handoff wait, exit code 0 covers completed, returned and cancelled
// alike, so the code alone doesn't tell them apart; 6 means still pending. Its default wait is 5
// minutes, not the 10 of pay wait.
std::vector<helpPageSpec> handoffPages() {
  return {
      {.key = "handoff",
       .subSynopses = true,
       .text = "发起、查询、等待或取消人工干预待办：需要人去外部控制台配置或提供密钥（config）、真机或浏览器验收"
               "（qa）、方案拍板（decision）或做其他人工操作（general）时使用。\n"
               "人在 broker 的网页收件箱里填写表单作答，CLI 不能完成或打回待办。密钥回填字段的值由 broker "
               "直接存为项目凭证，这里只显示是否已保存，之后通过 tovi run 注入。\n"
               "运行 tovi help handoff <子命令> 查看各子命令的选项。\n"},
      {.key = "handoff create",
       .subSynopses = true,
       .text = "创建一条人工待办并打印处理链接；加 --wait 时接着等待人工处理。\n",
       .optionOrder = {"--kind", "--title", "--instructions", "--instructions-file", "--work", "--parent", "--assignee",
                       "--field", "--choice", "--choice-field", "--multi-choice", "--secret", "--attach", "--resume",
                       "--project", "--wait", "--json"},
       .tail = {"表单字段最多 30 个。等待超时仍待处理时退出码为 6，可以稍后用 tovi handoff get <ID> 或 "
                "tovi handoff wait <ID> 查看。\n"
                "需要值的选项（--wait 除外）取下一个参数作为值，即使它以 - 开头。\n"}},
      {.key = "handoff list",
       .subSynopses = true,
       .text = "列出你能看到的人工待办。\n",
       .optionOrder = {"--project", "--all", "--status", "--kind", "--work", "--q", "--limit", "--json"}},
      {.key = "handoff get",
       .subSynopses = true,
       .text = "查看一条人工待办：说明、表单、回答、密钥保存状态（不显示密钥值）和图片。\n"
               "--download-attachments 把图片下载到指定目录（目录不存在时创建，每个文件最多 10 MiB）。\n"},
      {.key = "handoff wait",
       .subSynopses = true,
       .text = "等待人工处理一条待办，直到它不再是待处理状态；默认最多等 5 分钟，--timeout 指定（如 30s、10m）。\n"
               "处理结束（已完成、已打回或已取消）退出码为 0；超时仍待处理退出码为 6。连不上 broker 时每 2 秒"
               "重试，最多 30 秒。\n"
               "--download-attachments 在结束后把图片下载到指定目录。\n"},
      {.key = "handoff cancel",
       .subSynopses = true,
       .text = "撤回一条仍在待处理的人工待办，--reason 写明原因（可以为空）。\n"},
  };
}

// work create fills in a missing branch or commit from git, while work update reads nothing from
// git and changes only the fields given; the two texts keep that difference clear. Both take
// kValueNextArg as their tail.
std::vector<helpPageSpec> workItemPages() {
  return {
      {.key = "work",
       .subSynopses = true,
       .text = "登记、更新或查看多项目交付清单。每条交付记录是一个需求（feat）、优化（opt）或修复（fix），状态为 "
               "in_progress（进行中）、merged（已合入）或 deployed（已上线），带 git 分支、提交与 PR 信息；"
               "create 自动读取当前 git 分支与 HEAD 提交。\n"
               "有待处理人工待办的记录显示为待人工。运行 tovi help work <子命令> 查看各子命令的选项。\n"},
      {.key = "work create",
       .subSynopses = true,
       .text = "登记一条交付记录。没有给出 --branch 或 --commit 时从当前 git 工作树读取（--no-git 不读取）。\n",
       .optionOrder = {"--title", "--kind", "--summary", "--summary-file", "--status", "--branch", "--commit", "--pr",
                       "--pr-url", "--no-git", "--project", "--json"},
       .tail = {kValueNextArg}},
      {.key = "work update",
       .subSynopses = true,
       .text = "只更新给出的字段，至少指定一项；不读取 git，也不能改项目。\n",
       .tail = {kValueNextArg}},
      {.key = "work deploy", .subSynopses = true, .text = "把交付记录标记为已上线（deployed）。\n"},
      {.key = "work list",
       .subSynopses = true,
       .text = "列出项目的交付记录。\n",
       .optionOrder = {"--project", "--all", "--kind", "--status", "--blocked", "--q", "--limit", "--json"}},
      {.key = "work get", .subSynopses = true, .text = "查看一条交付记录的详情及其关联的人工待办。\n"},
  };
}

// The parent page is the only one here whose text comes from a function. record set explains why
// there is no --secret option: a value on the command line would end up in shell history and
// process lists. record get chooses by the slash, so an argument with one is read as environment
// and slug, and one without as an ID.
std::vector<helpPageSpec> recordPages() {
  return {
      {.key = "record", .subSynopses = true, .text = recordText()},
      {.key = "record set",
       .subSynopses = true,
       .text = "创建或更新一条项目资料：按项目、env 和 slug 合并，没有提到的字段保持原值；至少指定一项要设置或"
               "更新的内容。\n"
               "为防止明文进入命令行历史和进程列表，不支持 --secret；敏感字段只能用 --secret-env、--secret-file、"
               "--secret-stdin 或 --gen-secret 提供。\n",
       .optionOrder = {"--env", "--slug", "--category", "--title", "--notes", "--notes-file", "--visibility",
                       "--expires", "--field", "--unset-field", "--replace-fields", "--secret-env", "--secret-file",
                       "--secret-stdin", "--gen-secret", "--unset-secret", "--project", "--json"},
       .tail = {"敏感字段最多 20 个，每个值最多 8192 字节；标准输入只能供一个选项读取。字段键名由字母、数字及 ._- "
                "组成，以字母或数字开头，最长 64 个字符。\n"
                "需要值的选项取下一个参数作为值，即使它以 - 开头。\n"}},
      {.key = "record list",
       .subSynopses = true,
       .text = "列出项目资料：每条一行，带可见性、锁定、版本等标签和普通字段预览；敏感字段只列名字。\n",
       .optionOrder = {"--env", "--category", "--q", "--limit", "--project", "--json"}},
      {.key = "record get",
       .subSynopses = true,
       .text = "查看一条项目资料：参数含 / 时按 <env>/<slug> 查找，否则按资料 ID 查找。敏感字段只显示名字和 "
               "Web 端链接，不输出明文。\n"},
  };
}

// billing and resource have no sub-words and use the usage row, while pay collects its synopses
// from its sub-words. The project never comes from git on these pages: billing can do without one,
// but pay create must have it. The exit codes of pay wait match those of tovi status: 0, 1, 6 and
// 7.
std::vector<helpPageSpec> spendingPages() {
  return {
      {.key = "billing",
       .usageSynopsis = true,
       .text = "查询项目月度预算与续费概况：上限、已占用和剩余金额（美元）、使用比例与预警状态，以及待续费项数和"
               "待审批付款笔数。\n"
               "项目取 --project 或 $TOVI_PROJECT（不读取 git 仓库）；都没有时不指定项目。\n"},
      {.key = "resource",
       .usageSynopsis = true,
       .text = "列出项目付费资源台账：计费周期、预计金额、币种与链、下次到期日和状态。\n"
               "项目取 --project 或 $TOVI_PROJECT（不读取 git 仓库）。\n"},
      {.key = "pay",
       .subSynopses = true,
       .text = "提交或查询稳定币付款申请。CLI 只提交和查询，没有审批或配置权限：审批、预算与执行都在 broker 端"
               "完成。\n"
               "create：--resource（已登记付费资源的 slug 或 ID）和 --to（收款地址或收款方）二选一；--amount "
               "为大于 0 的十进制数字，不支持符号或科学计数法，按原样发送；--note 必填；项目取 --project 或 "
               "$TOVI_PROJECT，必须指定；--idempotency-key 防止重复提交。\n"
               "wait：每 2 秒查询一次，默认最多等 10 分钟（--timeout 指定）；付款成功退出码为 0，执行失败为 1，"
               "被拒绝或过期为 7，超时为 6（稍后用 tovi pay get <preq_id> 续查）。\n"},
  };
}

}  // namespace

// Joins the workflow groups the way infraPages joins its own, into a separate table.
const std::vector<helpPageSpec>& workflowPages() {
  // Building the table calls recordText, so that string is complete before any page refers to it.
  static const std::vector<helpPageSpec> pages = [] {
    std::vector<helpPageSpec> all;
    // Each group begins with its parent page, followed by its sub-commands, and appending at the
    // end keeps that order.
    for (auto part : {handoffPages(), workItemPages(), recordPages(), spendingPages()})
      all.insert(all.end(), part.begin(), part.end());
    return all;
  }();
  // Later calls skip the lambda and come straight here.
  return pages;
}

}  // namespace tovi::cli
