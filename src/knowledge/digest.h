// The canonical digest of a skill or page set, byte for byte as the broker
// computes it.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "content/skillfiles.h"

namespace tovi::knowledge {

// The SHA-256 of content::digestText, as 64 lower-case hexadecimal digits;
// the caller's list keeps its order. The error: libcrypto could not be used.
std::expected<std::string, std::string> Digest(const std::vector<content::File>& files);

}  // namespace tovi::knowledge
