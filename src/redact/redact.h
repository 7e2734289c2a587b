// Streaming replacement of secret values by "[REDACTED:NAME]" in a child's
// output. The result is the same however the output is cut into writes: one
// pass over the whole stream that replaces, left to right and without
// overlap, the earliest occurrence, preferring the longest value, then the
// variable whose name sorts first. A secret split across writes is never
// written in part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/stream.h"

namespace tovi::redact {

// Variable name to value.
using secretMap = std::map<std::string, std::string>;

// The compiled secret values of one child, shared read-only by its writers.
//
// Candidates are found by sampling the data every m - b + 1 bytes (m = the
// shortest value's length, at most 8; b = a block of one to three bytes,
// three hashed for many values): a sampled block that ends no value's first
// m bytes rules out every start round it, so ordinary text is passed over
// several bytes at a time whatever the number of secrets. Each candidate is
// confirmed against the values sharing its first m bytes.
class secretMatcher {
 public:
  explicit secretMatcher(const secretMap& secrets);

  bool empty() const { return patterns_.empty(); }
  std::size_t maxLen() const { return maxLen_; }

  // What the scan of data from position p found first.
  struct hit {
    enum kind { none, match, pending } what = none;
    std::size_t pos = 0;      // start of the match, or of the held-back tail
    std::size_t len = 0;      // length of the matched value
    std::size_t pattern = 0;  // index for replacement()
  };
  // The earliest match at or after p (longest value, then first name); in
  // non-final mode a tail at or before that match which could still grow
  // into a value that would win, reported as pending.
  hit next(std::string_view data, std::size_t p, bool final) const;

  std::string_view replacement(std::size_t pattern) const { return patterns_[pattern].replacement; }

 private:
  struct pattern {
    std::string needle;
    std::string replacement;
  };
  struct group {  // the patterns whose first m bytes are key, longest first
    std::uint64_t key = 0;
    std::uint32_t begin = 0, end = 0;  // end == 0: empty slot
  };

  std::uint64_t keyAt(const char* s, std::size_t len) const;
  // The shift-table index of the block that ends at last.
  unsigned blockAt(const unsigned char* last) const;
  // The first sample from q on that names some start; n or more when none does.
  std::size_t nextSample(const unsigned char* u, std::size_t q, std::size_t n) const;
  const group* lookup(std::uint64_t key) const;
  bool tailCanGrow(std::string_view tail) const;
  bool endsFit(const unsigned char* start) const;
  void buildOffsetTable();
  hit matchAt(std::string_view data, std::size_t s, bool final) const;
  void buildGroups();

  std::vector<pattern> patterns_;  // longest first, then by name
  std::size_t maxLen_ = 0;
  std::size_t m_ = 0;      // bytes of each value the filter looks at
  std::size_t block_ = 0;  // bytes of one shift-table block (1 to 3)
  // offsets_[block]: bit j set when the block ends at offset j of the first
  // m bytes of some value.
  std::vector<std::uint8_t> offsets_;
  std::vector<std::uint32_t> members_;  // pattern indexes, grouped
  std::vector<group> table_;            // open addressing, power-of-two size
  // prefixes_[t]: the distinct first t bytes (t < m) of every value, sorted.
  std::vector<std::vector<std::uint64_t>> prefixes_;
};

class redactingWriter final : public writer {
 public:
  redactingWriter(writer& dst, std::shared_ptr<const secretMatcher> matcher);
  // Replaces what it can and holds back a tail that may still become a
  // secret; a destination error leaves the bytes in the writer.
  outcome write(std::string_view data) override;
  // Writes out everything still held back.
  outcome flush();

 private:
  outcome drain(std::string_view data, bool final);

  std::mutex mu_;
  writer& dst_;
  std::shared_ptr<const secretMatcher> matcher_;
  std::string buf_;  // received and not yet written
  std::string out_;  // the block of one drain
};

std::unique_ptr<redactingWriter> newRedactingWriter(writer& dst, const secretMap& secrets);

// The managed-key names whose values are injected but never masked.
bool isManagedMetadataKey(std::string_view name);

}  // namespace tovi::redact
