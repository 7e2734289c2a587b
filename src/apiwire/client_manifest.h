// The client manifest: the current release, the lowest version the broker
// still serves, and one file per platform with its SHA-256.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "apiwire/decode.h"

namespace tovi::apiwire {

struct ClientFile {
  std::string name;
  std::string sha256;
  bool operator==(const ClientFile&) const = default;
};

struct ClientManifest {
  std::string version;
  std::string minSupported;
  std::map<std::string, ClientFile> files;  // by platform string
  bool operator==(const ClientManifest&) const = default;
};

decoded readValue(const jsonValue& v, ClientFile& f);
decoded readValue(const jsonValue& v, std::map<std::string, ClientFile>& files);
decoded readValue(const jsonValue& v, ClientManifest& m);

// The manifest as the cache keeps it: "min_supported" left out when empty.
json manifestJSON(const ClientManifest& m);

}  // namespace tovi::apiwire
