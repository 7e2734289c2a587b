// The agent-host plugin that `tovi plugin` writes out.
#pragma once

#include <span>
#include <string>

#include "base/embedded.h"
#include "base/failure.h"

namespace tovi::cli {

// Writes tree as a new directory at target (absolute): built in a temporary
// directory beside it ("paseo-plugin.tmp-..."), directories 0755 and files
// 0644 whatever the creation mask, then renamed into place; an existing
// target is replaced whole. Failures are "写插件文件失败：%w".
outcome unpackPlugin(const std::string& target, std::span<const embedded::entry> tree);

}  // namespace tovi::cli
