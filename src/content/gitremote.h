// Git remote addresses as the broker compares them, and the remotes of a
// git configuration file. Pure text rules: nothing here reads a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::content {

// The comparable key "host/path" of a remote address, or nothing when the
// address is not usable (unknown scheme, local path, no host or path).
std::optional<std::string> NormalizeRemote(std::string_view address);

// A section header, from the text after its "[".
struct sectionHeader {
  bool valid = false;   // a well-formed header
  bool remote = false;  // [remote "name"] with a non-empty name
  std::string name;     // the subsection, letter case kept
  std::string rest;     // the text after the closing "]"
};
sectionHeader parseSection(std::string_view afterBracket);

struct keyValue {
  std::string key;
  std::string value;
};
// A "key = value" line (already trimmed), with git's quoting and escapes.
std::optional<keyValue> parseKeyValue(std::string_view line);

// The normalised remote keys of a configuration text: "origin" first, then
// the other remotes in the order they first appear; unusable addresses and
// repeated keys dropped.
std::vector<std::string> remotesFromConfig(std::string_view config);

}  // namespace tovi::content
