/*
 * Reads the client manifest from JSON and writes it back under the same keys. The manifest's
 * reader reaches the map overload for files, which reads each entry as a ClientFile.
 */
#include "apiwire/client_manifest.h"

namespace tovi::apiwire {

decoded readValue(const jsonValue& v, ClientFile& f) {
  return readObject(v, "ClientFile", {{"name", f.name}, {"sha256", f.sha256}});
}

decoded readValue(const jsonValue& v, std::map<std::string, ClientFile>& files) {
  // Null counts as no files and leaves the map as it was.
  if (v.isNull()) return {};
  if (!v.isObject()) return std::unexpected(typeMismatch(v, "map[string]ClientFile"));
  for (const auto member : v) {
    ClientFile f;
    // The first bad entry ends the read; entries stored before it stay in the map.
    if (auto ok = readValue(member, f); !ok) return ok;
    files[member.key()] = std::move(f);
  }
  return {};
}

decoded readValue(const jsonValue& v, ClientManifest& m) {
  return readObject(v, "ClientManifest",
                    {{"version", m.version}, {"min_supported", m.minSupported}, {"files", m.files}});
}

json manifestJSON(const ClientManifest& m) {
  json out = json::object();
  out["version"] = m.version;
  if (!m.minSupported.empty()) out["min_supported"] = m.minSupported;
  json files = json::object();
  for (const auto& [platform, f] : m.files) files[platform] = json{{"name", f.name}, {"sha256", f.sha256}};
  // Written even when empty, as {}.
  out["files"] = std::move(files);
  return out;
}

}  // namespace tovi::apiwire
