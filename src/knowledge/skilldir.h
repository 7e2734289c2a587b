// Managed skill directories: a skill directory that this client wrote and
// owns carries a marker file ".tovi-managed"; only such a directory is ever
// replaced or removed. A skill is written into a temporary directory with a
// placeholder marker, read back, given its final marker and swapped in as a
// whole; a failed swap puts the previous copy back. Everything goes through
// a rooted handle (platform/rooted.h) with slash-form paths relative to it.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apiwire/decode.h"
#include "content/skillfiles.h"
#include "platform/files.h"
#include "platform/rooted.h"

namespace tovi::knowledge {

// The skill directories of a work tree, in the order every walk takes them.
inline constexpr std::string_view kSkillTargetDirs[] = {".claude/skills", ".agents/skills"};
inline constexpr std::string_view kMarkerName = ".tovi-managed";
inline constexpr std::string_view kMarkerNewName = ".tovi-managed-new";
inline constexpr std::string_view kTempPrefix = ".tovi-tmp-";
inline constexpr std::string_view kOldPrefix = ".tovi-old-";
inline constexpr std::size_t kMarkerLimit = 4096;
inline constexpr std::size_t kDirFilesLimit = 2502;
inline constexpr std::size_t kDirBytesLimit = 9437184;

struct marker {
  std::string snapshot;  // the broker's content snapshot (empty for the built-in skill)
  std::string source;    // the digest of the set the caller asked for
  std::string local;     // the digest of the files read back after writing
  bool operator==(const marker&) const = default;
};
// Compact JSON with the keys snapshot, source, local in that order.
std::string encodeMarker(const marker& m);
std::optional<marker> decodeMarker(std::string_view text);
apiwire::decoded readValue(const apiwire::jsonValue& v, marker& m);

enum class dirState { absent = 0, unmanaged = 1, stale = 2, current = 3 };

// An error of these operations; the kinds the callers tell apart.
struct fsError {
  enum class kind { other, notFound, exists, tempDirChanged, oldNotRestored };
  kind k = kind::other;
  std::string text;
  static fsError of(const platform::sysError& e);
};
template <class T>
using fsResult = std::expected<T, fsError>;

inline constexpr std::string_view kTempDirChangedText = "the temporary directory was changed";
inline constexpr std::string_view kOldNotRestoredText = "原来的目录没能放回去（再运行一次会重新写入）";

// A test seam: called between the steps of a write and a swap with the
// step's name; an error it returns is that step's failure.
using stepHook = std::function<fsResult<void>(std::string_view step)>;

fsResult<bool> isManaged(const platform::fileHandle& root, std::string_view dir);

// What stands at the path of a skill, read once for every verdict on it:
// nothing, an entry this client does not manage, or a managed directory with
// its marker (none when the marker cannot be read or decoded).
struct skillDirRead {
  enum class kind { absent, unmanaged, managed };
  kind k = kind::absent;
  std::optional<marker> mark;
};
fsResult<skillDirRead> readSkillDir(const platform::fileHandle& root, std::string_view path);
// Whether the files of a managed directory still have the digest its marker
// recorded when they were written; false when they cannot be read in full.
bool filesAsWritten(const platform::fileHandle& root, std::string_view path, const marker& m);

// The sync's verdict: a managed directory that cannot be trusted is stale.
fsResult<dirState> stateOf(const platform::fileHandle& root, std::string_view path, std::string_view source);
// stateOf for each (path, source digest) pair, checked side by side on a
// few threads, each result in its pair's place. stop (tested before each
// pair) leaves the pairs not yet begun without a result.
struct stateQuery {
  std::string path;
  std::string source;
};
std::vector<std::optional<fsResult<dirState>>> statesOf(const platform::fileHandle& root,
                                                        const std::vector<stateQuery>& queries,
                                                        const std::function<bool()>& stop);
// The files below dir, the top-level marker left out; none when the tree
// cannot be read in full within the limits or holds anything irregular.
std::optional<std::vector<content::File>> dirFiles(const platform::fileHandle& root, std::string_view dir);
std::optional<std::string> dirDigest(const platform::fileHandle& root, std::string_view dir);

fsResult<void> writeSkill(const platform::fileHandle& root, std::string_view target, std::string_view name,
                          const std::vector<content::File>& files, marker m, const stepHook& hook = {});
fsResult<void> replaceDir(const platform::fileHandle& root, std::string_view target, std::string_view name,
                          std::string_view temp, const stepHook& hook = {});
fsResult<void> removeManaged(const platform::fileHandle& root, std::string_view target, std::string_view name);

// Entries sorted by name; none when dir does not exist.
fsResult<std::vector<platform::dirEntry>> listTree(const platform::fileHandle& root, std::string_view dir);
// Removes what an interrupted run left: ".tovi-tmp-" and ".tovi-old-"
// directories that carry a marker. An old copy that a swap cut short set
// aside goes back in place instead, when the skill's directory is missing
// and the copy holds exactly what its marker describes.
fsResult<void> cleanLeftovers(const platform::fileHandle& root, const std::vector<std::string>& dirs);
fsResult<void> removeLeftover(const platform::fileHandle& root, std::string_view path);
// Removes the managed skill directories that the plan no longer keeps; the
// removed names, each once, sorted.
fsResult<std::vector<std::string>> removeDropped(const platform::fileHandle& root, const std::set<std::string>& kept);

std::vector<std::string> sortedSet(const std::set<std::string>& s);

}  // namespace tovi::knowledge
