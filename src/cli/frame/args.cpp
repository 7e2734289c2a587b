#include "cli/frame/args.h"

namespace tovi::cli {
namespace {

constexpr optionDef kJSON{.name = "--json", .kind = optionKind::flag, .describe = "JSON 输出"};
constexpr optionDef kProject{.name = "--project", .emptyOK = true, .valueName = "project", .describe = "项目"};
constexpr optionDef kFormat{.name = "--format",
                            .emptyOK = true,
                            .missing = "选项 --format 需要一个值（sh 或 dotenv）",
                            .valueName = "format",
                            .choices = "sh dotenv",
                            .describe = "输出格式"};

// Every combination, in the order completion lists the options.
constexpr optionDef kJ[] = {kJSON};
constexpr optionDef kP[] = {kProject};
constexpr optionDef kF[] = {kFormat};
constexpr optionDef kPJ[] = {kProject, kJSON};
constexpr optionDef kJF[] = {kFormat, kJSON};
constexpr optionDef kPF[] = {kProject, kFormat};
constexpr optionDef kPFJ[] = {kProject, kFormat, kJSON};

}  // namespace

optionTable simpleOptionTable(simpleOptions allowed) {
  const int which = (allowed.json ? 1 : 0) | (allowed.project ? 2 : 0) | (allowed.format ? 4 : 0);
  switch (which) {
    case 1:
      return kJ;
    case 2:
      return kP;
    case 3:
      return kPJ;
    case 4:
      return kF;
    case 5:
      return kJF;
    case 6:
      return kPF;
    case 7:
      return kPFJ;
    default:
      return {};
  }
}

result<parsedArgs> parseArgsEx(std::span<const std::string> args, simpleOptions allowed) {
  return parseArgsWith(simpleOptionTable(allowed), args);
}

result<parsedArgs> parseArgsWith(optionTable table, std::span<const std::string> args) {
  const optionGrammar grammar{.options = table, .flagValue = ""};
  auto parsed = parseOptions(grammar, args);
  if (!parsed) return err(parsed.error());
  parsedArgs p;
  p.pos = std::move(parsed->pos);
  p.asJSON = parsed->has("--json");
  if (auto project = parsed->maybe("--project")) {
    p.project = std::move(*project);
    p.projectSet = true;
  }
  p.format = parsed->value("--format");
  return p;
}

}  // namespace tovi::cli
