/*
 * Resolves a working directory and reads its git head; a failed lookup yields a
 * default-constructed head.
 */
#include "cli/frame/git_head.h"

#include "cli/frame/app.h"
#include "platform/platform.h"

namespace tovi::cli {

gitwork::gitHead currentGitHead(const app& a) {
  auto wd = a.getwd ? a.getwd() : platform::workingDirectory();
  if (!wd) return {};
  return gitwork::readGitHead(*wd);
}

}  // namespace tovi::cli
