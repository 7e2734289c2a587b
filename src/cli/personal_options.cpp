// The options of wiki and skill, as completion offers them.
#include "cli/handlers.h"

namespace tovi::cli {
namespace {

// Wiki takes everything skill does, plus --to-global, --title, --summary and --file.
constexpr optionDef kWikiOptions[] = {
    {.name = "--to-project", .kind = optionKind::flag},
    {.name = "--to-global", .kind = optionKind::flag},
    {.name = "--title"},
    {.name = "--summary"},
    {.name = "--file"},
    {.name = "-m", .verbatim = true},
    {.name = "--json", .kind = optionKind::flag},
};
constexpr optionDef kSkillOptions[] = {
    {.name = "--to-project", .kind = optionKind::flag},
    {.name = "-m", .verbatim = true},
    {.name = "--json", .kind = optionKind::flag},
};

}  // namespace

// Every word other than "wiki" gets the skill table, not only "skill", so a new command needs its
// own branch here.
optionTable personalOptions(std::string_view word) {
  if (word == "wiki") return kWikiOptions;
  return kSkillOptions;
}

}  // namespace tovi::cli
