// A broker that answers long polls from a script, for the waits on the
// harness's fake clock: an answered poll takes as long as the hold it asked
// for (a millisecond when the broker ignores holds), an unreachable one no
// time at all. The last step repeats.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "broker/client.h"

namespace tovi::testing {

struct pollStep {
  int status = 200;  // 0: the broker cannot be reached
  std::string body;
};

class scriptedPolls final : public broker::transport {
 public:
  // unreachable: the transport's text for a poll that cannot reach the broker.
  scriptedPolls(std::chrono::system_clock::time_point& clock, std::deque<pollStep> steps, std::string unreachable);

  std::expected<int, broker::transportError> roundTrip(const broker::httpRequest& req,
                                                       const broker::requestLimits& limits,
                                                       const broker::cancelContext*, broker::requestTrace&,
                                                       broker::responseSink& sink) override;

  // The hold each poll asked for, as its "wait=" says it.
  std::vector<std::string> holds() const;

  std::vector<std::string> urls;
  std::vector<broker::millis> timeouts;
  bool ignoresHold = false;

 private:
  std::chrono::system_clock::time_point& clock_;
  std::deque<pollStep> steps_;
  std::string unreachable_;
};

}  // namespace tovi::testing
