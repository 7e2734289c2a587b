// The sync's block in the repository's local exclude file ("info/exclude"
// of the common git directory): the wildcard lines of the temporary and old
// directories and one line per managed skill directory, so that synced
// skills never show up as untracked files. The rest of the file is the
// user's and stays byte for byte.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knowledge/skilldir.h"
#include "platform/lock_file.h"

namespace tovi::knowledge {

inline constexpr std::string_view kExcludeBegin = "# tovi sync: begin";
inline constexpr std::string_view kExcludeEnd = "# tovi sync: end";
inline constexpr std::size_t kExcludeLimit = 1048576;
inline constexpr std::string_view kExcludeLock = "tovi-exclude.lock";

struct excludeEntry {
  std::string tree;  // one of kSkillTargetDirs
  std::string name;  // a skill name
  auto operator<=>(const excludeEntry&) const = default;
};

struct excludeDoc {
  std::vector<std::string> lines;                           // each with its own line end
  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // begin and end line indexes
  std::string render(std::string_view block) const;
};

excludeDoc parseExclude(std::string_view text);
std::string_view bare(std::string_view line);
bool isToviLine(std::string_view bareLine);
std::optional<excludeEntry> parseExcludeLine(std::string_view bareLine);

// Merges the run's entries (target directory to skill names) into the
// block, under the exclude lock, and rewrites the file only when its text
// changes, through a temporary file and a rename. Entries of earlier
// blocks stay only while root or one of the other work trees of the
// repository (others, opened for reading) still holds them.
fsResult<void> updateExclude(const platform::lockWaiter& wait, const platform::fileHandle& common,
                             const platform::fileHandle& root,
                             const std::map<std::string, std::set<std::string>>& entries,
                             std::span<const platform::fileHandle> others = {});

}  // namespace tovi::knowledge
