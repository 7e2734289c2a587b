/*
 * Implements the "tovi work" subcommands, which create, change, list and show delivery records at
 * the broker. Each handler parses its arguments, checks them locally, opens a connection, sends
 * one request under /v1/works and prints the reply as JSON or as rendered text. Create, update and
 * list describe their options in constexpr tables that serve both the parser and the help, while
 * deploy and get use the simpler shared parser. Request building is kept apart from sending:
 * createRequestOf, updateRequestOf and workListPath turn parsed options into a body or path
 * without contacting the broker. Update and deploy end in the same PATCH, and usage errors are
 * found before a connection is opened.
 */
#include "cli/work/work.h"

#include <span>

#include "base/format.h"
#include "base/text.h"
#include "base/urlpath.h"
#include "cli/frame/connect.h"
#include "cli/frame/git_head.h"
#include "cli/frame/repoproject.h"
#include "cli/infra/infra.h"

namespace tovi::cli {
namespace {

using apiwire::CreateWorkRequest;
using apiwire::UpdateWorkRequest;
using apiwire::WorkDetailResponse;
using apiwire::WorkItem;
using apiwire::WorkListResponse;

// Used for the POST and PATCH requests; the reads in workList and workGet do not pass it.
constexpr millis kWorkWriteTimeout{30000};

// The kinds and statuses as help and refusals list them: "a、b 或 c".
constexpr vocabularyText kKindList = joinValues(kWorkKinds, "、", " 或 ");
constexpr vocabularyText kStatusList = joinValues(kWorkStates, "、", " 或 ");

// Runs as an option check for update, but is called by hand for create, after the default is
// filled in, and for list, where an empty value is let through.
outcome checkKind(std::string_view kind) {
  if (validWorkKind(kind)) return {};
  return err(usageError(format("--kind 只能是 %s，不是 %q", kKindList.view(), kind)));
}

outcome checkStatus(std::string_view status) {
  if (validWorkStatus(status)) return {};
  return err(usageError(format("--status 只能是 %s，不是 %q", kStatusList.view(), status)));
}

// Create takes numbers from 1 up. Update uses the variant below, which also takes 0.
outcome checkPositivePR(std::string_view v) {
  if (auto n = parseInt64(v); n && *n > 0) return {};
  return err(usageError(format("--pr 必须是正整数，不是 %q", v)));
}

outcome checkNonNegativePR(std::string_view v) {
  if (auto n = parseInt64(v); n && *n >= 0) return {};
  return err(usageError(format("--pr 必须是非负整数，不是 %q", v)));
}

// workListPath relies on this check: it dereferences the parsed number without testing it. 1 and
// 500 pass, 0 and 501 are refused.
outcome checkLimit(std::string_view v) {
  if (auto n = parseInt64(v); n && *n >= 1 && *n <= 500) return {};
  return err(usageError(format("--limit 必须是 1 到 500 之间的整数，不是 %q", v)));
}

// Separated by single spaces for the .choices fields, unlike the lists above, which are worded for
// people.
constexpr vocabularyText kKinds = joinValues(kWorkKinds, " ", " ");
constexpr vocabularyText kStatuses = joinValues(kWorkStates, " ", " ");

// The option tables below keep views into these texts, so the texts have to stay constants with
// static storage. The defaults named here are repeated in createRequestOf and must change together
// with it.
constexpr vocabularyText kKindDefault = joinText({kKindList.view(), "（默认 feat）"});
constexpr vocabularyText kStatusDefault = joinText({kStatusList.view(), "（默认 in_progress）"});
constexpr std::string_view kSummaryFileHelp = "从文件读取摘要（- 为标准输入，最多 128 KiB）";

// --kind and --status have no .check here; createRequestOf validates them along with their
// defaults. --summary is the one option marked as accepting an empty value.
constexpr optionDef kCreateOptions[] = {
    {.name = "--project", .placeholder = "项目", .helpText = kProjectHelp},
    {.name = "--kind", .trim = true, .choices = kKinds.view(), .placeholder = "类型", .helpText = kKindDefault.view()},
    {.name = "--title", .placeholder = "标题", .helpText = "标题（必填）"},
    {.name = "--summary", .emptyOK = true, .placeholder = "文本", .helpText = "摘要（Markdown）"},
    {.name = "--summary-file", .valueIs = valueKind::file, .placeholder = "路径", .helpText = kSummaryFileHelp},
    {.name = "--status",
     .trim = true,
     .choices = kStatuses.view(),
     .placeholder = "状态",
     .helpText = kStatusDefault.view()},
    {.name = "--branch", .trim = true, .placeholder = "分支", .helpText = "分支名（默认读取 git）"},
    {.name = "--commit", .trim = true, .placeholder = "提交", .helpText = "提交 ID（默认读取 git HEAD）"},
    {.name = "--pr", .check = checkPositivePR, .placeholder = "编号", .helpText = "PR 编号（正整数）"},
    {.name = "--pr-url", .trim = true, .placeholder = "链接", .helpText = "PR 链接"},
    {.name = "--no-git", .kind = optionKind::flag, .helpText = "不读取 git 分支与提交"},
    {.name = "--json", .kind = optionKind::flag, .helpText = kJSONHelp},
};

// Options with .emptyOK can clear a field, so an empty value has to reach the request. Title, kind
// and status lack the mark.
constexpr optionDef kUpdateOptions[] = {
    {.name = "--title", .placeholder = "标题", .helpText = "标题"},
    {.name = "--kind",
     .trim = true,
     .check = checkKind,
     .choices = kKinds.view(),
     .placeholder = "类型",
     .helpText = kKindList.view()},
    {.name = "--summary", .emptyOK = true, .placeholder = "文本", .helpText = "摘要（空值清空摘要）"},
    {.name = "--summary-file", .valueIs = valueKind::file, .placeholder = "路径", .helpText = kSummaryFileHelp},
    {.name = "--status",
     .trim = true,
     .check = checkStatus,
     .choices = kStatuses.view(),
     .placeholder = "状态",
     .helpText = kStatusList.view()},
    {.name = "--branch", .emptyOK = true, .trim = true, .placeholder = "分支", .helpText = "分支名（空值清空）"},
    {.name = "--commit", .emptyOK = true, .trim = true, .placeholder = "提交", .helpText = "提交 ID（空值清空）"},
    {.name = "--pr", .check = checkNonNegativePR, .placeholder = "编号", .helpText = "PR 编号（0 或正整数）"},
    {.name = "--pr-url", .emptyOK = true, .trim = true, .placeholder = "链接", .helpText = "PR 链接（空值清空）"},
    {.name = "--json", .kind = optionKind::flag, .helpText = kJSONHelp},
};

// --kind and --status carry no .check; workList tests them after parsing. --project and --all are
// separate options here, and their combination is left to openWithProject.
constexpr optionDef kListOptions[] = {
    {.name = "--project", .placeholder = "项目", .helpText = kProjectHelp},
    {.name = "--kind", .trim = true, .choices = kKinds.view(), .placeholder = "类型", .helpText = kKindList.view()},
    {.name = "--status",
     .trim = true,
     .choices = kStatuses.view(),
     .placeholder = "状态",
     .helpText = kStatusList.view()},
    {.name = "--blocked", .kind = optionKind::flag, .helpText = "只看有待处理人工待办的记录"},
    {.name = "--q", .trim = true, .placeholder = "关键词", .helpText = "搜索"},
    {.name = "--limit", .check = checkLimit, .placeholder = "N", .helpText = "最多列出 N 条（1 到 500）"},
    {.name = "--all", .kind = optionKind::flag, .helpText = "列出所有可见项目（不能与 --project 同用）"},
    {.name = "--json", .kind = optionKind::flag, .helpText = kJSONHelp},
};

// The options of work update that change a field (--json does not).
constexpr std::string_view kUpdateFields[] = {"--title",  "--kind",   "--summary", "--summary-file", "--status",
                                              "--branch", "--commit", "--pr",      "--pr-url"};

constexpr optionGrammar kCreateGrammar{.options = kCreateOptions,
                                       .dashValues = true,
                                       .pos = positionals::refuse,
                                       .posRefusal = "work create 不接受位置参数 %q"};
// Positional arguments are not refused here, since the record ID is one; onlyID later insists on
// exactly one.
constexpr optionGrammar kUpdateGrammar{.options = kUpdateOptions, .dashValues = true};
constexpr optionGrammar kListGrammar{
    .options = kListOptions, .dashValues = true, .pos = positionals::refuse, .posRefusal = "work list 不接受参数 %q"};

// The has() flags go along with the values so that an empty --summary "" can be told from a
// missing one. On update the first clears the summary and the second leaves it alone.
result<std::string> summaryOf(const app& a, const workArgs& w) {
  return readTextArg(a, w.value("--summary"), w.has("--summary"), w.value("--summary-file"), w.has("--summary-file"),
                     "--summary", "--summary-file");
}

// The one non-blank id among the positional arguments, trimmed.
result<std::string> onlyID(const std::vector<std::string>& pos, std::string_view message) {
  // No argument, two arguments and a blank one all give the same message. " 12 " is accepted as
  // "12".
  if (pos.size() != 1 || trimSpace(pos[0]).empty()) return err(usageError(std::string(message)));
  return std::string(trimSpace(pos[0]));
}

// The reply of create, update and deploy: the body re-indented, or the item.
outcome printWorkReply(const app& a, const std::string& body, bool asJSON) {
  // With --json the body is printed without being decoded as a WorkItem, so fields unknown to this
  // client still appear.
  if (asJSON) return printJSON(a, body);
  auto item = apiwire::decodeRecord<WorkItem>(body);
  if (!item) return err(undecodable(item.error()));
  return a.print(renderWorkItem(*item, nullptr));
}

// Shared by update and deploy, which differ just in how they fill the fields.
outcome patchWorkItem(app& a, const std::string& id, bool asJSON, const UpdateWorkRequest& fields) {
  auto c = connect(a);
  if (!c) return err(c.error());
  auto body = encodeBody(toJSON(fields));
  if (!body) return err(body.error());
  // Escaping keeps an ID that contains "/" or "?" inside its one path segment; unescaped it would
  // address another resource.
  auto reply = c->doCapped("PATCH", "/v1/works/" + pathEscape(id), &*body, kWorkWriteTimeout, kReplyCap);
  if (!reply) return err(reply.error());
  return printWorkReply(a, *reply, asJSON);
}

outcome workCreate(app& a, std::string_view, argList args) {
  auto w = readWorkCreate(args);
  if (!w) return err(w.error());
  // Built before the connection is opened, so a bad kind, a missing title or an unreadable summary
  // is reported without involving the broker.
  auto req = createRequestOf(a, *w);
  if (!req) return err(req.error());
  // Carries the project options to openWithProject in the form it takes; the other fields keep
  // their defaults.
  parsedArgs p;
  p.asJSON = w->has("--json");
  p.projectSet = w->has("--project");
  p.project = w->value("--project");
  auto opened = openWithProject(a, {.required = true, .all = false, .notice = true}, p);
  if (!opened) return err(opened.error());
  // Taken from the choice openWithProject made, because --project may be absent and the project
  // then has to come from elsewhere.
  req->project = opened->choice.project;
  auto body = encodeBody(toJSON(*req));
  if (!body) return err(body.error());
  auto reply = opened->c.post("/v1/works", *body, kWorkWriteTimeout);
  if (!reply) return err(reply.error());
  return printWorkReply(a, *reply, p.asJSON);
}

outcome workUpdate(app& a, std::string_view, argList args) {
  auto w = readWorkUpdate(args);
  if (!w) return err(w.error());
  // The ID is tested before updateRequestOf, which may read a summary from standard input; a
  // command without an ID is refused before that input is consumed.
  auto id = onlyID(w->pos, "work update 需要一个交付记录 ID");
  if (!id) return err(id.error());
  auto fields = updateRequestOf(a, *w);
  if (!fields) return err(fields.error());
  return patchWorkItem(a, *id, w->has("--json"), *fields);
}

// Shorthand for "work update <ID> --status deployed": the same PATCH with a single field set.
outcome workDeploy(app& a, std::string_view, argList args) {
  auto p = parseArgsEx(args, {.json = true});
  if (!p) return err(p.error());
  auto id = onlyID(p->pos, "work deploy 需要一个交付记录 ID");
  if (!id) return err(id.error());
  UpdateWorkRequest fields;
  fields.status = "deployed";
  return patchWorkItem(a, *id, p->asJSON, fields);
}

outcome workList(app& a, std::string_view, argList args) {
  auto w = readWorkList(args);
  if (!w) return err(w.error());
  // An empty kind or status means no filter, so it skips the check.
  if (auto kind = w->value("--kind"); !kind.empty())
    if (auto ok = checkKind(kind); !ok) return ok;
  if (auto status = w->value("--status"); !status.empty())
    if (auto ok = checkStatus(status); !ok) return ok;
  parsedArgs p;
  p.asJSON = w->has("--json");
  p.projectSet = w->has("--project");
  p.project = w->value("--project");
  auto opened = openWithProject(a, {.required = false, .all = w->has("--all"), .notice = false}, p);
  if (!opened) return err(opened.error());
  // The project goes out as a filter only when --project was given. A project found in another way
  // is not sent, and the list then covers whatever the broker returns without that filter.
  auto body = opened->c.getJSON(workListPath(*w, p.projectSet ? opened->choice.project : ""));
  if (!body) return err(body.error());
  // Decoded before the --json branch as well, so a reply of the wrong shape becomes an error and
  // is not printed. workGet does the same.
  auto list = apiwire::decodeRecord<WorkListResponse>(*body);
  if (!list) return err(undecodable(list.error()));
  if (p.asJSON) return printJSON(a, *body);
  return a.print(renderWorkList(list->items));
}

outcome workGet(app& a, std::string_view, argList args) {
  auto p = parseArgsEx(args, {.json = true});
  if (!p) return err(p.error());
  auto id = onlyID(p->pos, "work get 需要一个交付记录 ID");
  if (!id) return err(id.error());
  auto c = connect(a);
  if (!c) return err(c.error());
  auto body = c->getJSON("/v1/works/" + pathEscape(*id));
  if (!body) return err(body.error());
  auto detail = apiwire::decodeRecord<WorkDetailResponse>(*body);
  if (!detail) return err(undecodable(detail.error()));
  if (p->asJSON) return printJSON(a, *body);
  // The one place that passes handoffs to the renderer; the replies to create, update and deploy
  // are decoded as a bare item and pass nullptr.
  return a.print(renderWorkItem(detail->item, &detail->handoffs));
}

}  // namespace

result<workArgs> readWorkCreate(argList args) { return parseOptions(kCreateGrammar, args); }
result<workArgs> readWorkUpdate(argList args) { return parseOptions(kUpdateGrammar, args); }
result<workArgs> readWorkList(argList args) { return parseOptions(kListGrammar, args); }

// Cheap checks come first, then the summary, then git, so a refused command neither consumes
// standard input nor looks at the repository.
result<CreateWorkRequest> createRequestOf(const app& a, const workArgs& w) {
  CreateWorkRequest req;
  req.kind = w.has("--kind") ? w.value("--kind") : "feat";
  req.status = w.has("--status") ? w.value("--status") : "in_progress";
  // Tests defaults and given values alike, so a default that is no longer in the vocabulary would
  // be refused here.
  if (auto ok = checkKind(req.kind); !ok) return err(ok.error());
  if (auto ok = checkStatus(req.status); !ok) return err(ok.error());
  req.title = w.value("--title");
  // Trimming is just for the test; the title is sent with its spaces as typed.
  if (trimSpace(req.title).empty()) return err(usageError("work create 需要 --title 指定标题"));
  auto summary = summaryOf(a, w);
  if (!summary) return err(summary.error());
  req.summary = std::move(*summary);
  req.branch = w.value("--branch");
  req.commitSHA = w.value("--commit");
  // Git is left alone with --no-git or when both values were given. Otherwise each gap is filled
  // by itself: with --branch x and no --commit, the branch stays x and the commit comes from HEAD.
  if (!w.has("--no-git") && !(w.has("--branch") && w.has("--commit"))) {
    const gitwork::gitHead head = currentGitHead(a);
    // An empty branch, as with a detached HEAD, leaves the field empty and is no error.
    if (!w.has("--branch") && !head.branch.empty()) req.branch = head.branch;
    if (!w.has("--commit") && !head.commit.empty()) req.commitSHA = head.commit;
  }
  // checkPositivePR on the option already demands a number, so the fallback 0 merely avoids
  // dereferencing an empty result.
  if (w.has("--pr")) req.prNumber = parseInt64(w.value("--pr")).value_or(0);
  req.prURL = w.value("--pr-url");
  return req;
}

// A field is set just when its option was given. An unset field and one set to an empty string are
// different: the second asks for the value to be cleared.
result<UpdateWorkRequest> updateRequestOf(const app& a, const workArgs& w) {
  bool any = false;
  // --json is not in this list, so "work update 12 --json" alone is refused. A new option that
  // changes a field has to be added to kUpdateFields as well as taken over below.
  for (auto name : kUpdateFields) any = any || w.has(name);
  if (!any) return err(usageError("work update 至少需要指定一个要更新的选项（如 --status、--summary、--pr 等）"));
  UpdateWorkRequest req;
  auto take = [&w](std::string_view name, std::optional<std::string>& field) {
    if (w.has(name)) field = w.value(name);
  };
  take("--kind", req.kind);
  take("--title", req.title);
  take("--status", req.status);
  take("--branch", req.branch);
  take("--commit", req.commitSHA);
  take("--pr-url", req.prURL);
  if (w.has("--pr")) req.prNumber = parseInt64(w.value("--pr")).value_or(0);
  // Either option sets the field. Without this test an update of, say, the status would also send
  // an empty summary and erase the stored one.
  if (w.has("--summary") || w.has("--summary-file")) {
    auto summary = summaryOf(a, w);
    if (!summary) return err(summary.error());
    req.summary = std::move(*summary);
  }
  return req;
}

// Builds the query from parsed options; filters that were not given are passed as empty strings.
std::string workListPath(const workArgs& w, std::string_view project) {
  const bool all = w.has("--all");
  // The dereference depends on checkLimit having run during parsing, so w must come from
  // readWorkList or hold a number there.
  const std::string kind = w.value("--kind"), status = w.value("--status"), q = w.value("--q"),
                    limit = w.has("--limit") ? std::to_string(*parseInt64(w.value("--limit"))) : "";
  // --all takes precedence: the project is blanked even if the caller passes one.
  return withQuery("/v1/works", {{"all", all ? "1" : ""},
                                 {"project", all ? "" : project},
                                 {"kind", kind},
                                 {"status", status},
                                 {"blocked", w.has("--blocked") ? "1" : ""},
                                 {"q", q},
                                 {"limit", limit}});
}

// Joined with "|" as usage lines write alternatives, so a new kind shows up in the synopsis
// without further edits.
constexpr vocabularyText kKindWords = joinValues(kWorkKinds, "|", "|");
constexpr vocabularyText kCreateSynopsis =
    joinText({"tovi work create --title <标题> [--kind ", kKindWords.view(),
              "] [--summary 文本|--summary-file 路径] [--status 状态] [--branch 分支] [--commit 提交] [--pr 编号] "
              "[--pr-url 链接] [--no-git] [--project 项目] [--json]"});
constexpr vocabularyText kCreateBrief =
    joinText({"tovi work create --title <标题> [--kind ", kKindWords.view(), "] [选项...]"});

// The option tables are the same arrays the grammars use, so help and parser stay in step. For
// deploy and get, the flags given to simpleOptionTable have to match those given to parseArgsEx in
// workDeploy and workGet. The last three entries are filled by position, so their values must
// follow the member order of subcommandEntry.
std::vector<subcommandEntry> workSubcommands() {
  return {{.word = "create",
           .run = workCreate,
           .options = kCreateOptions,
           .synopsis = kCreateSynopsis.view(),
           .brief = kCreateBrief.view()},
          {.word = "update",
           .run = workUpdate,
           .options = kUpdateOptions,
           .synopsis = "tovi work update <ID> [--title 标题] [--kind 类型] [--summary 文本|--summary-file 路径] "
                       "[--status 状态] [--branch 分支] [--commit 提交] [--pr 编号] [--pr-url 链接] [--json]",
           .brief = "tovi work update <ID> [选项...]"},
          {"deploy", workDeploy, simpleOptionTable({.json = true}), "tovi work deploy <ID> [--json]"},
          {"list", workList, kListOptions,
           "tovi work list [--project 项目|--all] [--kind 类型] [--status 状态] [--blocked] [--q 关键词] "
           "[--limit N] [--json]"},
          {"get", workGet, simpleOptionTable({.json = true}), "tovi work get <ID> [--json]"}};
}

}  // namespace tovi::cli
