/*
 * Sorts an argument list into positionals and up to three options in one left-to-right pass, where
 * a repeated option overwrites its earlier value.
 */
#include "cli/args.h"

#include "base/format.h"

namespace tovi::cli {
namespace {

// The value of a "--name" or "--name=value" option at args[i]; consumes the
// next argument when there is no "=".
result<std::string> optionValue(std::span<const std::string> args, std::size_t& i, std::string_view missing) {
  const std::string& arg = args[i];
  // Splits at the first "=" only: "--project=a=b" gives "a=b", and "--project=" gives an empty
  // value without an error.
  if (auto eq = arg.find('='); eq != std::string::npos) return arg.substr(eq + 1);
  if (i + 1 >= args.size() || args[i + 1].starts_with("-")) return err(usageError(std::string(missing)));
  // Moving i makes the caller's loop skip the value, which would otherwise land in pos.
  return args[++i];
}

std::string_view optionName(std::string_view arg) { return arg.substr(0, arg.find('=')); }

}  // namespace

result<parsedArgs> parseArgsEx(std::span<const std::string> args, bool allowJSON, bool allowProject, bool allowFormat) {
  parsedArgs p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string_view name = optionName(arg);
    if (allowJSON && arg == "--json") {
      p.asJSON = true;
    } else if (allowProject && name == "--project") {
      auto v = optionValue(args, i, "选项 --project 需要一个值");
      if (!v) return err(v.error());
      p.project = std::move(*v);
      p.projectSet = true;
    } else if (allowFormat && name == "--format") {
      auto v = optionValue(args, i, "选项 --format 需要一个值（sh 或 dotenv）");
      if (!v) return err(v.error());
      p.format = std::move(*v);
    } else if (arg.starts_with("-")) {
      // Also reached by an option the caller did not allow, by "--json=x" and by a lone "-".
      return err(usageError(format("不认识的选项 %q", arg)));
    } else {
      p.pos.push_back(arg);
    }
  }
  return p;
}

}  // namespace tovi::cli
