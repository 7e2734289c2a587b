#include "support/release.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace tovi::testing {

// value() throws if the digest cannot be computed.
std::string sha256Hex(std::string_view data) { return platform::sha256Hex(data).value(); }

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

updateBench::updateBench() {
  // Lock files are judged by their real modification time.
  h.clock = std::chrono::system_clock::now();
  b.pointAt(h);
  // The harness turns updates off by default; here they are what is tested.
  h.env.erase("TOVI_NO_UPDATE");
  h.env["TOVI_SIGN_PUBKEYS"] = key.listEntry();
  // cacheText reads below this directory, so the two paths must change together.
  h.env["XDG_CACHE_HOME"] = h.home().file("cache");
  exe = bin.write("tovi", "old build");
  ::chmod(exe.c_str(), 0755);
  b.on("GET", "/v1/whoami", reply::json(R"({"identity":"ann"})"));
}

std::string updateBench::manifestOf(const release& r) const {
  // The default release gives
  // {"version":"2.14.0","files":{"linux-amd64":{"name":"tovi-linux-amd64","sha256":"..."}}}. A
  // digest set in the release is used as given, which lets a test announce one that does not fit
  // the bytes.
  std::string out = format(R"({"version":%q)", r.version);
  if (!r.minSupported.empty()) out += format(R"(,"min_supported":%q)", r.minSupported);
  return out + format(R"(,"files":{%q:{"name":%q,"sha256":%q}}})", r.platform, "tovi-" + r.platform,
                      r.sha256.empty() ? sha256Hex(r.bytes) : r.sha256);
}

void updateBench::serve(const std::string& manifest, const std::string& signatureBody) {
  b.on("GET", "/v1/client/manifest", reply::json(manifest));
  b.on("GET", "/v1/client/manifest.sig", reply::json(signatureBody));
}

void updateBench::publish(const release& r) {
  const std::string m = manifestOf(r);
  // The signature covers the exact bytes served, so both come from the same string.
  serve(m, key.signatureBody(m));
  b.on("GET", "/v1/client/files/tovi-" + r.platform,
       reply::json(r.bytes).withHeader("Content-Type", "application/octet-stream"));
}

runResult updateBench::run(const std::vector<std::string>& args, const std::function<void(cli::app&)>& adjust) {
  stringReader in(h.stdinData);
  stringWriter out, err;
  cli::app a = h.makeApp(in, out, err);
  a.executable = [this]() -> result<std::string> { return exe; };
  // The run's own image is the file at exe when it starts.
  a.runningImage = [id = platform::fileIDOf(exe)]() -> std::optional<platform::fileID> {
    if (!id) return std::nullopt;
    return *id;
  };
  // Runs after the fakes are in place, so it can override any of them.
  if (adjust) adjust(a);
  runResult r;
  r.code = cli::runMain(a, args);
  r.out = out.str();
  r.err = err.str();
  return r;
}

std::string updateBench::exeContent() const { return slurp(exe); }

std::vector<std::string> updateBench::leftovers() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(bin.path())) {
    const std::string n = e.path().filename().string();
    if (n != "tovi" && n != "tovi.old") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t updateBench::requestsTo(std::string_view path) const {
  std::size_t n = 0;
  for (const auto& r : b.requests()) n += r.path() == path;
  return n;
}

std::string updateBench::cacheText() const { return slurp(h.home().file("cache/tovi/update.json")); }

}  // namespace tovi::testing
