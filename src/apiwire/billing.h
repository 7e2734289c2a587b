// The broker's records of billing, paid resources and payment requests.
// Money amounts are decimal strings and stay strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiwire/decode.h"

namespace tovi::apiwire {

// The budget of one project for one month. The flags and percentages are read from the reply as
// they stand; nothing here recomputes them from the amounts.
struct BillingBudgetView {
  std::string project;
  // Starts false, so a record that was never filled claims no budget.
  bool hasBudget = false;
  std::string month, monthlyLimitUSD;
  std::int64_t warnPct = 0;
  std::string overBudgetPolicy, spentUSD, inFlightUSD, pendingUSD, committedUSD, remainingUSD;
  std::int64_t usagePct = 0;
  bool warning = false, overBudget = false;
};

struct BillingStatusResponse {
  std::string project, month;
  std::vector<BillingBudgetView> budgets;
  std::int64_t upcomingRenewals = 0, pendingPayments = 0;
};

// Every member is text, including the expected amount and the next billing date, so a caller that
// compares or adds them must parse them first.
struct PaidResourceView {
  std::string id, slug, project, env, name, category, payeeID, billingCycle, expectedAmount, currency, chain,
      nextBillingDate, status, notes;
};

struct PaidResourceListResponse {
  std::vector<PaidResourceView> items;
};

// POST /v1/treasury/payments; optional fields are left out when empty.
struct CreatePaymentRequest {
  // Only project, resource, to and idempotencyKey are left out when empty; the other four are sent
  // regardless.
  std::string project, resource, to, amount, currency, chain, note, idempotencyKey;
};

struct PaymentApprovalView {
  std::string approverPrincipal, authMethod;
  timestamp createdAt;
};

struct PaymentRequestView {
  std::string id, project, paidResourceID, payeeID, requesterPrincipal, chain, currency, amount, usdEquivalent,
      toAddress, note, planHash, riskTier;
  bool overBudget = false;
  // Kept apart from the approvals list: both counts come from keys of their own, not from the size
  // of the list.
  std::int64_t requiredApprovals = 0, approvalCount = 0;
  std::vector<PaymentApprovalView> approvals;
  std::string status, txHash, failureReason;
  // Empty when the reply gives no expiry; check it before use.
  std::optional<timestamp> expiresAt;
  timestamp createdAt, updatedAt;
  std::string explorerURL;
  bool created = false;
};

struct PaymentRequestListResponse {
  std::vector<PaymentRequestView> items;
};

// The states after which a payment request no longer changes.
bool isFinalPaymentState(std::string_view status);

// One overload per record, found by the argument's type; a new record type needs its own before it
// can be nested in another.
decoded readValue(const jsonValue& v, BillingBudgetView& r);
decoded readValue(const jsonValue& v, BillingStatusResponse& r);
decoded readValue(const jsonValue& v, PaidResourceView& r);
decoded readValue(const jsonValue& v, PaidResourceListResponse& r);
decoded readValue(const jsonValue& v, PaymentApprovalView& r);
decoded readValue(const jsonValue& v, PaymentRequestView& r);
decoded readValue(const jsonValue& v, PaymentRequestListResponse& r);

json toJSON(const CreatePaymentRequest& r);

}  // namespace tovi::apiwire
