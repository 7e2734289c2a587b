// The content rules of skills and wiki pages: one file of a set, the text
// whose hash is a set's digest, the "---" block at the head of a page, the
// paths that may be created on disk and the name rules. Pure rules: nothing
// here reads a file or hashes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::content {

// One file of a skill or page set.
struct File {
  std::string Path;  // relative, slash-separated, accepted by ValidPath
  bool Exec = false;
  std::string Data;
  bool operator==(const File&) const = default;
};

// The text a set's digest is the SHA-256 of, given each file's data hash
// (64 lower-case hexadecimal digits): one line per file in byte order of
// the paths, "path NUL x|- NUL hash LF". dataHash is called once per file.
template <class Hash>
std::string digestText(const std::vector<File>& files, Hash dataHash);

struct frontmatter {
  std::map<std::string, std::string> fields;
  std::string body;
  bool found = false;  // the data starts with a complete "---" block
};
frontmatter Frontmatter(std::string_view data);
std::string fieldValue(std::string_view raw, const std::vector<std::string>& continuation);

// The longest path ValidPath accepts, and so the most segments a path of
// a set has (one byte and a slash each).
inline constexpr std::size_t kMaxPathBytes = 200;
inline constexpr std::size_t kMaxPathSegments = (kMaxPathBytes + 1) / 2;

// Whether path may be written or read as a file of a set.
bool ValidPath(std::string_view path);
bool validSegment(std::string_view segment);
bool reservedWindowsName(std::string_view stem);
// ValidPath, and no segment ".git" in any case: a file the broker supplies
// for a skill directory never lands in a git directory, where git would
// read it as configuration or hooks.
bool validSyncedPath(std::string_view path);
// The first directory of a set of paths ("." for the top) that git would
// take for a git directory: it holds a file HEAD and the directories
// objects and refs, names compared without regard to case. Written out, it
// would make any git run inside it read its config (and run the commands
// that config names).
std::optional<std::string> gitDirectoryIn(const std::vector<std::string_view>& paths);

// "^[a-z0-9][a-z0-9-]{0,63}$": skill and wiki page names.
bool validSkillName(std::string_view name);
bool validPageName(std::string_view name);
// Project, host, employee and machine names.
inline constexpr std::string_view projectNamePattern = "^[a-z0-9][a-z0-9-]{0,62}$";
bool validProjectName(std::string_view name);

// Implementation of the template above.
std::vector<const File*> sortedByPath(const std::vector<File>& files);

template <class Hash>
std::string digestText(const std::vector<File>& files, Hash dataHash) {
  std::string out;
  for (const File* f : sortedByPath(files)) {
    out += f->Path;
    out += '\0';
    out += f->Exec ? 'x' : '-';
    out += '\0';
    out += dataHash(f->Data);
    out += '\n';
  }
  return out;
}

}  // namespace tovi::content
