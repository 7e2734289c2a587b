// What the targets assert beyond "no crash", in words of its own rather
// than the readers': a property that fails aborts, and libFuzzer keeps the
// input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::fuzz {

[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline void require(bool holds, const char* what) {
  if (!holds) broken(what);
}

// The segments of a slash-separated path, empty ones included.
template <class F>
void eachSegment(std::string_view path, F f) {
  for (std::size_t start = 0;;) {
    const auto slash = path.find('/', start);
    f(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return;
    start = slash + 1;
  }
}

// A relative path that names something below the directory it is joined
// to, and that a digest line ("path NUL x|- NUL hash LF") carries whole.
inline bool staysInside(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find_first_of(std::string_view("\0\n", 2)) != std::string_view::npos)
    return false;
  bool inside = true;
  eachSegment(path, [&](std::string_view s) { inside = inside && !s.empty() && s != "." && s != ".."; });
  return inside;
}

inline bool sameASCIIFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether git would take some directory of the path as its own.
inline bool hasGitSegment(std::string_view path) {
  bool found = false;
  eachSegment(path, [&](std::string_view s) { found = found || sameASCIIFold(s, ".git"); });
  return found;
}

// Whether some directory of the paths holds HEAD beside objects/ and refs/
// (names in any ASCII case), the shape git takes for a git directory.
inline bool holdsGitDirectory(const std::vector<std::string_view>& paths) {
  std::map<std::string, std::set<std::string>> below;  // directory to its folded entries
  for (auto p : paths) {
    std::string dir = ".";
    eachSegment(p, [&](std::string_view s) {
      std::string name(s);
      for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      below[dir].insert(name);
      dir += "/" + name;
    });
  }
  for (const auto& [dir, names] : below)
    if (names.contains("head") && names.contains("objects") && names.contains("refs")) return true;
  return false;
}

// The input's lines, each without its line feed.
template <class F>
void eachLine(std::string_view text, F f) {
  while (!text.empty()) {
    const auto lf = text.find('\n');
    f(text.substr(0, lf));
    if (lf == std::string_view::npos) return;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace tovi::fuzz
