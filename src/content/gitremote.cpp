/*
 * Reduces the different spellings of a remote address to one comparable key and collects such keys
 * from configuration text. An address is split by one of three forms, then lowered, trimmed and
 * checked in that order. For a configuration, each section header decides which remote the
 * following lines belong to, and the collected addresses are normalised only after the whole text
 * has been read.
 */
#include "content/gitremote.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "content/casefold.h"

namespace tovi::content {
namespace {

using namespace std::string_view_literals;

constexpr std::array kRemoteSchemes = {"git"sv, "ssh"sv, "http"sv, "https"sv};

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The part of a host field after its last "@" (user and password dropped).
std::string_view afterUser(std::string_view host) {
  const auto at = host.rfind('@');
  return at == std::string_view::npos ? host : host.substr(at + 1);
}

// Both fields are views into the address being split, so they hold only as long as that text does.
struct hostPath {
  std::string_view host;
  std::string_view path;
};

// The address must contain "://", since sep is used unchecked. With the scheme gone,
// "git@host:22/a/b.git" gives host "host" and path "a/b.git".
std::optional<hostPath> splitURLForm(std::string_view addr) {
  const auto sep = addr.find("://");
  const std::string scheme = lowerText(addr.substr(0, sep));
  if (std::ranges::find(kRemoteSchemes, scheme) == kRemoteSchemes.end()) return std::nullopt;
  const std::string_view rest = addr.substr(sep + 3);
  const auto slash = rest.find('/');
  std::string_view host = afterUser(rest.substr(0, slash));
  // The port is cut after the user part is dropped; the other way round, the colon in
  // "user:password@host" would be taken for the port's.
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  // Without a slash the path is empty, which usablePath refuses later.
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  return hostPath{host, path};
}

// Splits "git@host:a/b" at its first colon. A slash or backslash before that colon means it is
// part of a file path, as in "./a:b", and the address is refused.
std::optional<hostPath> splitSCPForm(std::string_view addr) {
  const auto colon = addr.find(':');
  const std::string_view host = addr.substr(0, colon);
  if (contains(host, "/") || contains(host, "\\")) return std::nullopt;
  return hostPath{afterUser(host), addr.substr(colon + 1)};
}

// Takes "host/a/b". A backslash anywhere, or a leading "/" or ".", marks a local path.
std::optional<hostPath> splitBareForm(std::string_view addr) {
  if (contains(addr, "\\") || addr.starts_with('/') || addr.starts_with('.')) return std::nullopt;
  const auto slash = addr.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return hostPath{afterUser(addr.substr(0, slash)), addr.substr(slash + 1)};
}

// Slashes at both ends and a ".git" ending, removed until none is left.
std::string trimPath(std::string path) {
  // One pass is not enough, because each removal can expose the other ending: "a/b/.git" becomes
  // "a/b/", then "a/b", and a third pass changes nothing and ends the loop.
  for (;;) {
    const std::string before = path;
    const auto first = path.find_first_not_of('/');
    path = first == std::string::npos ? std::string() : path.substr(first, path.find_last_not_of('/') - first + 1);
    if (path.size() >= 4 && path.ends_with(".git")) path.resize(path.size() - 4);
    if (path == before) return path;
  }
}

// The minimum of two characters keeps out drive letters: "c:/x" splits into host "c" and path "/x"
// and is refused here.
bool usableHost(std::string_view h) {
  return h.size() >= 2 && !h.starts_with('.') && !contains(h, "\\") && !contains(h, " ") && !contains(h, ":");
}

bool usablePath(std::string_view p) { return !p.empty() && !contains(p, ":") && !contains(p, "\\"); }

bool blank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size() && blank(s[i])) ++i;
  return i;
}

char unescaped(char c) {
  switch (c) {
    case 'b':
      return '\b';
    case 'n':
      return '\n';
    case 't':
      return '\t';
    default:
      return c;
  }
}

// The value of a key-value line, from the text after its "=".
std::string parseValue(std::string_view s) {
  // Unquoted blanks are held back until another character follows, so inner ones stay while
  // leading and trailing ones go: " a  b  # x" gives "a  b". Quoted or escaped blanks go through
  // put and are kept.
  std::string value, pendingBlanks;
  bool quoted = false, started = false;
  auto put = [&](char c) {
    if (started) value += pendingBlanks;
    pendingBlanks.clear();
    value += c;
    started = true;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 == s.size()) {
        put('\\');
      } else {
        put(unescaped(s[++i]));
      }
    } else if (c == '"') {
      // Quotes may open and close in the middle of a value and are not part of it. Inside them "#"
      // and ";" are plain text, so a"#"b gives a#b.
      quoted = !quoted;
    } else if (quoted) {
      put(c);
    } else if (c == '#' || c == ';') {
      break;
    } else if (blank(c)) {
      if (started) pendingBlanks += c;
    } else {
      put(c);
    }
  }
  return value;
}

struct remoteEntry {
  std::string name;
  std::vector<std::string> urls;
};

// Remote names in the order of the key list: "origin" first.
std::vector<const remoteEntry*> keyOrder(const std::vector<remoteEntry>& remotes) {
  // The pointers refer to elements of remotes, so the vector must not change while the order is in
  // use.
  std::vector<const remoteEntry*> order;
  for (const auto& r : remotes)
    if (r.name == "origin") order.push_back(&r);
  for (const auto& r : remotes)
    if (r.name != "origin") order.push_back(&r);
  return order;
}

// Sections that repeat a name share one entry. Adding an entry can move the others in memory, so a
// reference from an earlier call must not be used after a later one.
remoteEntry& remoteNamed(std::vector<remoteEntry>& remotes, const std::string& name) {
  auto it = std::ranges::find(remotes, name, &remoteEntry::name);
  if (it != remotes.end()) return *it;
  return remotes.emplace_back(remoteEntry{name, {}});
}

}  // namespace

std::optional<std::string> NormalizeRemote(std::string_view address) {
  const std::string_view addr = trimSpace(address);
  if (addr.empty()) return std::nullopt;
  std::optional<hostPath> parts;
  // "://" is tested first because such an address also contains ":".
  if (contains(addr, "://"))
    parts = splitURLForm(addr);
  else if (contains(addr, ":"))
    parts = splitSCPForm(addr);
  else
    parts = splitBareForm(addr);
  if (!parts) return std::nullopt;
  const std::string host = lowerText(parts->host);
  // Lowering comes before trimming so that a ".GIT" ending is removed as well.
  const std::string path = trimPath(lowerText(parts->path));
  // Checked after trimming, when a path such as "/" or ".git" has become empty and is refused.
  if (!usableHost(host) || !usablePath(path)) return std::nullopt;
  return host + "/" + path;
}

// For remote "a b"] url = x the name is "a b" and the rest is " url = x". Each early return leaves
// valid and remote false.
sectionHeader parseSection(std::string_view s) {
  sectionHeader h;
  std::size_t i = s.find_first_of(" \t\"]");
  const std::string_view word = s.substr(0, i);
  if (i == std::string_view::npos) return h;
  i = skipBlanks(s, i);
  std::string sub;
  if (i < s.size() && s[i] == '"') {
    bool closed = false;
    for (++i; i < s.size(); ++i) {
      // A backslash makes the next character literal, so an escaped quote does not end the name.
      if (s[i] == '\\' && i + 1 < s.size()) {
        sub += s[++i];
      } else if (s[i] == '"') {
        closed = true;
        ++i;
        break;
      } else {
        sub += s[i];
      }
    }
    if (!closed) return h;
    i = skipBlanks(s, i);
  }
  if (i >= s.size() || s[i] != ']') return h;
  h.valid = true;
  h.remote = equalFoldASCII(word, "remote") && !sub.empty();
  if (h.remote) h.name = std::move(sub);
  h.rest = std::string(s.substr(i + 1));
  return h;
}

std::optional<keyValue> parseKeyValue(std::string_view line) {
  const std::size_t end = line.find_first_of(" \t=");
  const std::string_view key = line.substr(0, end);
  if (key.empty() || end == std::string_view::npos) return std::nullopt;
  const std::size_t eq = skipBlanks(line, end);
  if (eq >= line.size() || line[eq] != '=') return std::nullopt;
  return keyValue{std::string(key), parseValue(line.substr(eq + 1))};
}

std::vector<std::string> remotesFromConfig(std::string_view config) {
  std::vector<remoteEntry> remotes;
  // Points into remotes, or is null while the lines belong to no remote; those lines are skipped.
  remoteEntry* current = nullptr;
  std::size_t pos = 0;
  while (pos <= config.size()) {
    const std::size_t nl = config.find('\n', pos);
    std::string_view line =
        trimSpace(config.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    // One past the size ends the loop after a last line that has no line feed.
    pos = nl == std::string_view::npos ? config.size() + 1 : nl + 1;
    std::string rest;
    if (line.starts_with('[')) {
      sectionHeader h = parseSection(line.substr(1));
      current = h.remote ? &remoteNamed(remotes, h.name) : nullptr;
      if (!current) continue;
      rest = std::string(trimSpace(h.rest));
      // line becomes a view of rest, which is declared outside this block so that it is still
      // alive when the key on the header line is parsed below.
      line = rest;
    }
    if (!current || line.empty()) continue;
    if (auto kv = parseKeyValue(line); kv && equalFoldASCII(kv->key, "url")) current->urls.push_back(kv->value);
  }
  std::vector<std::string> keys;
  for (const remoteEntry* r : keyOrder(remotes)) {
    for (const auto& url : r->urls) {
      auto key = NormalizeRemote(url);
      // The first occurrence of a key keeps its place, so one shared with "origin" stays in front.
      if (key && std::ranges::find(keys, *key) == keys.end()) keys.push_back(std::move(*key));
    }
  }
  return keys;
}

}  // namespace tovi::content
