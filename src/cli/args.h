// The simple option parser shared by the credential words and several
// subcommands: --json, --project and --format, each only where allowed.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/failure.h"

namespace tovi::cli {

struct parsedArgs {
  std::vector<std::string> pos;
  bool asJSON = false;
  std::string project;
  bool projectSet = false;
  std::string format;
};

result<parsedArgs> parseArgsEx(std::span<const std::string> args, bool allowJSON, bool allowProject, bool allowFormat);

}  // namespace tovi::cli
