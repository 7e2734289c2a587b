/*
 * Tells infrastructure command words from other words by exact, case-sensitive match; the command
 * entry itself answers any group with the notBuilt error.
 */
#include "cli/handlers.h"

namespace tovi::cli {

bool isInfraGroup(std::string_view word) {
  for (std::string_view g : {"project", "server", "cloudfront", "dns", "port", "domain", "accounts", "machines",
                             "paseo", "paseo-provider", "ses", "s3", "rekognition", "status"})
    if (g == word) return true;
  return false;
}

outcome infraCommand(app&, std::string_view group, argList) { return err(notBuilt(group)); }

}  // namespace tovi::cli
