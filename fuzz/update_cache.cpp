// The update cache file over any bytes: a cache that reads is written as
// the file update.json would hold, and that text reads back as the same
// record and writes the same text again. A record made from the input's
// lines (the two times, the failed version and reason, a signature record
// and a manifest, each taken when its reader accepts it) is written and
// reads back as itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiwire/decode.h"
#include "base/format.h"
#include "base/text.h"
#include "cli/update/update.h"
#include "downloads/signing.h"
#include "property.h"

namespace {

using namespace tovi;
using fuzz::require;

bool sameSignature(const std::optional<downloads::manifestSignature>& a,
                   const std::optional<downloads::manifestSignature>& b) {
  if (!a || !b) return !a && !b;
  return a->keyID == b->keyID && a->algorithm == b->algorithm && a->signature == b->signature;
}

bool sameRecord(const cli::updateCache& a, const cli::updateCache& b) {
  return a.checked == b.checked && a.manifest == b.manifest && a.manifestRaw == b.manifestRaw &&
         sameSignature(a.signature, b.signature) && a.failedVersion == b.failedVersion && a.failedAt == b.failedAt &&
         a.failedReason == b.failedReason;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  fuzz::eachLine(text, [&](std::string_view l) { out.push_back(l); });
  out.resize(6);
  return out;
}

// A time as the cache keeps it: the zero time stands for none.
std::optional<apiwire::timestamp> timeOf(std::string_view text) {
  auto t = apiwire::parseRFC3339(text);
  if (t && apiwire::rfc3339Text(*t) == "0001-01-01T00:00:00Z") return std::nullopt;
  return t;
}

// The record a run of the update would write, from the input's lines.
std::optional<cli::updateCache> recordOf(std::string_view text) {
  const auto l = lines(text);
  for (auto part : l)
    if (!validUTF8(part)) return std::nullopt;  // written with U+FFFD in its place
  cli::updateCache c;
  c.checked = timeOf(l[0]);
  c.failedAt = timeOf(l[1]);
  c.failedVersion = std::string(l[2]);
  c.failedReason = std::string(l[3]);
  if (auto sig = downloads::parseManifestSignature(l[4])) c.signature = std::move(*sig);
  if (auto m = apiwire::decodeRecord<apiwire::ClientManifest>(l[5])) {
    c.manifest = std::move(*m);
    c.manifestRaw = std::string(trimSpace(l[5]));
  }
  return c;
}

void checkRead(std::string_view text) {
  const auto read = cli::decodeCache(text);
  if (!read) return;
  const std::string written = cli::encodeCache(*read);
  const auto back = cli::decodeCache(written);
  require(back.has_value(), "a written cache does not read");
  require(sameRecord(*read, *back), "a written cache reads back as another record");
  require(cli::encodeCache(*back) == written, "a cache read back writes another text");
}

void checkWritten(std::string_view text) {
  const auto made = recordOf(text);
  if (!made) return;
  const auto back = cli::decodeCache(cli::encodeCache(*made));
  require(back && sameRecord(*made, *back), "a record written does not read back as itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkRead(text);
  checkWritten(text);
  return 0;
}
