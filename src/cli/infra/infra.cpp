// The infrastructure handler: the row for the command words, its parsed and
// checked options, then the submission.
#include "cli/infra/infra.h"

#include "base/format.h"
#include "cli/frame/handlers.h"

namespace tovi::cli {
namespace {

// A single positional of a project row names the project.
outcome takeProjectArg(const infraCmd& row, options& opts) {
  if (!row.projectArg || opts.pos.size() != 1) return {};
  const std::string& named = opts.pos.front();
  std::string_view given = opts.value("project");
  if (!given.empty() && given != named)
    return err(usageError(format("项目写了两次，而且不一样：%q 和 --project %q", named, given)));
  opts.values["project"] = named;
  opts.pos.clear();
  return {};
}

}  // namespace

bool isInfraGroup(std::string_view word) {
  for (const infraCmd& row : infraCommands())
    if (groupOf(row.name) == word) return true;
  return false;
}

result<preparedInfra> prepareInfra(std::string_view group, argList args) {
  auto match = findInfra(group, args);
  if (!match) return err(match.error());
  auto opts = parseInfra(*match->row, match->rest);
  if (!opts) return err(opts.error());
  if (auto ok = takeProjectArg(*match->row, *opts); !ok) return err(ok.error());
  return preparedInfra{match->row, std::move(*opts)};
}

outcome infraCommand(app& a, std::string_view group, argList args) {
  auto prepared = prepareInfra(group, args);
  if (!prepared) return err(prepared.error());
  return submitInfra(a, *prepared->row, prepared->opts);
}

}  // namespace tovi::cli
