/*
 * Percent-encodes text byte by byte for the path and the query of a URL, so a UTF-8 character
 * beyond ASCII becomes several escapes, and joins query values onto a path.
 */
#include "base/urlpath.h"

namespace tovi {
namespace {

bool keptInSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string pathEscape(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Only the whole segment counts: "..a" goes on to the loop, where dots are kept.
  if (segment == ".") return "%2E";
  if (segment == "..") return "%2E%2E";
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    if (keptInSegment(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // A literal + is escaped as %2B, which keeps it apart from a blank.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string withQuery(std::string path, const std::map<std::string_view, std::string_view>& keys) {
  char sep = '?';
  for (const auto& [key, value] : keys) {
    // sep changes only when a key is written, so a = "1", b empty and c = "x y" give ?a=1&c=x+y.
    // Keys are appended unescaped.
    if (value.empty()) continue;
    path += sep;
    path.append(key).append("=").append(queryEscape(value));
    sep = '&';
  }
  return path;
}

}  // namespace tovi
