// The readers and checks of pay create and pay wait, the amount rule, and
// the text views of billing, paid resources and payment requests.
#include "cli/billing/billing.h"

#include <gtest/gtest.h>

namespace tovi::cli {
namespace {

using args = std::vector<std::string>;

// A complete, accepted command line. Cases append to it rather than edit it. The lower-case usdt
// is deliberate: the reader has to turn it into USDT.
const args kValid = {"--to", "T1", "--amount", "5", "--currency", "usdt", "--chain", "tron", "--note", "n"};

// The line is taken by value, so kValid itself stays unchanged. Appended flags come after the ones
// already there, and the last occurrence of an option wins: adding --currency EUR to kValid gives
// a request with EUR.
args with(args line, const args& more) {
  line.insert(line.end(), more.begin(), more.end());
  return line;
}

// Runs the two stages in their real order, first the reader, then the checks on what it read, and
// returns the first message, or "" when both accept. Option errors and value errors can so share
// one table.
std::string refusal(const args& line) {
  auto p = readPayCreate(line);
  if (!p) return p.error().msg;
  if (auto ok = checkPayCreate(*p); !ok) return ok.error().msg;
  return "";
}

// Several rows break more than one rule at once, which pins the rule reported first. The row with
// only --amount -5 lacks a target and has a bad amount, and the target message wins. The row with
// only --to lacks four values, and the amount is named. A blank --to and an empty --resource= both
// count as not given.
TEST(PayCreateArgs, RefusalsInTheirOrder) {
  const std::pair<args, std::string> cases[] = {
      {{"x"}, "未知选项 \"x\""},
      {{"--jsonx"}, "未知选项 \"--jsonx\""},
      {{"--json=1"}, "--json 不接受参数"},
      {{"--note"}, "选项 --note 需要一个值"},
      {{"--amount", "-5"}, "--resource 和 --to 必须二选一"},
      {{"--to", "a", "--resource", "r", "--amount", "5"}, "--resource 和 --to 必须二选一"},
      {{"--to", " ", "--resource="}, "--resource 和 --to 必须二选一"},
      {{"--to", "a"}, "--amount 不能为空"},
      {{"--to", "a", "--amount", "0.00"}, "--amount 必须大于 0"},
      {with(kValid, {"--currency", "EUR"}), "--currency 仅支持 USDT 或 USDC"},
      {with(kValid, {"--chain", "solana"}), "--chain 仅支持 tron、arbitrum 或 ethereum"},
      {with(kValid, {"--note", "  "}), "--note 不能为空"},
      {kValid, ""},
  };
  for (const auto& [line, message] : cases) EXPECT_EQ(refusal(line), message);
}

// An option that needs a value takes the next argument even if it looks like a flag. Here --note
// swallows --json, so the note is "--json" and the JSON switch stays off.
TEST(PayCreateArgs, ValuesNormalisedAndTakenWhateverTheyStartWith) {
  auto p = readPayCreate(with(kValid, {"--note", "--json", "--chain=Arbitrum", "--amount", " .5 ", "--project", " p ",
                                       "--idempotency-key", " k "}));
  ASSERT_TRUE(p) << p.error().msg;
  EXPECT_FALSE(p->asJSON);
  EXPECT_EQ(p->req.note, "--json");
  EXPECT_EQ(p->req.currency, "USDT");
  EXPECT_EQ(p->req.chain, "arbitrum");
  // Blanks around the amount are dropped and ".5" is not rewritten to "0.5". The project flag is
  // different: it is kept with its blanks in p->project, outside the request.
  EXPECT_EQ(p->req.amount, ".5");
  EXPECT_EQ(p->project, " p ");
  p->req.project = "p";
  // The dump is compared as text, so this also fixes the order of the keys and that nothing is
  // written for the resource that was not given. The idempotency key " k " arrives trimmed.
  EXPECT_EQ(toJSON(p->req).dump(),
            R"({"project":"p","to":"T1","amount":".5","currency":"USDT","chain":"arbitrum","note":"--json",)"
            R"("idempotency_key":"k"})");
}

// Digits with at most one point are accepted, and digits on one side of the point are enough.
// Length is no reason to refuse, as the long row shows. Blanks around the number are ignored, but
// a message that quotes the value shows it as typed, as with " 1 0".
TEST(PayAmount, StrictPositiveDecimal) {
  // Shared by both signs. A leading plus is refused like a minus, and this message does not quote
  // the value.
  const std::string sign = "--amount 必须是大于 0 的纯十进制数字（不支持符号或科学计数法）";
  const std::pair<std::string, std::string> cases[] = {
      {"120", ""},
      {"0.5", ""},
      {".5", ""},
      {"5.", ""},
      {"000000000000000000000000001.0000000000000000000000001", ""},
      {" 7 ", ""},
      {"", "--amount 不能为空"},
      {"  ", "--amount 不能为空"},
      {"0", "--amount 必须大于 0"},
      {"0.00", "--amount 必须大于 0"},
      {".", "--amount \".\" 不是合法的十进制数字"},
      {"1.2.3", "--amount \"1.2.3\" 不是合法的十进制数字"},
      {"-5", sign},
      {"+5", sign},
      {"1e5", "--amount \"1e5\" 不是合法的十进制数字（禁止科学计数法或非数字字符）"},
      {"1,000", "--amount \"1,000\" 不是合法的十进制数字（禁止科学计数法或非数字字符）"},
      {" 1 0", "--amount \" 1 0\" 不是合法的十进制数字（禁止科学计数法或非数字字符）"},
  };
  for (const auto& [amount, message] : cases) {
    auto ok = validateStrictPositiveDecimal(amount);
    EXPECT_EQ(ok ? "" : ok.error().msg, message) << amount;
    // Whatever the reason, a refused amount carries code 2, so a new kind of refusal has to keep
    // it too.
    if (!ok) {
      EXPECT_EQ(ok.error().code, 2);
    }
  }
}

// A --timeout without a value and one with an unusable value get different messages, and zero or
// negative durations count as unusable. No id, a blank id and two ids all end in the same usage
// line.
TEST(PayWaitArgs, TimeoutAndId) {
  const std::string usage = "用法：tovi pay wait <preq_id> [--timeout 10m] [--json]";
  const std::pair<args, std::string> refusals[] = {
      {{"p1", "--timeout"}, "选项 --timeout 需要时长（例如 10m）"},
      {{"p1", "--timeout", "0s"}, "--timeout \"0s\" 无效（示例：5m、10m、30s）"},
      {{"p1", "--timeout=-1m"}, "--timeout \"-1m\" 无效（示例：5m、10m、30s）"},
      {{"p1", "--timeout="}, "--timeout \"\" 无效（示例：5m、10m、30s）"},
      {{"p1", "--json=yes"}, "--json 不接受参数"},
      {{"p1", "-x"}, "未知选项 \"-x\""},
      {{}, usage},
      {{" "}, usage},
      {{"p1", "p2"}, usage},
  };
  for (const auto& [line, message] : refusals) {
    auto w = readPayWait(line);
    ASSERT_FALSE(w) << message;
    EXPECT_EQ(w.error().msg, message);
  }
  // Options may stand before the id. The id keeps its leading blank, although an id of blanks
  // alone is refused above.
  auto w = readPayWait(args{"--timeout", "90s", " p1", "--json"});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->id, " p1");
  EXPECT_EQ(w->timeout, std::chrono::seconds(90));
  EXPECT_TRUE(w->asJSON);
  // Without the flag the wait lasts ten minutes, the same value the usage line shows.
  EXPECT_EQ(readPayWait(args{"p1"})->timeout, std::chrono::minutes(10));
}

TEST(BillingViews, BudgetStates) {
  apiwire::BillingStatusResponse r;
  r.month = "2026-12";
  r.upcomingRenewals = 2;
  r.pendingPayments = 1;
  EXPECT_EQ(renderBillingStatus(r), "计费月份：2026-12（待续费 2 项，待审批 1 笔）\n暂无项目预算记录。\n");
  apiwire::BillingBudgetView over;
  over.project = "网站";
  over.hasBudget = true;
  over.monthlyLimitUSD = "100";
  over.committedUSD = "120.5";
  over.remainingUSD = "0";
  over.usagePct = 120;
  // Both flags are set and the view prints only the over-budget text, so being over takes
  // precedence over the warning.
  over.overBudget = over.warning = true;
  apiwire::BillingBudgetView open;
  open.project = "api";
  // The flag decides, not the amount: a limit of 100 is filled in, yet the row must say that no
  // limit is set.
  open.hasBudget = false;
  open.monthlyLimitUSD = "100";
  open.committedUSD = "3";
  open.remainingUSD = "0";
  apiwire::BillingBudgetView warn = open;
  warn.hasBudget = true;
  // The percentage is still 0 here, so the near-limit text can only come from the warning flag.
  // The view does not work the state out from the numbers.
  warn.warning = true;
  r.budgets = {over, open, warn};
  // Names are padded by character count: 网站 has two characters and gets one blank more than api,
  // which has three.
  EXPECT_EQ(renderBillingStatus(r),
            "计费月份：2026-12（待续费 2 项，待审批 1 笔）\n"
            "  网站               已占用 $120.5 / 上限 $100（剩余 $0，120%，已超预算）\n"
            "  api              已占用 $3 / 上限 未设上限（剩余 $0，0%，正常）\n"
            "  api              已占用 $3 / 上限 $100（剩余 $0，0%，接近上限）\n");
}

TEST(BillingViews, ResourcesAndPayments) {
  apiwire::PaidResourceView res{.slug = "vps",
                                .project = "web",
                                .name = "VPS",
                                .billingCycle = "monthly",
                                .expectedAmount = "12.5",
                                .currency = "USDT",
                                .chain = "tron",
                                .status = "active"};
  // An empty next billing date shows as a dash, so the column does not vanish. The same resource
  // is then given a date to show the other form.
  EXPECT_EQ(renderResources({res}),
            "  vps (VPS)  项目=web  周期=monthly  预计=12.5 USDT (tron)  到期=—  状态=active\n");
  res.nextBillingDate = "2027-01-01";
  EXPECT_NE(renderResources({res}).find("到期=2027-01-01  "), std::string::npos);
  EXPECT_EQ(renderResources({}), "暂无付费资源记录。\n");

  apiwire::PaymentRequestView p;
  p.id = "preq_1";
  p.project = "网站";
  p.amount = "5";
  p.currency = "USDC";
  p.chain = "ethereum";
  p.riskTier = "low";
  p.status = "pending";
  p.note = "域名";
  EXPECT_EQ(renderPayments({p}), "  preq_1  网站           5 USDC (ethereum)  [low] pending  域名\n");
  EXPECT_EQ(renderPayments({}), "暂无付款申请记录。\n");
  p.toAddress = "T9";
  p.approvalCount = 1;
  p.requiredApprovals = 2;
  // The whole text is compared, so it also proves that the hash, explorer and failure lines are
  // left out while their fields are empty, and that the note, set above, is not part of this view.
  EXPECT_EQ(renderPayment(p),
            "付款单：preq_1\n  项目：网站\n  金额：5 USDC（ethereum）\n  收款：T9\n"
            "  档位：low | 审批：1/2 | 状态：pending\n");
  p.planHash = "h";
  p.txHash = "0xt";
  p.explorerURL = "https://e/tx";
  p.failureReason = "gas";
  // Once filled, the four optional lines come last and in this order.
  EXPECT_TRUE(renderPayment(p).ends_with("  摘要：h\n  TxHash：0xt\n  区块浏览器：https://e/tx\n  原因：gas\n"));
}

}  // namespace
}  // namespace tovi::cli
