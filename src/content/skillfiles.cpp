/*
 * Applies the rules for names and relative paths, reads the field block at the top of a text and
 * looks for a git directory in a list of paths. The block is cut out line by line, each key is
 * gathered with the lines that continue it, and those are then turned into a single string. Path
 * checks work segment by segment, and the stricter check for synced paths runs the general one
 * first.
 */
#include "content/skillfiles.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "content/casefold.h"

namespace tovi::content {
namespace {

constexpr std::string_view kMarkerNames[] = {".tovi-managed", ".tovi-managed-new"};
constexpr std::string_view kForbiddenChars = "\\:<>\"|?*";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The lines of text, each without its line feed and one trailing carriage
// return; lastHasLF tells whether the final line ended with a line feed.
struct lineCursor {
  std::string_view data;
  std::size_t pos = 0;
  // Text that ends in a line feed yields no extra empty line: "a\n" is one line.
  bool done() const { return pos >= data.size(); }
  // The next line and whether a line feed ended it.
  std::pair<std::string_view, bool> next() {
    const auto lf = data.find('\n', pos);
    std::string_view line = data.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? data.size() : lf + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    return {line, lf != std::string_view::npos};
  }
};

// maxRest counts the characters after the first, so 63 allows names of 64. "a-" passes, while "-a"
// fails because the first character must be a lower-case letter or digit.
bool nameRule(std::string_view s, std::size_t maxRest) {
  if (s.empty() || s.size() > maxRest + 1) return false;
  auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lowerOrDigit(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) { return lowerOrDigit(c) || c == '-'; });
}

std::string joinLines(const std::vector<std::string>& lines, std::string_view sep, bool skipEmptyAndComments) {
  std::string out;
  // A flag is used instead of testing out for emptiness, so an empty first line still gets its
  // separator: "" and "a" joined by a line feed give "\na".
  bool first = true;
  for (const auto& l : lines) {
    if (skipEmptyAndComments && (l.empty() || l.front() == '#')) continue;
    if (!first) out += sep;
    out += l;
    first = false;
  }
  return out;
}

// Single quotes know only the doubled quote as an escape. Double quotes know only an escaped
// backslash or quote, so a backslash before "n" stays as two characters.
std::string unquote(std::string_view inner, char quote) {
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (quote == '\'' && inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') {
      out += '\'';
      ++i;
    } else if (quote == '"' && inner[i] == '\\' && i + 1 < inner.size() &&
               (inner[i + 1] == '\\' || inner[i + 1] == '"')) {
      out += inner[i + 1];
      ++i;
    } else {
      out += inner[i];
    }
  }
  return out;
}

// A key starts in the first column, and the empty or indented lines after it are its continuation.
// Comments and lines without a colon are skipped. Only the first colon splits, so "a: b: c" has
// the value "b: c".
void readFields(const std::vector<std::string_view>& lines, std::map<std::string, std::string>& fields) {
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i++];
    // The emptiness test must come first, since front() needs a character to read.
    if (trimSpace(line).empty() || isBlank(line.front()) || line.front() == '#') continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key(trimSpace(line.substr(0, colon)));
    const std::string_view raw = trimSpace(line.substr(colon + 1));
    std::vector<std::string> continuation;
    while (i < lines.size() && (lines[i].empty() || isBlank(lines[i].front())))
      continuation.emplace_back(trimSpace(lines[i++]));
    while (!continuation.empty() && continuation.back().empty()) continuation.pop_back();
    // A repeated key replaces the earlier value.
    fields[key] = fieldValue(raw, continuation);
  }
}

}  // namespace

// The result points into files, which must outlive it unchanged. Files with equal paths keep their
// given order.
std::vector<const File*> sortedByPath(const std::vector<File>& files) {
  std::vector<const File*> out;
  out.reserve(files.size());
  for (const auto& f : files) out.push_back(&f);
  std::stable_sort(out.begin(), out.end(), [](const File* a, const File* b) { return a->Path < b->Path; });
  return out;
}

// The first character of raw picks the style. ">" joins the continuation with spaces and drops
// empty and "#" lines, while "|" keeps every line; anything else on the marker's line is ignored.
// An empty raw gives an empty value even when indented lines follow it.
std::string fieldValue(std::string_view raw, const std::vector<std::string>& continuation) {
  if (raw.empty()) return {};
  if (raw.front() == '>') return joinLines(continuation, " ", true);
  if (raw.front() == '|') return joinLines(continuation, "\n", false);
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
    return unquote(raw.substr(1, raw.size() - 2), raw.front());
  // A plain value goes on over its indented lines: "a" followed by "b" and "# c" gives "a b".
  std::vector<std::string> parts{std::string(raw)};
  for (const auto& l : continuation)
    if (!l.empty() && l.front() != '#') parts.push_back(l);
  return joinLines(parts, " ", false);
}

// "---\na: 1\n---\nx" gives the field a = "1" and the body "x". The opening line needs its line
// feed, but the closing one may end the text. Without a closing line nothing is found and no
// fields are returned.
frontmatter Frontmatter(std::string_view data) {
  lineCursor lines{data};
  const auto [first, firstLF] = lines.next();
  if (first != "---" || !firstLF) return {};
  std::vector<std::string_view> block;
  while (!lines.done()) {
    const auto [line, lf] = lines.next();
    if (line == "---") {
      frontmatter out;
      out.found = true;
      // The cursor already stands behind the closing line, so the body is the remaining bytes
      // unchanged.
      out.body = std::string(data.substr(lines.pos));
      readFields(block, out.fields);
      return out;
    }
    if (!lf) break;
    block.push_back(line);
  }
  return {};
}

// Expects the part of a name before its first dot, so "nul.txt" is caught through "nul". "com1" to
// "com9" are reserved, while "com0" and "com10" are not.
bool reservedWindowsName(std::string_view stem) {
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  const std::string up = asciiUpper(stem);
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '1' && up[3] <= '9';
}

bool validSegment(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (auto m : kMarkerNames)
    if (equalFold(s, m)) return false;
  // The bytes are read as unsigned because a signed char would make those of non-ASCII letters
  // negative, and thus refused as below 0x20.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F || kForbiddenChars.find(static_cast<char>(c)) != std::string_view::npos) return false;
  // Windows drops trailing spaces and dots, so such a name would end up as a different one on
  // disk.
  if (s.back() == ' ' || s.back() == '.') return false;
  return !reservedWindowsName(s.substr(0, s.find('.')));
}

// Empty segments are refused, which rules out leading, trailing and doubled slashes. The length
// limit counts bytes, not letters.
bool ValidPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes || !validUTF8(path)) return false;
  for (std::size_t start = 0;;) {
    const auto slash = path.find('/', start);
    if (!validSegment(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool validSyncedPath(std::string_view path) {
  if (!ValidPath(path)) return false;
  for (std::size_t start = 0;;) {
    const auto slash = path.find('/', start);
    const auto seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Matches the whole segment at any depth and in any letter case; ".gitignore" passes.
    if (equalFold(seg, ".git")) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Looks for a directory with a HEAD file and objects and refs directories, which may come from
// different paths. "x/HEAD", "x/objects/a" and "X/refs/b" bring the bits for "x" to 1, 3 and then
// 7, and "x" is returned.
std::optional<std::string> gitDirectoryIn(const std::vector<std::string_view>& paths) {
  enum : unsigned { head = 1, objects = 2, refs = 4, all = 7 };
  struct seen {
    std::string dir;  // as first met
    unsigned parts = 0;
  };
  std::map<std::string, seen> dirs;  // by the lowered directory path
  for (std::string_view p : paths) {
    for (std::size_t start = 0;;) {
      const auto slash = p.find('/', start);
      const std::string_view name =
          p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      // The slash before the name is left out of the directory; a name at the top belongs to ".".
      const std::string dir = start == 0 ? std::string(".") : std::string(p.substr(0, start - 1));
      unsigned part = 0;
      if (slash == std::string_view::npos && equalFold(name, "HEAD")) part = head;
      if (slash != std::string_view::npos && equalFold(name, "objects")) part = objects;
      if (slash != std::string_view::npos && equalFold(name, "refs")) part = refs;
      if (part != 0) {
        // An existing entry is left as it is, so the directory keeps its first spelling while the
        // bits add up.
        auto& d = dirs.try_emplace(lowerText(dir), seen{dir, 0}).first->second;
        d.parts |= part;
        if (d.parts == all) return d.dir;
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
  return std::nullopt;
}

bool validSkillName(std::string_view name) { return nameRule(name, 63); }
bool validPageName(std::string_view name) { return nameRule(name, 63); }
bool validProjectName(std::string_view name) { return nameRule(name, 62); }

}  // namespace tovi::content
