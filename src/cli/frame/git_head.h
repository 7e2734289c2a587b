// The git head of the app's working directory.
#pragma once

#include "gitwork/worktree.h"

namespace tovi::cli {

struct app;

// gitwork::readGitHead of the app's working directory (the process's when
// the app has none); never fails.
gitwork::gitHead currentGitHead(const app& a);

}  // namespace tovi::cli
