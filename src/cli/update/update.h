// The self-update: the signed client manifest and its cache, the install
// beside the running executable, the start-up check and the update command.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "apiwire/client_manifest.h"
#include "apiwire/decode.h"
#include "base/failure.h"
#include "cli/frame/app.h"
#include "cli/frame/connect.h"
#include "downloads/signing.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace tovi::cli {

using apiwire::ClientManifest;

// What a caller of the update tells apart; the text of the other kinds never
// reaches the user, a checksum mismatch's does ("下载的文件校验不通过").
enum class updateKind {
  other,            // a failure record of the broker client, or a file-system error
  untrusted,        // keys, signature record or signature refused: "版本清单签名校验失败：..."
  noPermission,     // the executable's directory cannot be written
  running,          // another process holds the update lock
  invalidManifest,  // no usable file for this platform
  checksumMismatch,
  interrupted,  // SIGINT, SIGTERM or SIGHUP during the install: "被中断"
};

struct updateError {
  updateKind kind = updateKind::other;
  failure why;  // its msg is the reason shown
};

template <class T>
using updateResult = std::expected<T, updateError>;

inline std::unexpected<updateError> updateErr(updateKind k, failure f) {
  return std::unexpected(updateError{k, std::move(f)});
}

// The content of update.json.
struct updateCache {
  std::optional<apiwire::timestamp> checked;
  std::optional<ClientManifest> manifest;
  std::string manifestRaw;  // the body as received
  std::optional<downloads::manifestSignature> signature;
  std::string failedVersion;
  std::optional<apiwire::timestamp> failedAt;
  std::string failedReason;
  // The file this was read from, when it held still while it was read (not written).
  std::optional<platform::fileStamp> readFrom;
};

// update.json in the user's cache directory; empty when no variable names one.
std::string cachePath(const app& a);
// TOVI_UPDATE_INTERVAL, 5 minutes when unset, unreadable or negative.
std::chrono::nanoseconds updateInterval(const app& a);
// The cache, or the empty cache (and false) when it cannot be read.
std::pair<updateCache, bool> readCache(const app& a);
// Replaces the cache file; problems are not reported.
void writeCache(const app& a, const updateCache& c);
// The text of update.json and back; nothing when the text is not a cache.
std::string encodeCache(const updateCache& c);
std::optional<updateCache> decodeCache(std::string_view text);
// Records that installing m's version failed; refetch makes the next check ask again.
void recordFailure(const app& a, const ClientManifest& m, const std::string& reason, bool refetch);
// The recorded reason when m's version failed within the update interval.
std::optional<std::string> failedRecently(const app& a, const ClientManifest& m);

// The trusted release signing keys.
std::expected<downloads::keyMap, std::string> signingPubKeys(const app& a);
// The broker client for the manifest, signature and file requests; it never
// renews the certificate of a remote broker.
result<client> queryClient(const app& a);
// The current manifest (nothing when the broker has published none); a
// fresh cache answers when useCache is set.
updateResult<std::optional<ClientManifest>> latest(const app& a, bool useCache);

// The outcome of an install: the executable's path (once known) and the error.
struct installOutcome {
  std::string exe;
  std::optional<updateError> error;
};
// The limits of an install: automatic (the start-up check) or manual.
struct installMode {
  bool automatic = true;
  millis total{60000};
  millis idle{15000};  // zero: no idle timer
};
inline constexpr installMode kAutomaticInstall{true, millis{60000}, millis{15000}};
inline constexpr installMode kManualInstall{false, millis{300000}, millis{0}};
inline constexpr std::int64_t kMaxClientBytes = 64 * 1024 * 1024;

installOutcome installWithMode(const app& a, const ClientManifest& m, const installMode& mode);

// The message that tells the user to update with elevated rights.
std::string updateHint(const app& a, const ClientManifest& m);

// env without any entry of name, then name=value appended.
std::vector<std::string> withVariable(std::vector<std::string> env, std::string_view name, std::string_view value);

// The host updater's answer.
struct updaterTriggerReply {
  std::string status;
  std::string from;
  std::string to;
  std::string version;
  std::int64_t retryAfterSeconds = 0;
  std::string message;
};
std::expected<updaterTriggerReply, std::string> triggerHostUpdater(const std::string& socketPath);

}  // namespace tovi::cli
