// The agent-host plugin that `tovi plugin` writes out.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/embedded.h"
#include "base/failure.h"

namespace tovi::cli {

// Runs before a step of replacing an old tree ("move-in": the new tree
// moves into place), given the step's name; tests make a step fail there.
using swapHook = std::function<outcome(std::string_view step)>;

// Writes tree as a new directory at target (absolute): built in a temporary
// directory beside it ("paseo-plugin.tmp-..."), directories 0755 and files
// 0644 whatever the creation mask, then renamed into place; an existing
// target is replaced whole: moved aside, and put back when the new tree
// cannot move in. Failures are "写插件文件失败：%w".
outcome unpackPlugin(const std::string& target, std::span<const embedded::entry> tree, const swapHook& hook = {});

}  // namespace tovi::cli
