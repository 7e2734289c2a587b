#include "cli/help.h"

#include "cli/handlers.h"

namespace tovi::cli {

std::string_view usageText() { return "用法：tovi <命令> [选项...]\n"; }
std::optional<std::string_view> helpPage(std::string_view) { return std::nullopt; }
outcome helpCommand(app& a, argList) { return a.print(usageText()); }
outcome printCommandHelp(app& a, std::string_view, argList) { return a.print(usageText()); }

}  // namespace tovi::cli
