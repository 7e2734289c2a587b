// handoff list, get, wait and cancel, and the handoff long poll.
#include <map>
#include <optional>

#include "base/duration.h"
#include "base/format.h"
#include "base/text.h"
#include "base/urlpath.h"
#include "cli/frame/connect.h"
#include "cli/frame/repoproject.h"
#include "cli/handoff/handoff.h"

namespace tovi::cli {
namespace {

// Stores one option that carries a value; flags never get here, since parseHandoffListArgs handles
// them first. The project is kept as typed and projectSet records that it was given, while the
// text filters are trimmed. The last branch takes whatever name is left, which in kListOptions is
// --limit, so a new valued option needs a branch of its own above it.
outcome listOption(handoffListArgs& out, std::string_view name, const std::string& v) {
  if (name == "--project") {
    out.p.project = v;
    out.p.projectSet = true;
  } else if (name == "--status") {
    out.status = trimSpace(v);
  } else if (name == "--work") {
    out.work = trimSpace(v);
  } else if (name == "--kind") {
    out.kind = trimSpace(v);
  } else if (name == "--q") {
    out.q = trimSpace(v);
  } else {
    auto n = parseInt64(v);
    // 1 and 500 pass; 0, 501 and text that is no integer are refused with the value as typed. The
    // range is tested before the cast, so narrowing to int cannot change the number.
    if (!n || *n < 1 || *n > 500) return err(usageError(format("--limit 必须是 1 到 500 之间的整数，不是 %q", v)));
    out.limit = static_cast<int>(*n);
  }
  return {};
}

// Refuses a duration that cannot be read and one that is zero or negative, so "0s" fails.
// parseIDArgs dereferences its own parse of the same text without testing it and relies on this
// check in kWaitOptions.
outcome checkTimeout(std::string_view v) {
  auto d = parseDuration(v);
  if (!d || *d <= std::chrono::nanoseconds::zero())
    return err(usageError(format("--timeout 需要正的时长（如 30s、5m），不是 %q", v)));
  return {};
}

// One table feeds both the parser, through kListGrammar, and the callers of handoffListOptions, so
// the two cannot drift apart. A flag added here also needs handling in parseHandoffListArgs, which
// takes each flag other than --all for --json.
constexpr optionDef kListOptions[] = {
    {.name = "--project", .placeholder = "项目", .helpText = "指定项目"},
    {.name = "--kind",
     .choices = kHandoffKindChoices.view(),
     .placeholder = "类型",
     .helpText = kHandoffKindList.view()},
    {.name = "--work", .placeholder = "ID", .helpText = "只看某条交付记录的待办"},
    {.name = "--status",
     .choices = kHandoffStatusChoices.view(),
     .placeholder = "状态",
     .helpText = kHandoffStatusList.view()},
    {.name = "--limit", .placeholder = "N", .helpText = "最多列出 N 条（1 到 500）"},
    {.name = "--all", .kind = optionKind::flag, .helpText = "列出所有可见项目（不能与 --project 同用）"},
    {.name = "--q", .placeholder = "关键词", .helpText = "搜索"},
    {.name = "--json", .kind = optionKind::flag, .helpText = kJSONHelp},
};

constexpr optionDef kJSONOption{.name = "--json", .kind = optionKind::flag};
// Shared by get and wait, so the option reads and fails the same way in both.
constexpr optionDef kDownloadOption{.name = "--download-attachments",
                                    .blankRefused = true,
                                    .missing = "选项 --download-attachments 需要一个目录路径",
                                    .valueIs = valueKind::directory};
constexpr optionDef kGetOptions[] = {kDownloadOption, kJSONOption};
constexpr optionDef kWaitOptions[] = {
    {.name = "--timeout", .emptyOK = true, .missing = "选项 --timeout 需要一个时长（如 5m）", .check = checkTimeout},
    kDownloadOption,
    kJSONOption,
};
constexpr optionDef kCancelOptions[] = {{.name = "--reason", .emptyOK = true}, kJSONOption};

constexpr optionGrammar kListGrammar{.options = kListOptions,
                                     .dashValues = true,
                                     .pos = positionals::refuse,
                                     .posRefusal = "handoff list 不接受参数 %q"};

// The values are used as indexes into kIDGrammars and into kNeedsID in parseIDArgs. All three must
// keep the same order: wait is 1 and picks kWaitOptions and the wait message.
enum class idCommand { get, wait, cancel };

constexpr optionGrammar kIDGrammars[] = {
    {.options = kGetOptions, .dashValues = true},
    {.options = kWaitOptions, .dashValues = true},
    {.options = kCancelOptions, .dashValues = true},
};

// One parser serves get, wait and cancel. It asks for the options of all three, whichever grammar
// was used, and the command only decides the grammar and the wording of the missing ID message.
result<handoffIDArgs> parseIDArgs(std::span<const std::string> args, idCommand which) {
  auto parsed = parseOptions(kIDGrammars[static_cast<int>(which)], args);
  if (!parsed) return err(parsed.error());
  handoffIDArgs out;
  out.asJSON = parsed->has("--json");
  out.dir = parsed->value("--download-attachments");
  // Without --timeout the default in handoffIDArgs stays. The dereference needs checkTimeout to
  // have accepted the text.
  if (auto t = parsed->maybe("--timeout")) out.timeout = *parseDuration(*t);
  out.reason = parsed->value("--reason");
  const auto& pos = parsed->pos;
  constexpr std::string_view kNeedsID[] = {"handoff get 需要一个待办 ID", "handoff wait 需要一个待办 ID",
                                           "handoff cancel 需要一个待办 ID"};
  // No ID, two IDs and a single blank one all end in the same usage error.
  if (pos.size() != 1 || trimSpace(pos[0]).empty())
    return err(usageError(std::string(kNeedsID[static_cast<int>(which)])));
  out.id = trimSpace(pos[0]);
  return out;
}

// The ID comes from the command line, so it is escaped before it joins the path. Callers add
// "/cancel" or "?wait=..." after it.
std::string handoffPath(std::string_view id) { return "/v1/handoffs/" + pathEscape(id); }

// A poll failure that ends the wait: not-found as the broker said it,
// anything else with the way to look the handoff up later.
failure endOfWait(const failure& f, std::string_view id) {
  if (f.is(exitCode::notFound)) return f;
  // Working on a copy keeps the rest of the failure as it was; only the message changes.
  failure out = f;
  out.msg = format("%s；之后用 tovi handoff get %s 查看", f.msg, id);
  return out;
}

// Last step of get and of a wait that was answered. Downloading comes before printing, because
// both output forms use the saved list and a failed download must return before anything is
// printed. An empty dir means no download and an empty list.
outcome showAnswered(app& a, const client& c, std::string_view body, const apiwire::Handoff& h, const std::string& dir,
                     bool asJSON) {
  std::vector<apiwire::downloadedAttachment> saved;
  if (!dir.empty()) {
    auto got = downloadHandoffAttachments(c, dir, h);
    if (!got) return err(got.error());
    saved = std::move(*got);
  }
  if (asJSON) return printHandoffJSON(a, body, saved);
  return renderHandoff(a, saved, false, h);
}

}  // namespace

result<apiwire::Handoff> decodeHandoffBody(std::string_view body) {
  auto h = apiwire::decodeHandoff(body);
  if (!h) return err(undecodable(h.error()));
  return std::move(*h);
}

result<handoffListArgs> parseHandoffListArgs(std::span<const std::string> args) {
  handoffListArgs out;
  // The callback fills out while parseOptions is still running, so out has to be declared before
  // the call.
  auto parsed = parseOptions(kListGrammar, args, [&out](const givenOption& o) -> outcome {
    if (o.def->kind == optionKind::flag) {
      (o.def->name == "--all" ? out.all : out.p.asJSON) = true;
      return {};
    }
    return listOption(out, o.def->name, o.value);
  });
  if (!parsed) return err(parsed.error());
  // Checked after parsing, on the trimmed values. An empty status or kind means no filter and is
  // not looked up.
  if (!out.status.empty() && !apiwire::validHandoffStatus(out.status)) return err(unknownHandoffStatus(out.status));
  if (!out.kind.empty() && !apiwire::validHandoffKind(out.kind)) return err(unknownHandoffKind(out.kind));
  return out;
}

// Builds the query without its leading question mark; handoffList adds that itself. An empty
// result means that no filter applies.
std::string handoffListQuery(const handoffListArgs& l) {
  // The map below holds views, not strings, so the limit text needs a named variable that lives
  // until withQuery has run. A limit of 0 or less becomes empty text.
  const std::string limit = l.limit > 0 ? format("%d", l.limit) : std::string();
  std::map<std::string_view, std::string_view> keys{
      {"status", l.status}, {"work_id", l.work}, {"kind", l.kind}, {"q", l.q}, {"limit", limit}};
  // --all takes precedence here: when both are set, the project is not sent.
  if (l.all)
    keys["all"] = "1";
  else if (l.p.projectSet)
    keys["project"] = l.p.project;
  const std::string path = withQuery("", keys);
  // Drops the first character, turning "?limit=20" into "limit=20". The empty case is split off
  // because substr(1) throws on an empty string.
  return path.empty() ? path : path.substr(1);
}

optionTable handoffListOptions() { return kListOptions; }
optionTable handoffGetOptions() { return kGetOptions; }
optionTable handoffWaitOptions() { return kWaitOptions; }
optionTable handoffCancelOptions() { return kCancelOptions; }

result<handoffIDArgs> parseHandoffGetArgs(std::span<const std::string> args) {
  return parseIDArgs(args, idCommand::get);
}
result<handoffIDArgs> parseHandoffWaitArgs(std::span<const std::string> args) {
  return parseIDArgs(args, idCommand::wait);
}
result<handoffIDArgs> parseHandoffCancelArgs(std::span<const std::string> args) {
  return parseIDArgs(args, idCommand::cancel);
}

outcome handoffList(app& a, std::string_view, std::span<const std::string> argv) {
  auto args = parseHandoffListArgs(argv);
  if (!args) return err(args.error());
  auto pc = openWithProject(a, openOptions{.required = false, .all = args->all, .notice = false}, args->p);
  if (!pc) return err(pc.error());
  const std::string query = handoffListQuery(*args);
  auto body = pc->c.getJSON(query.empty() ? "/v1/handoffs" : "/v1/handoffs?" + query);
  if (!body) return err(body.error());
  auto list = apiwire::decodeHandoffList(*body);
  // The list is decoded even when JSON was asked for, so a reply that cannot be read ends in an
  // error instead of being printed. With --json the body itself is printed, not the decoded items.
  if (!list) return err(undecodable(list.error()));
  if (args->p.asJSON) return printJSON(a, *body);
  return a.print(handoffListText(list->items));
}

// Asks once and shows the handoff in whatever state it is; a pending one is a success here, unlike
// in handoffWait. Bad arguments are reported before any connection is made.
outcome handoffGet(app& a, std::string_view, std::span<const std::string> argv) {
  auto args = parseHandoffGetArgs(argv);
  if (!args) return err(args.error());
  auto c = connect(a);
  if (!c) return err(c.error());
  auto body = c->getJSON(handoffPath(args->id));
  if (!body) return err(body.error());
  auto h = decodeHandoffBody(*body);
  if (!h) return err(h.error());
  return showAnswered(a, *c, *body, *h, args->dir, args->asJSON);
}

outcome handoffWait(app& a, std::string_view, std::span<const std::string> argv) {
  auto args = parseHandoffWaitArgs(argv);
  if (!args) return err(args.error());
  auto c = connect(a);
  if (!c) return err(c.error());
  auto last = awaitHandoff(a, *c, args->id, args->timeout);
  // An error here is a failed poll. Running out of time with the handoff still pending is a result
  // instead, which finishHandoffWait turns into the timeout failure.
  if (!last) return err(last.error());
  return finishHandoffWait(a, *c, *last, args->dir, args->asJSON);
}

outcome handoffCancel(app& a, std::string_view, std::span<const std::string> argv) {
  auto args = parseHandoffCancelArgs(argv);
  if (!args) return err(args.error());
  auto c = connect(a);
  if (!c) return err(c.error());
  auto body = apiwire::encodeCancelHandoff(args->reason);
  if (!body) return err(fail(exitCode::failed, format("无法编码请求：%v", body.error())));
  auto reply = c->post(handoffPath(args->id) + "/cancel", *body, kHandoffWriteTimeout);
  if (!reply) return err(reply.error());
  // With --json the reply is printed as received and not decoded; only the text view needs the
  // decoded handoff.
  if (args->asJSON) return printJSON(a, *reply);
  auto h = decodeHandoffBody(*reply);
  if (!h) return err(h.error());
  return renderHandoff(a, {}, false, *h);
}

// Runs the long poll and returns the final body together with its decoded form. The callbacks hold
// last by reference and id as a view, so both must live until longPoll returns.
result<polledHandoff> awaitHandoff(const app& a, const client& c, std::string_view id,
                                   std::chrono::nanoseconds timeout) {
  std::optional<apiwire::Handoff> last;
  const broker::longPollWait handoff{
      .path = [id](long long hold) { return format("%s?wait=%d", handoffPath(id), hold); },
      .settled = [&last](std::string_view body) -> result<bool> {
        auto h = decodeHandoffBody(body);
        if (!h) return err(h.error());
        // Every readable reply is kept, pending ones too, because the last of them is what a
        // timeout reports.
        last = std::move(*h);
        // Any status other than "pending" ends the wait, including one this program does not know.
        return last->status != "pending";
      },
      .ended = [id](const failure& f) { return endOfWait(f, id); },
      .interrupted = {},  // Ctrl-C stops the program as usual
  };
  auto body = broker::longPoll(brokerEnv(a), c, timeout, handoff);
  if (!body) return err(body.error());
  // The dereference relies on settled having decoded at least one reply before longPoll reports
  // success.
  return polledHandoff{std::move(*body), std::move(*last)};
}

outcome finishHandoffWait(app& a, const client& c, const polledHandoff& last, const std::string& dir, bool asJSON) {
  // Still pending means the time ran out. With --json the last body is printed first and the
  // failure is returned after it, so a script gets both the state and the exit code. No
  // attachments are downloaded on this path.
  if (last.h.status == "pending") {
    if (asJSON)
      if (auto ok = printJSON(a, last.body); !ok) return ok;
    return err(handoffTimeoutErr(last.h));
  }
  return showAnswered(a, c, last.body, last.h, dir, asJSON);
}

failure handoffTimeoutErr(const apiwire::Handoff& h) {
  std::string msg = format("等待人工待办 %s 超时（当前仍为待处理）", h.id);
  if (!h.url.empty()) msg += format("；处理链接：%s", printable(h.url));
  // Both Paseo IDs are needed to say that the session will be woken; with only one of them the
  // message uses the conditional wording.
  if (!h.paseoHostID.empty() && !h.paseoAgentID.empty())
    msg += "；当前运行在 Paseo 会话中，人工处理完成后将自动唤醒并回传结果";
  else
    msg += "；若运行在 Paseo 会话中，人工处理完成后将自动唤醒并回传结果";
  msg += format("，也可稍后运行 tovi handoff get %s 或 tovi handoff wait %s 查看", h.id, h.id);
  // Timeouts have an exit code of their own, so callers can tell them from notFound and failed.
  return fail(exitCode::waitEnded, std::move(msg));
}

}  // namespace tovi::cli
