/*
 * Maps billing, paid-resource and payment records from the broker's JSON, and one payment request
 * to it. Each readValue overload hands readObject the record's type name and a table that pairs
 * JSON keys with the record's members, so the table is the whole mapping and the member's type
 * decides what the JSON value must be. Lists such as budgets, items and approvals hold records
 * that have overloads of their own here. Writing goes the other way by hand in toJSON, where some
 * empty texts are dropped. Nothing is shared between calls.
 */
#include "apiwire/billing.h"

namespace tovi::apiwire {
namespace {

// Drops an empty value instead of writing it: a project of "" leaves no "project" key, not a key
// with an empty text.
void putText(json& o, const char* key, const std::string& value) {
  if (!value.empty()) o[key] = value;
}

}  // namespace

// The match is exact and case-sensitive. An empty or unknown status counts as not final, so a new
// end state must be added here or code that waits for one will not notice it.
bool isFinalPaymentState(std::string_view status) {
  return status == "succeeded" || status == "failed" || status == "rejected" || status == "expired";
}

decoded readValue(const jsonValue& v, BillingBudgetView& r) {
  // Limits and spending land in strings, so "12.50" keeps its digits; only the two percentages are
  // integers.
  return readObject(v, "BillingBudgetView",
                    {{"project", r.project},
                     {"has_budget", r.hasBudget},
                     {"month", r.month},
                     {"monthly_limit_usd", r.monthlyLimitUSD},
                     {"warn_pct", r.warnPct},
                     {"over_budget_policy", r.overBudgetPolicy},
                     {"spent_usd", r.spentUSD},
                     {"in_flight_usd", r.inFlightUSD},
                     {"pending_usd", r.pendingUSD},
                     {"committed_usd", r.committedUSD},
                     {"remaining_usd", r.remainingUSD},
                     {"usage_pct", r.usagePct},
                     {"warning", r.warning},
                     {"over_budget", r.overBudget}});
}

decoded readValue(const jsonValue& v, BillingStatusResponse& r) {
  return readObject(v, "BillingStatusResponse",
                    {{"project", r.project},
                     {"month", r.month},
                     {"budgets", r.budgets},
                     {"upcoming_renewals", r.upcomingRenewals},
                     {"pending_payments", r.pendingPayments}});
}

decoded readValue(const jsonValue& v, PaidResourceView& r) {
  // next_billing_date is kept as the text received, unlike the created_at of an approval, which is
  // read into a timestamp.
  return readObject(v, "PaidResourceView",
                    {{"id", r.id},
                     {"slug", r.slug},
                     {"project", r.project},
                     {"env", r.env},
                     {"name", r.name},
                     {"category", r.category},
                     {"payee_id", r.payeeID},
                     {"billing_cycle", r.billingCycle},
                     {"expected_amount", r.expectedAmount},
                     {"currency", r.currency},
                     {"chain", r.chain},
                     {"next_billing_date", r.nextBillingDate},
                     {"status", r.status},
                     {"notes", r.notes}});
}

decoded readValue(const jsonValue& v, PaidResourceListResponse& r) {
  return readObject(v, "PaidResourceListResponse", {{"items", r.items}});
}

decoded readValue(const jsonValue& v, PaymentApprovalView& r) {
  return readObject(
      v, "PaymentApprovalView",
      {{"approver_principal", r.approverPrincipal}, {"auth_method", r.authMethod}, {"created_at", r.createdAt}});
}

decoded readValue(const jsonValue& v, PaymentRequestView& r) {
  // expires_at goes into an optional, so a request without an expiry stays distinct from one with
  // a zero time; created_at and updated_at have no such empty state.
  return readObject(v, "PaymentRequestView",
                    {{"id", r.id},
                     {"project", r.project},
                     {"paid_resource_id", r.paidResourceID},
                     {"payee_id", r.payeeID},
                     {"requester_principal", r.requesterPrincipal},
                     {"chain", r.chain},
                     {"currency", r.currency},
                     {"amount", r.amount},
                     {"usd_equivalent", r.usdEquivalent},
                     {"to_address", r.toAddress},
                     {"note", r.note},
                     {"plan_hash", r.planHash},
                     {"risk_tier", r.riskTier},
                     {"over_budget", r.overBudget},
                     {"required_approvals", r.requiredApprovals},
                     {"approval_count", r.approvalCount},
                     {"approvals", r.approvals},
                     {"status", r.status},
                     {"tx_hash", r.txHash},
                     {"failure_reason", r.failureReason},
                     {"expires_at", r.expiresAt},
                     {"created_at", r.createdAt},
                     {"updated_at", r.updatedAt},
                     {"explorer_url", r.explorerURL},
                     {"created", r.created}});
}

decoded readValue(const jsonValue& v, PaymentRequestListResponse& r) {
  return readObject(v, "PaymentRequestListResponse", {{"items", r.items}});
}

// The four fields written through putText may be absent; amount, currency, chain and note are
// present even when empty. A request with only an amount of "10" becomes an object with exactly
// those four keys.
json toJSON(const CreatePaymentRequest& r) {
  json o = json::object();
  putText(o, "project", r.project);
  putText(o, "resource", r.resource);
  putText(o, "to", r.to);
  // Sent as a JSON string, not a number, so no rounding can creep in.
  o["amount"] = r.amount;
  o["currency"] = r.currency;
  o["chain"] = r.chain;
  o["note"] = r.note;
  putText(o, "idempotency_key", r.idempotencyKey);
  return o;
}

}  // namespace tovi::apiwire
