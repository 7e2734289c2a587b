// Read-only file trees built into the executable, entries sorted by path.
#pragma once

#include <span>
#include <string_view>

namespace tovi::embedded {

struct entry {
  std::string_view path;  // relative, slash-separated
  bool dir;
  std::string_view data;
};

extern const std::span<const entry> kSkillTree;
extern const std::span<const entry> kPluginTree;

}  // namespace tovi::embedded
