// The simple option parser shared by the credential words and several
// subcommands: --json, --project and --format, each only where allowed.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cli/frame/options.h"

namespace tovi::cli {

struct parsedArgs {
  std::vector<std::string> pos;
  bool asJSON = false;
  std::string project;
  bool projectSet = false;
  std::string format;
};

// Which of the three options a command takes.
struct simpleOptions {
  bool json = false;
  bool project = false;
  bool format = false;
};

// The option table of a simple-parser command.
optionTable simpleOptionTable(simpleOptions allowed);

result<parsedArgs> parseArgsEx(std::span<const std::string> args, simpleOptions allowed);
// The same with a table of some of the three options.
result<parsedArgs> parseArgsWith(optionTable table, std::span<const std::string> args);

}  // namespace tovi::cli
