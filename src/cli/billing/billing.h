// Billing status, the register of paid resources, and payment requests:
// filing one, listing, reading and waiting for its outcome.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "apiwire/billing.h"
#include "base/failure.h"
#include "cli/frame/handlers.h"

namespace tovi::cli {

// The options of pay create, read and normalised (values trimmed, the
// currency upper-cased, the chain lower-cased) but not yet checked.
struct payCreateArgs {
  apiwire::CreatePaymentRequest req;  // without the project
  std::string project;
  bool projectSet = false;
  bool asJSON = false;
};

result<payCreateArgs> readPayCreate(argList args);
// The checks of pay create before the broker is asked, in order.
outcome checkPayCreate(const payCreateArgs& p);
// An amount of at least one digit, at most one ".", no sign, not all zero.
outcome validateStrictPositiveDecimal(std::string_view amount);

struct payWaitArgs {
  std::string id;
  std::chrono::nanoseconds timeout = std::chrono::minutes(10);
  bool asJSON = false;
};

result<payWaitArgs> readPayWait(argList args);

std::string renderBillingStatus(const apiwire::BillingStatusResponse& r);
std::string renderResources(const std::vector<apiwire::PaidResourceView>& items);
std::string renderPayments(const std::vector<apiwire::PaymentRequestView>& items);
std::string renderPayment(const apiwire::PaymentRequestView& p);

}  // namespace tovi::cli
