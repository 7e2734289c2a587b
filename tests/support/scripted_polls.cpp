/*
 * Plays the broker's side of long polling without a network or real waiting. Each call records its
 * URL and time limit, takes the next step and moves the caller's clock, which is held by reference
 * and must outlive this object.
 */
#include "support/scripted_polls.h"

#include <utility>

namespace tovi::testing {
namespace {

// Takes everything up to the end of the URL, so "wait=" has to be the last parameter: "?wait=25"
// gives "25".
std::string holdOf(const std::string& url) { return url.substr(url.find("wait=") + 5); }

}  // namespace

scriptedPolls::scriptedPolls(std::chrono::system_clock::time_point& clock, std::deque<pollStep> steps,
                             std::string unreachable)
    : clock_(clock), steps_(std::move(steps)), unreachable_(std::move(unreachable)) {}

std::expected<int, broker::transportError> scriptedPolls::roundTrip(const broker::httpRequest& req,
                                                                    const broker::requestLimits& limits,
                                                                    const broker::cancelContext*, broker::requestTrace&,
                                                                    broker::responseSink& sink) {
  urls.push_back(req.url);
  timeouts.push_back(limits.total);
  const pollStep s = steps_.front();
  // The last step stays in the queue: steps A, B answer A, B, B.
  if (steps_.size() > 1) steps_.pop_front();
  // Returns before the clock moves, but the poll is already recorded.
  if (s.status == 0) return std::unexpected(broker::transportError{unreachable_, false, true, {}});
  clock_ += ignoresHold ? std::chrono::milliseconds(1) : std::chrono::seconds(std::stoll(holdOf(req.url)));
  sink.onBody(s.body);
  return s.status;
}

std::vector<std::string> scriptedPolls::holds() const {
  std::vector<std::string> out;
  for (const auto& u : urls) out.push_back(holdOf(u));
  return out;
}

}  // namespace tovi::testing
