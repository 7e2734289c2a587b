// The text views of billing status, paid resources and payment requests.
// Values are shown as the broker sent them.
#include "base/format.h"
#include "cli/billing/billing.h"

namespace tovi::cli {
namespace {

// Needs both the flag and an amount, so a budget without a figure reads as having no limit instead
// of showing a bare "$".
std::string limitText(const apiwire::BillingBudgetView& b) {
  if (b.hasBudget && !b.monthlyLimitUSD.empty()) return "$" + b.monthlyLimitUSD;
  return "未设上限";
}

// Over budget is tested first, so it wins when both flags are set.
std::string_view budgetState(const apiwire::BillingBudgetView& b) {
  if (b.overBudget) return "已超预算";
  if (b.warning) return "接近上限";
  return "正常";
}

}  // namespace

std::string renderBillingStatus(const apiwire::BillingStatusResponse& r) {
  std::string out =
      format("计费月份：%s（待续费 %d 项，待审批 %d 笔）\n", r.month, r.upcomingRenewals, r.pendingPayments);
  // The month and the two counts are shown even when no project has a budget.
  if (r.budgets.empty()) return out + "暂无项目预算记录。\n";
  // Project names are padded to 16 columns so the amounts line up; a longer name pushes its row to
  // the right. "%%" prints one percent sign after the usage.
  for (const auto& b : r.budgets)
    out += format("  %-16s 已占用 $%s / 上限 %s（剩余 $%s，%d%%，%s）\n", b.project, b.committedUSD, limitText(b),
                  b.remainingUSD, b.usagePct, budgetState(b));
  return out;
}

std::string renderResources(const std::vector<apiwire::PaidResourceView>& items) {
  // An empty list still yields a line, so the user sees an answer and not blank output.
  if (items.empty()) return "暂无付费资源记录。\n";
  std::string out;
  // One line per resource; a missing renewal date becomes a dash, so the field is never blank.
  for (const auto& r : items)
    out += format("  %s (%s)  项目=%s  周期=%s  预计=%s %s (%s)  到期=%s  状态=%s\n", r.slug, r.name, r.project,
                  r.billingCycle, r.expectedAmount, r.currency, r.chain,
                  r.nextBillingDate.empty() ? std::string("—") : r.nextBillingDate, r.status);
  return out;
}

std::string renderPayments(const std::vector<apiwire::PaymentRequestView>& items) {
  if (items.empty()) return "暂无付款申请记录。\n";
  std::string out;
  for (const auto& p : items)
    out += format("  %s  %-12s %s %s (%s)  [%s] %s  %s\n", p.id, p.project, p.amount, p.currency, p.chain, p.riskTier,
                  p.status, p.note);
  return out;
}

// Approvals read as given/required, for example 1/2.
std::string renderPayment(const apiwire::PaymentRequestView& p) {
  std::string out = format("付款单：%s\n", p.id);
  out += format("  项目：%s\n", p.project);
  out += format("  金额：%s %s（%s）\n", p.amount, p.currency, p.chain);
  out += format("  收款：%s\n", p.toAddress);
  out += format("  档位：%s | 审批：%d/%d | 状态：%s\n", p.riskTier, p.approvalCount, p.requiredApprovals, p.status);
  // From here on a line appears only when its field is filled, so the length of the text varies.
  if (!p.planHash.empty()) out += format("  摘要：%s\n", p.planHash);
  if (!p.txHash.empty()) out += format("  TxHash：%s\n", p.txHash);
  if (!p.explorerURL.empty()) out += format("  区块浏览器：%s\n", p.explorerURL);
  if (!p.failureReason.empty()) out += format("  原因：%s\n", p.failureReason);
  return out;
}

}  // namespace tovi::cli
