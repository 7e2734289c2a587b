// The signed client manifest: fetching it with its signature, the trusted
// keys, and the update cache that spares the broker a request per command.
#include <filesystem>

#include "base/base64.h"
#include "base/duration.h"
#include "base/format.h"
#include "base/text.h"
#include "cli/update/update.h"
#include "platform/files.h"
#include "platform/private_files.h"
#include "platform/rooted.h"
#include "release_keys.h"

namespace tovi::cli {
namespace {

using namespace std::chrono_literals;

// Prefix of the messages that untrusted() builds; checkUpdate prints failures of that kind even
// without TOVI_DEBUG.
constexpr std::string_view kUntrusted = "版本清单签名校验失败";
// Applies to one request. latest() makes two in a row, manifest and then signature, so a slow
// broker can hold a command for about twice this.
constexpr millis kManifestTimeout{3000};
// The cache file holds the manifest twice, re-encoded and as raw bytes, plus a signature, so it
// may be larger than one reply. With the 8 MiB reply cap this is 32 MiB.
constexpr std::size_t kCacheReadCap = 4 * kReplyCap;
// Written for a "checked" time that is not set. readTime turns it back into nullopt, so it never
// counts as a real moment.
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";
constexpr std::string_view kVerifiedName = "update.verified";

failure untrusted(std::string_view why) { return plainError(format("%s：%v", kUntrusted, why)); }

// An unset or empty variable gives an empty path, which cachePath passes over. With
// XDG_CACHE_HOME=/x and the part "tovi" the result is /x/tovi/update.json.
std::string cacheFileUnder(const app& a, std::string_view var, std::initializer_list<std::string_view> parts) {
  std::string dir = a.getenv(var);
  if (dir.empty()) return {};
  for (auto p : parts) dir += "/" + std::string(p);
  return dir + "/update.json";
}

apiwire::timestamp utcNow(const app& a) { return {std::chrono::time_point_cast<std::chrono::nanoseconds>(a.now()), 0}; }

// The time since t, when t is set and not in the future.
std::optional<std::chrono::nanoseconds> since(const app& a, const std::optional<apiwire::timestamp>& t) {
  if (!t) return std::nullopt;
  const auto d = std::chrono::time_point_cast<std::chrono::nanoseconds>(a.now()) - t->utc;
  // A time in the future means the clock was set back. Treating it as unknown makes the cache
  // stale; a negative age would keep it fresh until the clock caught up.
  if (d < 0ns) return std::nullopt;
  return d;
}

// Invalid UTF-8 is replaced, because the default handler of dump() throws on it and failure
// reasons can hold arbitrary text.
std::string jsonText(std::string_view s) {
  return apiwire::json(std::string(s)).dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
}

std::string timeText(const std::optional<apiwire::timestamp>& t) {
  return t ? apiwire::rfc3339Text(*t) : std::string(kZeroTime);
}

std::optional<apiwire::timestamp> readTime(std::string_view text) {
  auto t = apiwire::parseRFC3339(text);
  if (!t || text == kZeroTime) return std::nullopt;
  return t;
}

// GET of a manifest request: 3 seconds, 8 MiB.
result<std::string> fetch(const client& c, std::string_view path) {
  return c.doCapped("GET", path, nullptr, kManifestTimeout, kReplyCap);
}

// A signature check loads libcrypto, which costs more than the rest of a
// command. Once the cache file's signature has verified, a marker beside it
// names that file (device, inode, size, times) and the keys it verified
// with; until the file changes, the check is not repeated.
std::string verifiedPath(const std::string& cache) {
  return std::filesystem::path(cache).replace_filename(kVerifiedName).string();
}

// The keys are part of the text, so adding, removing or changing a key voids the marker just as a
// changed cache file does.
std::string verifiedText(const platform::fileStamp& s, const downloads::keyMap& keys) {
  std::string out = platform::stampLine(s);
  for (const auto& [id, key] : keys) out += " " + jsonText(id) + ":" + base64Encode(key);
  return out + "\n";
}

bool verifiedBefore(const app& a, const platform::fileStamp& s, const downloads::keyMap& keys) {
  const std::string want = verifiedText(s, keys);
  auto f = platform::openNoBlock(verifiedPath(cachePath(a)));
  if (!f) return false;
  // One byte more than expected is requested, so a marker that merely starts with the wanted text
  // compares unequal.
  auto text = platform::readUpTo(*f, want.size() + 1);
  return text && *text == want;
}

// A failed write is ignored: without the marker the next command verifies the signature again.
void markVerified(const app& a, const platform::fileStamp& s, const downloads::keyMap& keys) {
  (void)platform::writePrivate(verifiedPath(cachePath(a)), verifiedText(s, keys));
}

// The cached manifest, when the last check is recent and it still verifies.
std::optional<updateResult<std::optional<ClientManifest>>> fromFreshCache(const app& a, const updateCache& c,
                                                                          const downloads::keyMap& keys) {
  // Three kinds of answer leave here. An outer nullopt sends latest() to the broker, an inner
  // empty optional means the broker recently had no manifest, and an error ends the check without
  // a request.
  auto age = since(a, c.checked);
  // The bound is exclusive, so an interval of 0 makes any age too old and turns the cache off.
  if (!age || *age >= updateInterval(a)) return std::nullopt;
  // latest() stores a check time without a manifest after a not-found reply; this saves asking
  // again until the interval has passed.
  if (!c.manifest) return std::optional<ClientManifest>{};
  if (keys.empty()) return updateErr(updateKind::untrusted, untrusted("未配置发布签名公钥"));
  if (!c.signature || c.manifestRaw.empty()) return std::nullopt;
  const bool known = c.readFrom && verifiedBefore(a, *c.readFrom, keys);
  if (!known && !downloads::verifyManifestSignature(c.manifestRaw, *c.signature, keys)) return std::nullopt;
  // The result is decoded from the raw bytes, not taken from c.manifest, since the signature
  // covers just the raw bytes and the re-encoded copy could differ from them.
  auto m = apiwire::decodeRecord<ClientManifest>(c.manifestRaw);
  if (!m) return std::nullopt;
  if (!known && c.readFrom) markVerified(a, *c.readFrom, keys);
  return std::optional<ClientManifest>(std::move(*m));
}

}  // namespace

// Candidates in order are LOCALAPPDATA, XDG_CACHE_HOME, USERPROFILE, HOME on Windows, and
// XDG_CACHE_HOME, HOME, LOCALAPPDATA, USERPROFILE elsewhere. The first one set wins, whether or
// not its directory exists.
std::string cachePath(const app& a) {
  const bool windows = a.platform.starts_with("windows-");
  const std::string xdg = cacheFileUnder(a, "XDG_CACHE_HOME", {"tovi"});
  const std::string home = cacheFileUnder(a, "HOME", {".cache", "tovi"});
  const std::string local = cacheFileUnder(a, "LOCALAPPDATA", {"tovi"});
  const std::string profile = cacheFileUnder(a, "USERPROFILE", {"AppData", "Local", "tovi"});
  const std::string order[] = {windows ? local : xdg, windows ? xdg : home, windows ? profile : local,
                               windows ? home : profile};
  for (const auto& p : order)
    if (!p.empty()) return p;
  // With no variable set there is no cache: readCache reports nothing read and writeCache does
  // nothing.
  return {};
}

// Sets both how long a manifest check stays fresh and how long a failed version is held back.
// Unparsable and negative values fall back to 5 minutes; 0 is accepted and disables both.
std::chrono::nanoseconds updateInterval(const app& a) {
  auto d = parseDuration(a.getenv("TOVI_UPDATE_INTERVAL"));
  if (!d || *d < 0ns) return 5min;
  return *d;
}

// Returns nullopt when the text is not a JSON object or a field cannot be read, and the caller
// then goes on as if there were no cache.
std::optional<updateCache> decodeCache(std::string_view text) {
  struct stored {
    std::string checked, failedVersion, failedAt, failedReason;
    std::optional<ClientManifest> manifest;
    apiwire::rawJSON manifestRaw, signature;
  } s;
  auto parsed = apiwire::jsonDocument::parse(text);
  if (!parsed || !parsed->root().isObject()) return std::nullopt;
  auto ok = apiwire::readObject(parsed->root(), "updateCache",
                                {{"checked", s.checked},
                                 {"manifest", s.manifest},
                                 {"manifest_raw", s.manifestRaw},
                                 {"signature", s.signature},
                                 {"failed_version", s.failedVersion},
                                 {"failed_at", s.failedAt},
                                 {"failed_reason", s.failedReason}});
  if (!ok) return std::nullopt;
  updateCache c;
  c.checked = readTime(s.checked);
  c.manifest = std::move(s.manifest);
  // The manifest's bytes exactly as the broker sent them, the white space
  // around its value included: the signature is over those bytes.
  if (s.manifestRaw.text != "null") {
    if (auto raw = parsed->root().find("manifest_raw")) c.manifestRaw = std::string(raw->rawWithSpace());
  }
  // A signature that does not parse is dropped without rejecting the rest. fromFreshCache then
  // finds none and has the manifest fetched again, while the failure fields survive.
  if (!s.signature.empty() && s.signature.text != "null") {
    if (auto sig = downloads::parseManifestSignature(s.signature.text)) c.signature = std::move(*sig);
  }
  c.failedVersion = std::move(s.failedVersion);
  c.failedAt = readTime(s.failedAt);
  c.failedReason = std::move(s.failedReason);
  return c;
}

// The flag tells a cache that was read from a blank default. Callers that take just .first treat a
// missing or broken file as an empty cache.
std::pair<updateCache, bool> readCache(const app& a) {
  const std::string path = cachePath(a);
  if (path.empty()) return {{}, false};
  std::optional<platform::fileStamp> readFrom;
  auto text = platform::readFile(path, kCacheReadCap - 1, readFrom);
  if (!text) return {{}, false};
  auto c = decodeCache(*text);
  if (!c) return {{}, false};
  // The stamp comes from the same read as the text, which ties the verified marker to the content
  // decoded here.
  c->readFrom = readFrom;
  return {std::move(*c), true};
}

// The object is put together by hand because manifestRaw has to go in byte for byte; passing it
// through a JSON library would change its white space and break the signature.
std::string encodeCache(const updateCache& c) {
  std::string out = "{\"checked\":" + jsonText(timeText(c.checked)) + ",\"manifest\":";
  out += c.manifest ? apiwire::manifestJSON(*c.manifest).dump(-1, ' ', false, apiwire::json::error_handler_t::replace)
                    : "null";
  if (!c.manifestRaw.empty()) out += ",\"manifest_raw\":" + c.manifestRaw;
  if (c.signature) {
    apiwire::json sig = apiwire::json::object();
    sig["key_id"] = c.signature->keyID;
    sig["algorithm"] = c.signature->algorithm;
    sig["signature"] = c.signature->signature;
    out += ",\"signature\":" + sig.dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
  }
  if (!c.failedVersion.empty()) out += ",\"failed_version\":" + jsonText(c.failedVersion);
  if (c.failedAt) out += ",\"failed_at\":" + jsonText(apiwire::rfc3339Text(*c.failedAt));
  if (!c.failedReason.empty()) out += ",\"failed_reason\":" + jsonText(c.failedReason);
  return out + "}";
}

// Written to a temporary file in the same directory and then moved over the old one, so a
// concurrent reader sees either whole version. Errors are dropped, as a command can run without
// its cache.
void writeCache(const app& a, const updateCache& c) {
  const std::string path = cachePath(a);
  if (path.empty()) return;
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (!platform::mkdirAll(dir.string(), 0700)) return;
  auto f = platform::atomicFile::create(dir.string(), "update-", 0600);
  if (!f || !f->write(encodeCache(c))) return;
  (void)f->replace(path);
}

// Reads, changes and rewrites the cache so that the stored manifest is kept, unless refetch is
// set.
void recordFailure(const app& a, const ClientManifest& m, const std::string& reason, bool refetch) {
  updateCache c = readCache(a).first;
  c.failedVersion = m.version;
  c.failedAt = utcNow(a);
  c.failedReason = reason;
  if (refetch) {
    // Without a check time fromFreshCache declines, so the next latest() asks the broker. The raw
    // bytes and signature may stay, as they are not looked at before that test.
    c.checked.reset();
    c.manifest.reset();
  }
  writeCache(a, c);
}

// Gives the stored reason while this same version is held back. With the default interval, a
// failure at 12:00 still counts at 12:04 and no longer at 12:05; a different offered version is
// not held back.
std::optional<std::string> failedRecently(const app& a, const ClientManifest& m) {
  auto [c, read] = readCache(a);
  if (!read || c.failedVersion != m.version) return std::nullopt;
  auto age = since(a, c.failedAt);
  if (!age || *age >= updateInterval(a)) return std::nullopt;
  return c.failedReason;
}

std::expected<downloads::keyMap, std::string> signingPubKeys(const app& a) {
  return downloads::trustedKeys(TOVI_RELEASE_SIGN_PUBKEYS, [&a] { return a.getenv("TOVI_SIGN_PUBKEYS"); });
}

result<client> queryClient(const app& a) {
  auto where = locate(a);
  if (!where) return err(where.error());
  return broker::open(brokerEnv(a), *where, broker::renewal::never);
}

updateResult<std::optional<ClientManifest>> latest(const app& a, bool useCache) {
  auto keys = signingPubKeys(a);
  if (!keys) return updateErr(updateKind::untrusted, untrusted(keys.error()));
  // Read even when useCache is false, because the failure fields are carried over further down.
  const updateCache old = readCache(a).first;
  if (useCache) {
    if (auto cached = fromFreshCache(a, old, *keys)) return std::move(*cached);
  }
  auto c = queryClient(a);
  if (!c) return updateErr(updateKind::other, c.error());
  auto body = fetch(*c, "/v1/client/manifest");
  if (!body && body.error().is(exitCode::notFound)) {
    // The blank cache also drops any recorded failure, as there is no offered version left for it
    // to belong to.
    updateCache fresh;
    fresh.checked = utcNow(a);
    writeCache(a, fresh);
    return std::optional<ClientManifest>{};
  }
  if (!body) return updateErr(updateKind::other, body.error());
  // Tested after the manifest request, so a build without keys reports no error against a broker
  // that has no manifest.
  if (keys->empty()) return updateErr(updateKind::untrusted, untrusted("未配置发布签名公钥"));
  // Any failure here, a timeout included, counts as untrusted and not as an ordinary request
  // error, since the manifest cannot be used unsigned.
  auto sigBody = fetch(*c, "/v1/client/manifest.sig");
  if (!sigBody) return updateErr(updateKind::untrusted, untrusted(sigBody.error().msg));
  auto sig = downloads::parseManifestSignature(*sigBody);
  if (!sig) return updateErr(updateKind::untrusted, untrusted(sig.error()));
  // Verification comes before decoding, so fields of an unsigned manifest are never interpreted.
  if (auto ok = downloads::verifyManifestSignature(*body, *sig, *keys); !ok)
    return updateErr(updateKind::untrusted, untrusted(ok.error()));
  auto m = apiwire::decodeRecord<ClientManifest>(*body);
  if (!m) return updateErr(updateKind::other, plainError(format("broker 返回的版本清单无法解析：%w", m.error())));

  updateCache fresh;
  fresh.checked = utcNow(a);
  fresh.manifest = *m;
  fresh.manifestRaw = *body;
  fresh.signature = *sig;
  // Keeps the hold-back alive across a refresh. Without this, each new fetch would clear the
  // failure and the same version would be tried again at once.
  if (old.failedVersion == m->version) {
    fresh.failedVersion = old.failedVersion;
    fresh.failedAt = old.failedAt;
    fresh.failedReason = old.failedReason;
  }
  writeCache(a, fresh);
  // The file just written holds what was verified, unless another process
  // replaced it meanwhile.
  if (auto [back, read] = readCache(a);
      read && back.readFrom && back.manifestRaw == fresh.manifestRaw && back.signature == *sig)
    markVerified(a, *back.readFrom, *keys);
  return std::optional<ClientManifest>(std::move(*m));
}

}  // namespace tovi::cli
