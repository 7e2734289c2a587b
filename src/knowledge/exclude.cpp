/*
 * Rebuilds the sync's block in info/exclude in one pass under a lock. updateExclude reads the
 * file, parseExclude cuts it into lines and finds the blocks, and the entries listed there are
 * merged with those of the run. stillNeeded then decides which entries stay, and render puts the
 * new block where the first one stood. Lines outside the blocks pass through with their own line
 * ends.
 */
#include "knowledge/exclude.h"

#include <algorithm>

#include "base/format.h"
#include "platform/atomic_file.h"
#include "platform/rooted.h"

namespace tovi::knowledge {
namespace {

using platform::fileHandle;

std::string wildcardLine(std::string_view tree) { return format("/%s/.tovi-*", tree); }
std::string entryLine(std::string_view tree, std::string_view name) { return format("/%s/%s/", tree, name); }

// An error counts as not managed, so another work tree that cannot be read does not keep an entry
// alive.
bool managedIn(const fileHandle& root, const std::string& path) {
  auto managed = isManaged(root, path);
  return managed && *managed;
}

// Whether the block keeps an entry: the run's own unless the project has a
// directory of its own there; one of an earlier block only while something
// still has that name here (not the project's own directory) or a managed
// copy of it lies in another work tree of the repository. So the block
// never lists more than the trees hold.
fsResult<bool> stillNeeded(const fileHandle& root, std::span<const fileHandle> others, const excludeEntry& e,
                           bool run) {
  const std::string path = e.tree + "/" + e.name;
  auto st = platform::statIn(root, path);
  // Only a missing name may lead to dropping an entry; another error ends the update with the file
  // as it was.
  if (!st && !platform::isNotFound(st.error())) return std::unexpected(fsError::of(st.error()));
  if (!st) return run || std::ranges::any_of(others, [&](const fileHandle& o) { return managedIn(o, path); });
  if (st->kind != platform::entryKind::directory) return true;
  auto managed = isManaged(root, path);
  if (!managed) return std::unexpected(managed.error());
  return *managed;  // the project's own directory stays visible to git
}

}  // namespace

// Takes off one line feed and then the carriage returns before it, so the block's marks are also
// recognised in a file with CRLF line ends.
std::string_view bare(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<excludeEntry> parseExcludeLine(std::string_view line) {
  for (auto tree : kSkillTargetDirs) {
    const std::string prefix = format("/%s/", tree);
    if (!line.starts_with(prefix)) continue;
    std::string_view rest = line.substr(prefix.size());
    // The wildcard line ends in "*", not "/", so it is never taken for a skill; isToviLine
    // compares it separately.
    if (rest.empty() || !rest.ends_with('/')) continue;
    rest.remove_suffix(1);
    if (!content::validSkillName(rest)) continue;
    return excludeEntry{std::string(tree), std::string(rest)};
  }
  return std::nullopt;
}

bool isToviLine(std::string_view line) {
  if (line == kExcludeBegin || line == kExcludeEnd) return true;
  for (auto tree : kSkillTargetDirs)
    if (line == wildcardLine(tree)) return true;
  return parseExcludeLine(line).has_value();
}

excludeDoc parseExclude(std::string_view text) {
  excludeDoc doc;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto lf = text.find('\n', pos);
    // A last line without a line feed is kept as it is, so the lines joined together give the text
    // back exactly.
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    doc.lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  std::optional<std::size_t> begin;
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    const auto b = bare(doc.lines[i]);
    if (b == kExcludeBegin) {
      begin = i;
    } else if (b == kExcludeEnd && begin) {
      doc.blocks.emplace_back(*begin, i);
      begin.reset();
    }
  }
  return doc;
}

std::string excludeDoc::render(std::string_view block) const {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::size_t> in;
    for (std::size_t b = 0; b < blocks.size() && !in; ++b)
      if (i >= blocks[b].first && i <= blocks[b].second) in = b;
    if (!in) {
      out += lines[i];
    } else if (*in == 0) {
      // The first block is replaced as a whole, written once at its begin line. Later blocks are
      // dissolved: their tovi lines go, and other lines found in them stay.
      if (i == blocks[0].first) out += block;
    } else if (!isToviLine(bare(lines[i]))) {
      out += lines[i];
    }
  }
  if (blocks.empty()) {
    // Without this, a last line such as "*.o" would run into the begin mark and spoil both.
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    out += block;
  }
  return out;
}

fsResult<void> updateExclude(const platform::lockWaiter& wait, const fileHandle& common, const fileHandle& root,
                             const std::map<std::string, std::set<std::string>>& entries,
                             std::span<const fileHandle> others) {
  // Taken before the file is read, since a change another run made between this read and the
  // rename would be lost.
  auto lock = platform::takeLock(wait, common, std::string(kExcludeLock));
  if (!lock) return std::unexpected(fsError{fsError::kind::other, lock.error().msg});
  if (!*lock) return std::unexpected(fsError{fsError::kind::other, "另一个工作树的同步正在改它，等了 5 秒还没结束"});

  std::string old;
  // A missing file counts as empty text, but another read error stops here, or the rename would
  // replace the user's lines with the block alone.
  if (auto read = platform::readRegularIn(common, "info/exclude", kExcludeLimit); read) {
    old = std::move(read->data);
  } else if (!platform::isNotFound(read.error())) {
    return std::unexpected(fsError::of(read.error()));
  }
  const excludeDoc doc = parseExclude(old);

  // The run's entries (true) and those of earlier blocks (false).
  std::map<excludeEntry, bool> all;
  for (const auto& [begin, end] : doc.blocks)
    for (std::size_t i = begin; i <= end; ++i)
      if (auto e = parseExcludeLine(bare(doc.lines[i]))) all.emplace(*e, false);
  // Assignment rather than emplace: a name also listed in an earlier block becomes the run's own,
  // which stillNeeded keeps even when its directory is absent.
  for (const auto& [tree, names] : entries)
    for (const auto& n : names) all[{tree, n}] = true;

  // The set fixes the order, so the same entries give the same text and the comparison with old
  // can skip the write.
  std::set<std::string> lines;
  for (auto tree : kSkillTargetDirs) lines.insert(wildcardLine(tree));
  for (const auto& [e, run] : all) {
    auto need = stillNeeded(root, others, e, run);
    if (!need) return std::unexpected(need.error());
    if (*need) lines.insert(entryLine(e.tree, e.name));
  }
  std::string block = std::string(kExcludeBegin) + "\n";
  for (const auto& l : sortedSet(lines)) block += l + "\n";
  block += std::string(kExcludeEnd) + "\n";

  const std::string text = doc.render(block);
  if (text == old) return {};
  if (auto made = platform::mkdirAllIn(common, "info", 0755); !made) return std::unexpected(fsError::of(made.error()));
  auto sfx = platform::randomSuffix();
  if (!sfx) return std::unexpected(fsError::of(sfx.error()));
  const std::string temp = "info/exclude.tovi-tmp-" + *sfx;
  if (auto w = platform::writeNew(common, temp, text, 0644); !w) {
    // If the name already existed, the file is not this call's to remove; after other errors a
    // partly written one may be left.
    if (!platform::isExists(w.error())) (void)platform::unlinkIn(common, temp);
    return std::unexpected(fsError::of(w.error()));
  }
  // The false lets the rename replace an existing exclude file.
  if (auto r = platform::renameIn(common, temp, "info/exclude", false); !r) {
    (void)platform::unlinkIn(common, temp);
    return std::unexpected(fsError::of(r.error()));
  }
  return {};
}

}  // namespace tovi::knowledge
