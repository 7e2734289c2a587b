// After the post: the wait through approval, the printing of the result and
// the verdict on the request's final state; also `status <ID>` and the
// registration-then-bring-up chain of `project init --up`.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"
#include "cli/frame/app.h"
#include "cli/frame/connect.h"
#include "cli/infra/infra.h"

namespace tovi::cli {

// Waits on a submitted request unless it is final already or --no-wait
// says otherwise. When done is set the command is over and outcome is its
// end; otherwise the caller goes on with the latest body and record.
struct awaited {
  bool done = false;
  outcome end;
  polledRequest latest;
};
awaited awaitSubmitted(app& a, const client& c, const options& opts, polledRequest submitted);

// awaitSubmitted, then finish.
outcome settle(app& a, const client& c, const options& opts, polledRequest submitted);
outcome settleInitUp(app& a, const client& c, const options& opts, polledRequest submitted);
outcome status(app& a, const client& c, std::string_view id, const options& opts);

// Prints the body (--json) or the result, then the verdict on the state.
outcome finish(app& a, std::string_view body, bool asJSON, const ops::Request& r);
outcome verdict(app& a, bool asJSON, const ops::Request& r);
outcome printResult(app& a, const ops::Request& r);
// Why approval is needed, what is asked for and where to approve.
void printApproval(app& a, const ops::Request& r);
// The client-installation note of a new server's result, or empty.
std::string toviNote(std::string_view op, std::string_view raw);

}  // namespace tovi::cli
