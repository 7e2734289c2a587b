/*
 * Reads the git head at the app's working directory, or gives a default value without one.
 */
#include "cli/git_head.h"

#include "cli/app.h"
#include "platform/platform.h"

namespace tovi::cli {

gitwork::gitHead currentGitHead(const app& a) {
  auto wd = a.getwd ? a.getwd() : platform::workingDirectory();
  if (!wd) return {};
  return gitwork::readGitHead(*wd);
}

}  // namespace tovi::cli
