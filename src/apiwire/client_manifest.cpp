#include "apiwire/client_manifest.h"

namespace tovi::apiwire {

decoded readValue(const json& v, ClientFile& f) {
  return readObject(v, "ClientFile", {{"name", f.name}, {"sha256", f.sha256}});
}

decoded readValue(const json& v, std::map<std::string, ClientFile>& files) {
  if (v.is_null()) return {};
  if (!v.is_object()) return std::unexpected(typeMismatch(v, "map[string]ClientFile"));
  for (auto it = v.begin(); it != v.end(); ++it) {
    ClientFile f;
    if (auto ok = readValue(*it, f); !ok) return ok;
    files[it.key()] = std::move(f);
  }
  return {};
}

decoded readValue(const json& v, ClientManifest& m) {
  return readObject(v, "ClientManifest",
                    {{"version", m.version}, {"min_supported", m.minSupported}, {"files", m.files}});
}

json manifestJSON(const ClientManifest& m) {
  json out = json::object();
  out["version"] = m.version;
  if (!m.minSupported.empty()) out["min_supported"] = m.minSupported;
  json files = json::object();
  for (const auto& [platform, f] : m.files) files[platform] = json{{"name", f.name}, {"sha256", f.sha256}};
  out["files"] = std::move(files);
  return out;
}

}  // namespace tovi::apiwire
