/*
 * Hashes the text that content::digestText builds, supplying its hash callback.
 */
#include "knowledge/digest.h"

#include "platform/sha256.h"

namespace tovi::knowledge {

std::expected<std::string, std::string> Digest(const std::vector<content::File>& files) {
  std::string failed;
  const std::string text = content::digestText(files, [&](const std::string& data) {
    auto h = platform::sha256Hex(data);
    if (!h) {
      failed = h.error();
      return std::string();
    }
    return *h;
  });
  // The callback returns only a string, so its error travels out through failed.
  if (!failed.empty()) return std::unexpected(failed);
  return platform::sha256Hex(text);
}

}  // namespace tovi::knowledge
