#include "cli/client.h"

namespace tovi::cli {

namespace {
class unavailable final : public transport {
 public:
  std::expected<int, transportError> roundTrip(const httpRequest&, const requestLimits&, const cancelContext*,
                                               requestTrace&, responseSink&) override {
    return std::unexpected(transportError{"socket transport not built", false, true, {}});
  }
};
}  // namespace

std::shared_ptr<transport> newSocketTransport(std::string) { return std::make_shared<unavailable>(); }

}  // namespace tovi::cli
