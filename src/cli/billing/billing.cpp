/*
 * Carries out the billing, resource and pay subcommands: each handler reads its arguments,
 * connects to the broker, and prints the reply either raw or as a text view. Arguments are parsed
 * and checked before the connection is opened, so a usage error costs no request. The project
 * reads share one template, while pay create and pay wait have their own option grammars. Waiting
 * repeats the same GET until the payment reaches a final state or the deadline passes. The tables
 * at the end bind the sub-words to their handlers.
 */
#include "cli/billing/billing.h"

#include <span>

#include "base/duration.h"
#include "base/format.h"
#include "base/text.h"
#include "base/urlpath.h"
#include "base/vocabulary.h"
#include "cli/frame/connect.h"
#include "cli/frame/repoproject.h"

namespace tovi::cli {
namespace {

using apiwire::BillingStatusResponse;
using apiwire::PaidResourceListResponse;
using apiwire::PaymentRequestListResponse;
using apiwire::PaymentRequestView;

constexpr millis kPayCreateTimeout{15000};
constexpr millis kPayPollInterval{2000};

constexpr optionDef kPayCreateOptions[] = {
    {.name = "--resource", .emptyOK = true},      {.name = "--to", .emptyOK = true},
    {.name = "--amount", .emptyOK = true},        {.name = "--currency", .emptyOK = true},
    {.name = "--chain", .emptyOK = true},         {.name = "--note", .emptyOK = true},
    {.name = "--project", .emptyOK = true},       {.name = "--idempotency-key", .emptyOK = true},
    {.name = "--json", .kind = optionKind::flag},
};

// Refuses text that does not parse as well as zero and negative durations. readPayWait depends on
// this when it dereferences the parsed duration without a test.
outcome checkPayTimeout(std::string_view value) {
  const auto d = parseDuration(value);
  if (!d || d->count() <= 0) return err(usageError(format("--timeout %q 无效（示例：5m、10m、30s）", value)));
  return {};
}

constexpr optionDef kPayWaitOptions[] = {
    {.name = "--timeout", .emptyOK = true, .missing = "选项 --timeout 需要时长（例如 10m）", .check = checkPayTimeout},
    {.name = "--json", .kind = optionKind::flag},
};

constexpr optionGrammar kPayCreateGrammar{.options = kPayCreateOptions,
                                          .dashValues = true,
                                          .pos = positionals::refuse,
                                          .posRefusal = "未知选项 %q",
                                          .unknown = "未知选项 %q",
                                          .flagValue = "%s 不接受参数"};
constexpr optionGrammar kPayWaitGrammar{
    .options = kPayWaitOptions, .dashValues = true, .unknown = "未知选项 %q", .flagValue = "%s 不接受参数"};
// Upper case here and lower case in kChains, matching what storePayValue makes of the input,
// because oneOf compares exactly.
constexpr std::string_view kCurrencies[] = {"USDT", "USDC"};
constexpr std::string_view kChains[] = {"tron", "arbitrum", "ethereum"};

// The synopses of the pay sub-words; get and wait also answer a wrong
// argument count with theirs.
constexpr vocabularyText kCurrencyWords = joinWords(kCurrencies, "|", "|");
constexpr vocabularyText kChainWords = joinWords(kChains, "|", "|");
// Joined at compile time from the same lists that checkPayCreate tests, so a currency or chain
// added there shows up in the usage text too.
constexpr vocabularyText kPayCreateSynopsis =
    joinText({"tovi pay create --resource <资源>|--to <收款方> --amount <金额> --currency ", kCurrencyWords.view(),
              " --chain ", kChainWords.view(), " --note <说明> [--project 项目] [--idempotency-key 键] [--json]"});
constexpr std::string_view kPayGetSynopsis = "tovi pay get <preq_id> [--json]";
constexpr std::string_view kPayWaitSynopsis = "tovi pay wait <preq_id> [--timeout 10m] [--json]";

bool oneOf(std::span<const std::string_view> set, std::string_view v) {
  for (auto s : set)
    if (s == v) return true;
  return false;
}

// The broker's body as received, trimmed, with one line feed, in one write.
outcome printRawJSON(const app& a, std::string_view body) {
  std::string text(trimSpace(body));
  text += '\n';
  return a.print(text);
}

// The project of --project or TOVI_PROJECT (never the repository), and the
// client with that project set.
struct payClient {
  client c;
  std::string project;
};

// Resolves the project before connecting, so a failure there opens no connection. The name may
// come back empty: payCreate refuses that, while readProjectView passes it on.
result<payClient> openForPay(app& a, const parsedArgs& p) {
  auto project = projectFor(a, p);
  if (!project) return err(project.error());
  auto c = connect(a);
  if (!c) return err(c.error());
  // Copied rather than moved, since the name is also returned beside the client on the next line.
  c->project = *project;
  return payClient{std::move(*c), std::move(*project)};
}

// Turns a reply into a record of type R. The message is a format with one verb, which receives the
// decoding error.
template <class R>
result<R> decodeAs(std::string_view body, std::string_view message) {
  auto record = apiwire::decodeRecord<R>(body);
  if (!record) return err(fail(exitCode::failed, format(message, record.error())));
  return *record;
}

// billing status, resource list and pay list: one GET of the project's view.
struct projectRead {
  std::string_view command;  // for the positional refusal
  std::string_view path;
  std::string_view decodeMessage;
};

// R is the record the reply decodes to, and render turns that record into text. Positional
// arguments are refused before anything is opened, and how.command names the subcommand in that
// message.
template <class R, class Render>
outcome readProjectView(app& a, argList args, const projectRead& how, Render render) {
  auto p = parseArgsEx(args, {.json = true, .project = true});
  if (!p) return err(p.error());
  if (!p->pos.empty()) return err(usageError(format("%s 不接受位置参数 %q", how.command, p->pos[0])));
  auto opened = openForPay(a, *p);
  if (!opened) return err(opened.error());
  auto body = opened->c.get(withQuery(std::string(how.path), {{"project", opened->project}}));
  if (!body) return err(body.error());
  // With --json the body goes out undecoded, so fields that R does not know survive and a body
  // that would fail to decode is still printed.
  if (p->asJSON) return printRawJSON(a, *body);
  auto record = decodeAs<R>(*body, how.decodeMessage);
  if (!record) return err(record.error());
  return a.print(printableLines(render(*record)));
}

outcome billingStatus(app& a, std::string_view, argList args) {
  return readProjectView<BillingStatusResponse>(
      a, args, {"billing status", "/v1/billing/status", "解析计费状态失败：%v"}, renderBillingStatus);
}

// The lambda unwraps the reply because renderResources takes the bare list; payList does the same
// for its payments.
outcome resourceList(app& a, std::string_view, argList args) {
  return readProjectView<PaidResourceListResponse>(a, args,
                                                   {"resource list", "/v1/resources", "解析付费资源列表失败：%v"},
                                                   [](const auto& r) { return renderResources(r.items); });
}

outcome payList(app& a, std::string_view, argList args) {
  return readProjectView<PaymentRequestListResponse>(a, args,
                                                     {"pay list", "/v1/treasury/payments", "解析付款单列表失败：%v"},
                                                     [](const auto& r) { return renderPayments(r.items); });
}

// Compact output with non-ASCII text left unescaped. The replace handler swaps invalid UTF-8, for
// instance in a note, for the replacement character where dump would otherwise throw; the catch
// turns remaining exceptions into an ordinary failure.
result<std::string> encodePayment(const apiwire::CreatePaymentRequest& req) {
  try {
    return toJSON(req).dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return err(fail(exitCode::failed, format("编码付款请求失败：%v", e.what())));
  }
}

outcome payCreate(app& a, std::string_view, argList args) {
  auto p = readPayCreate(args);
  if (!p) return err(p.error());
  // Must come before openForPay, so that a bad amount or a missing note is reported without
  // contacting the broker.
  if (auto ok = checkPayCreate(*p); !ok) return ok;
  // Repacks the two project fields so that openForPay resolves them just as it does for the other
  // subcommands.
  parsedArgs pa;
  pa.project = p->project;
  pa.projectSet = p->projectSet;
  auto opened = openForPay(a, pa);
  if (!opened) return err(opened.error());
  if (opened->project.empty()) return err(usageError("请通过 --project 或 $TOVI_PROJECT 指定项目"));
  // The request has had no project until now; it takes the resolved name, which may come from the
  // environment and not from the option.
  p->req.project = opened->project;
  auto body = encodePayment(p->req);
  if (!body) return err(body.error());
  auto reply = opened->c.post("/v1/treasury/payments", *body, kPayCreateTimeout);
  if (!reply) return err(reply.error());
  if (p->asJSON) return printRawJSON(a, *reply);
  auto view = decodeAs<PaymentRequestView>(*reply, "解析付款响应失败：%v");
  if (!view) return err(view.error());
  return a.print(printableLines(renderPayment(*view)));
}

outcome payGet(app& a, std::string_view, argList args) {
  auto p = parseArgsEx(args, {.json = true});
  if (!p) return err(p.error());
  // A blank id is refused here, since it would otherwise make a path that names no payment. An
  // accepted id is escaped as typed, without trimming.
  if (p->pos.size() != 1 || trimSpace(p->pos[0]).empty()) return err(usageError(format("用法：%s", kPayGetSynopsis)));
  auto c = connect(a);
  if (!c) return err(c.error());
  auto body = c->get("/v1/treasury/payments/" + pathEscape(p->pos[0]));
  if (!body) return err(body.error());
  if (p->asJSON) return printRawJSON(a, *body);
  auto view = decodeAs<PaymentRequestView>(*body, "解析付款单详情失败：%v");
  if (!view) return err(view.error());
  return a.print(printableLines(renderPayment(*view)));
}

// The outcome of one poll that found a final state.
outcome finalOutcome(const app& a, const payWaitArgs& w, std::string_view body, const PaymentRequestView& view) {
  // The view is printed first, whatever the state, and a failed write takes precedence over the
  // payment's own outcome.
  if (auto ok = w.asJSON ? printRawJSON(a, body) : a.print(printableLines(renderPayment(view))); !ok) return ok;
  if (view.status == "succeeded") return {};
  // A failed payment and one that ended in another final state get different exit codes, so
  // scripts can tell them apart. With --json the message stays empty because the body already
  // printed holds the state.
  if (view.status == "failed")
    return err(fail(exitCode::failed, w.asJSON ? "" : format("付款执行失败：%s", view.failureReason)));
  return err(fail(exitCode::refused, w.asJSON ? "" : format("付款单已终止：%s", view.status)));
}

outcome payWait(app& a, std::string_view, argList args) {
  auto w = readPayWait(args);
  if (!w) return err(w.error());
  auto c = connect(a);
  if (!c) return err(c.error());
  // Set after connecting, so the time spent in connect does not count against --timeout.
  const auto deadline = deadlineAfter(a.now(), w->timeout);
  const std::string path = "/v1/treasury/payments/" + pathEscape(w->id);
  for (;;) {
    auto body = c->get(path);
    // One failed request ends the wait; there is no retry.
    if (!body) return err(body.error());
    auto view = decodeAs<PaymentRequestView>(*body, "解析付款单状态失败：%v");
    // Decoded even with --json, because the status decides whether to go on.
    if (!view) return err(view.error());
    if (apiwire::isFinalPaymentState(view->status)) return finalOutcome(a, *w, *body, *view);
    // Tested after the poll, so even a very short timeout gets one look at the payment, and a
    // final state found late still counts. With --timeout 3s and instant replies the polls fall at
    // 0, 2 and 4 seconds, and the wait ends at 4.
    if (!(a.now() < deadline)) {
      if (!w->asJSON)
        return err(fail(exitCode::waitEnded, format("等待付款单 %s 超时（当前状态：%s），请稍后用 tovi pay get %s 续查",
                                                    view->id, view->status, view->id)));
      // Prints the last body seen, so a JSON reader gets the current state along with the exit
      // code for an ended wait.
      if (auto ok = printRawJSON(a, *body); !ok) return ok;
      return err(fail(exitCode::waitEnded, ""));
    }
    a.sleep(kPayPollInterval);
  }
}

// Files one option value into the request. The project stays outside it and untrimmed, because
// openForPay has yet to resolve it.
void storePayValue(payCreateArgs& p, std::string_view name, std::string value) {
  auto& r = p.req;
  if (name == "--project") {
    p.project = std::move(value);
    p.projectSet = true;
    return;
  }
  // Trimming here lets checkPayCreate catch blanks with a plain empty test: a note of two spaces
  // becomes empty and is refused.
  std::string v(trimSpace(value));
  if (name == "--resource")
    r.resource = std::move(v);
  else if (name == "--to")
    r.to = std::move(v);
  else if (name == "--amount")
    r.amount = std::move(v);
  else if (name == "--currency")
    r.currency = asciiUpper(v);
  else if (name == "--chain")
    r.chain = asciiLower(v);
  else if (name == "--note")
    r.note = std::move(v);
  else if (name == "--idempotency-key")
    r.idempotencyKey = std::move(v);
}

}  // namespace

result<payCreateArgs> readPayCreate(argList args) {
  payCreateArgs p;
  auto parsed = parseOptions(kPayCreateGrammar, args, [&p](const givenOption& o) -> outcome {
    // --json is the sole flag in kPayCreateOptions, so the name is not compared; a second flag
    // would need that test.
    if (o.def->kind == optionKind::flag)
      p.asJSON = true;
    else
      storePayValue(p, o.def->name, o.value);
    return {};
  });
  if (!parsed) return err(parsed.error());
  return p;
}

// Works on the characters alone, with no conversion to a number, so neither length nor precision
// is limited. The checks use the trimmed text, while the messages quote the amount as typed.
outcome validateStrictPositiveDecimal(std::string_view typed) {
  const std::string_view amount = trimSpace(typed);
  if (amount.empty()) return err(usageError("--amount 不能为空"));
  if (amount[0] == '-' || amount[0] == '+')
    return err(usageError("--amount 必须是大于 0 的纯十进制数字（不支持符号或科学计数法）"));
  const auto dot = amount.find('.');
  // For "1.2.3" the first point is at 1 and the search from 2 finds another at 3, so it is
  // refused. A lone "." is refused too, but "5." and ".5" pass.
  if (amount == "." || (dot != std::string_view::npos && amount.find('.', dot + 1) != std::string_view::npos))
    return err(usageError(format("--amount %q 不是合法的十进制数字", typed)));
  bool nonZero = false;
  for (char c : amount) {
    if (c == '.') continue;
    if (c < '0' || c > '9')
      return err(usageError(format("--amount %q 不是合法的十进制数字（禁止科学计数法或非数字字符）", typed)));
    // Remembers whether a digit other than 0 was seen: "0.00" ends with false and is refused,
    // "0.01" passes.
    nonZero = nonZero || c != '0';
  }
  if (!nonZero) return err(usageError("--amount 必须大于 0"));
  return {};
}

outcome checkPayCreate(const payCreateArgs& p) {
  const auto& r = p.req;
  // The two sides are equal when both are empty or both are filled, so this one test refuses
  // neither and both.
  if (r.resource.empty() == r.to.empty()) return err(usageError("--resource 和 --to 必须二选一"));
  if (auto ok = validateStrictPositiveDecimal(r.amount); !ok) return ok;
  if (!oneOf(kCurrencies, r.currency)) return err(usageError("--currency 仅支持 USDT 或 USDC"));
  if (!oneOf(kChains, r.chain)) return err(usageError("--chain 仅支持 tron、arbitrum 或 ethereum"));
  if (r.note.empty()) return err(usageError("--note 不能为空"));
  return {};
}

result<payWaitArgs> readPayWait(argList args) {
  auto parsed = parseOptions(kPayWaitGrammar, args);
  if (!parsed) return err(parsed.error());
  payWaitArgs w;
  w.asJSON = parsed->has("--json");
  // Dereferenced without a test, relying on checkPayTimeout, which kPayWaitOptions attaches to
  // --timeout. Without the option the default in payWaitArgs stays.
  if (auto t = parsed->maybe("--timeout")) w.timeout = *parseDuration(*t);
  const auto& pos = parsed->pos;
  if (pos.size() != 1 || trimSpace(pos[0]).empty()) return err(usageError(format("用法：%s", kPayWaitSynopsis)));
  w.id = pos[0];
  return w;
}

std::vector<subcommandEntry> billingSubcommands() {
  return {{"status", billingStatus, simpleOptionTable({.json = true, .project = true})}};
}

std::vector<subcommandEntry> resourceSubcommands() {
  return {{"list", resourceList, simpleOptionTable({.json = true, .project = true})}};
}

// create and wait list the same arrays that their grammars parse with, so an option added there
// appears in both places. For list and get, the flags given here must be kept in step with those
// passed to parseArgsEx.
std::vector<subcommandEntry> paySubcommands() {
  return {
      {"create", payCreate, kPayCreateOptions, kPayCreateSynopsis.view()},
      {"list", payList, simpleOptionTable({.json = true, .project = true}), "tovi pay list [--project 项目] [--json]"},
      {"get", payGet, simpleOptionTable({.json = true}), kPayGetSynopsis},
      {"wait", payWait, kPayWaitOptions, kPayWaitSynopsis}};
}

}  // namespace tovi::cli
