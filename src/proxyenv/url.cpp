/*
 * Splits an absolute URL into scheme, user information and host, and refuses text that breaks the
 * checks on them. parseURL works from left to right: scheme, then the authority up to the first
 * slash, then the part before its last "@". The host keeps its port as written; hostname and port
 * take it apart on demand and rely on validHost having checked its shape.
 */
#include "proxyenv/url.h"

#include <algorithm>

#include "base/text.h"

namespace tovi::proxyenv {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// The scheme before the first ":", or nothing when the text has none.
std::optional<std::pair<std::string, std::string_view>> splitScheme(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::nullopt;
      continue;
    }
    if (c == ':' && i > 0) {
      return std::pair{asciiLower(s.substr(0, i)), s.substr(i + 1)};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Allowed characters, and every "%" followed by two hex digits.
bool validUserinfo(std::string_view s) {
  static constexpr std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Only the "%" is checked here; its two digits then pass the loop as ordinary characters. The
    // bound refuses a cut-off escape such as "%4".
    if (c == '%' && (i + 2 >= s.size() || hexDigitValue(s[i + 1]) < 0 || hexDigitValue(s[i + 2]) < 0)) return false;
    if (!isAlpha(c) && !isDigit(c) && kAllowed.find(c) == std::string_view::npos &&
        static_cast<unsigned char>(c) < 0x80)
      return false;
  }
  return true;
}

// "" or ":" followed by digits only.
bool validOptionalPort(std::string_view p) {
  if (p.empty()) return true;
  if (p.front() != ':') return false;
  return std::all_of(p.begin() + 1, p.end(), isDigit);
}

// A host character that needs no escaping.
bool hostChar(char c) {
  static constexpr std::string_view kAllowed = "!$&'()*+,;=:[]<>\"-_.~";
  return isAlpha(c) || isDigit(c) || kAllowed.find(c) != std::string_view::npos ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Escapes in a host may only encode non-ASCII bytes, or "%25" (a zone's "%").
bool validHostText(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || hexDigitValue(s[i + 1]) < 0 || hexDigitValue(s[i + 2]) < 0) return false;
      // A first digit below 8 means an ASCII byte: "%41" is refused, while "%C3" passes.
      if (hexDigitValue(s[i + 1]) < 8 && s.substr(i, 3) != "%25") return false;
      i += 2;
      continue;
    }
    if (!hostChar(s[i])) return false;
  }
  return true;
}

bool validHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    // For "[::1]:8080" the bracket closes at index 4, leaving ":8080" as the port part and "::1"
    // as the host text.
    const auto close = host.rfind(']');
    if (close == std::string_view::npos) return false;
    if (!validOptionalPort(host.substr(close + 1))) return false;
    return validHostText(host.substr(1, close - 1));
  }
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return false;
  }
  return validHostText(host);
}

}  // namespace

std::string url::hostname() const {
  std::string_view h = host;
  if (!h.empty() && h.front() == '[') {
    const auto close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  if (const auto colon = h.rfind(':'); colon != std::string_view::npos) h = h.substr(0, colon);
  return std::string(h);
}

std::string url::port() const {
  std::string_view h = host;
  const auto colon = h.rfind(':');
  if (colon == std::string_view::npos) return {};
  // In "[::1]" the last colon lies inside the brackets and starts no port.
  if (!h.empty() && h.front() == '[' && h.find(']') > colon) return {};
  auto p = h.substr(colon + 1);
  if (!std::all_of(p.begin(), p.end(), isDigit)) return {};
  return std::string(p);
}

std::optional<url> parseURL(std::string_view text) {
  if (hasControl(text)) return std::nullopt;
  auto scheme = splitScheme(text);
  if (!scheme) return std::nullopt;
  url u;
  u.scheme = scheme->first;
  std::string_view rest = scheme->second;
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));
  // "localhost:3128" ends up here with scheme "localhost", so a caller that needs a host must test
  // for an empty one.
  if (!rest.starts_with("//")) return u;  // an opaque URL: no host
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view host = authority;
  // The last "@" separates, as user information may itself contain one: "a@b@h" gives "a@b" and
  // host "h".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const auto info = authority.substr(0, at);
    if (!validUserinfo(info)) return std::nullopt;
    u.userinfo = std::string(info);
    u.hasUserinfo = true;
    host = authority.substr(at + 1);
  }
  if (!validHost(host)) return std::nullopt;
  u.host = std::string(host);
  return u;
}

}  // namespace tovi::proxyenv
