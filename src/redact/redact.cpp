#include "redact/redact.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace tovi::redact {
namespace {

constexpr std::size_t kMaxFilterBytes = 8;  // the filter key is one 64-bit word

// Many values cover nearly every pair of bytes of ordinary text, so that a
// two-byte block would rarely rule anything out: from this many on, blocks
// are three bytes, hashed into a table that still fits the second-level cache.
constexpr std::size_t kThreeByteBlocksFrom = 32;
constexpr unsigned kHashedBlockBits = 18;

constexpr std::array<std::string_view, 9> kManagedMetadataKeys = {
    "AWS_REGION", "S3_BUCKET",          "S3_REGION",
    "SES_REGION", "SES_FROM_DOMAIN",    "SMTP_HOST",
    "SMTP_PORT",  "REKOGNITION_REGION", "REKOGNITION_COLLECTION"};

std::size_t tableSizeFor(std::size_t entries) {
  std::size_t size = 16;
  while (size < entries * 2) size *= 2;
  return size;
}

std::size_t slotOf(std::uint64_t key, std::size_t size) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (size - 1);
}

}  // namespace

secretMatcher::secretMatcher(const secretMap& secrets) {
  for (const auto& [name, value] : secrets) {  // names in ascending byte order
    if (value.empty()) continue;
    patterns_.push_back({value, "[REDACTED:" + name + "]"});
  }
  if (patterns_.empty()) return;
  std::stable_sort(patterns_.begin(), patterns_.end(),
                   [](const pattern& a, const pattern& b) { return a.needle.size() > b.needle.size(); });
  maxLen_ = patterns_.front().needle.size();
  m_ = std::min(patterns_.back().needle.size(), kMaxFilterBytes);
  block_ = m_ >= 4 && patterns_.size() >= kThreeByteBlocksFrom ? 3 : m_ >= 2 ? 2 : 1;
  buildOffsetTable();
  buildGroups();
}

std::uint64_t secretMatcher::keyAt(const char* s, std::size_t len) const {
  std::uint64_t key = 0;
  std::memcpy(&key, s, len);
  return key;
}

namespace {

// The shift-table index of the block of B bytes that ends at last.
template <std::size_t B>
unsigned blockIndex(const unsigned char* last) {
  if constexpr (B == 1) {
    return last[0];
  } else if constexpr (B == 2) {
    return last[-1] | (last[0] << 8);
  } else {
    const std::uint32_t v = last[-2] | (last[-1] << 8) | (static_cast<std::uint32_t>(last[0]) << 16);
    return (v * 0x9E3779B1u) >> (32 - kHashedBlockBits);
  }
}

// The first sample at or after q, stride bytes apart, whose block ends some
// value's first bytes; n or more when there is none. Four samples are looked
// up at once, as their loads depend on nothing but the data.
template <std::size_t B>
std::size_t nextLiveSample(const std::uint8_t* offsets, const unsigned char* u, std::size_t q, std::size_t n,
                           std::size_t stride) {
  while (q + 3 * stride < n) {
    const unsigned any = offsets[blockIndex<B>(u + q)] | offsets[blockIndex<B>(u + q + stride)] |
                         offsets[blockIndex<B>(u + q + 2 * stride)] | offsets[blockIndex<B>(u + q + 3 * stride)];
    if (any != 0) break;
    q += 4 * stride;
  }
  while (q < n && offsets[blockIndex<B>(u + q)] == 0) q += stride;
  return q;
}

}  // namespace

unsigned secretMatcher::blockAt(const unsigned char* last) const {
  switch (block_) {
    case 1:
      return blockIndex<1>(last);
    case 2:
      return blockIndex<2>(last);
    default:
      return blockIndex<3>(last);
  }
}

std::size_t secretMatcher::nextSample(const unsigned char* u, std::size_t q, std::size_t n) const {
  const std::size_t stride = m_ - block_ + 1;
  switch (block_) {
    case 1:
      return nextLiveSample<1>(offsets_.data(), u, q, n, stride);
    case 2:
      return nextLiveSample<2>(offsets_.data(), u, q, n, stride);
    default:
      return nextLiveSample<3>(offsets_.data(), u, q, n, stride);
  }
}

// A value's first m bytes also begin and end with its blocks: two more
// lookups rule out most starts that one sample named by chance, before the
// start's m bytes are looked up whole.
bool secretMatcher::endsFit(const unsigned char* start) const {
  return (offsets_[blockAt(start + block_ - 1)] & (1u << (block_ - 1))) != 0 &&
         (offsets_[blockAt(start + m_ - 1)] & (1u << (m_ - 1))) != 0;
}

void secretMatcher::buildOffsetTable() {
  offsets_.assign(block_ == 1 ? 256 : block_ == 2 ? 65536 : std::size_t{1} << kHashedBlockBits, 0);
  for (const auto& pat : patterns_) {
    const auto* u = reinterpret_cast<const unsigned char*>(pat.needle.data());
    for (std::size_t j = block_ - 1; j < m_; ++j) offsets_[blockAt(u + j)] |= static_cast<std::uint8_t>(1u << j);
  }
}

void secretMatcher::buildGroups() {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
  for (std::uint32_t i = 0; i < patterns_.size(); ++i) keyed.emplace_back(keyAt(patterns_[i].needle.data(), m_), i);
  // Stable, so each group keeps the patterns' order: longest first, then name.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<group> groups;
  for (const auto& [key, index] : keyed) {
    if (groups.empty() || groups.back().key != key) {
      const auto at = static_cast<std::uint32_t>(members_.size());
      groups.push_back({key, at, at});
    }
    members_.push_back(index);
    groups.back().end = static_cast<std::uint32_t>(members_.size());
  }
  table_.assign(tableSizeFor(groups.size()), group{});
  for (const auto& g : groups) {
    std::size_t slot = slotOf(g.key, table_.size());
    while (table_[slot].end != 0) slot = (slot + 1) & (table_.size() - 1);
    table_[slot] = g;
  }

  prefixes_.assign(m_, {});
  for (std::size_t t = 1; t < m_; ++t) {
    auto& set = prefixes_[t];
    for (const auto& pat : patterns_) set.push_back(keyAt(pat.needle.data(), t));
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
  }
}

const secretMatcher::group* secretMatcher::lookup(std::uint64_t key) const {
  for (std::size_t slot = slotOf(key, table_.size());; slot = (slot + 1) & (table_.size() - 1)) {
    const group& g = table_[slot];
    if (g.end == 0) return nullptr;
    if (g.key == key) return &g;
  }
}

// A tail shorter than m bytes can grow into a value when it begins one.
bool secretMatcher::tailCanGrow(std::string_view tail) const {
  const auto& set = prefixes_[tail.size()];
  return std::binary_search(set.begin(), set.end(), keyAt(tail.data(), tail.size()));
}

// What a value beginning at s makes of data: the first of its group, longest
// first, that is there whole, or (before the end of the stream) whose start
// is there and may still complete.
secretMatcher::hit secretMatcher::matchAt(std::string_view data, std::size_t s, bool final) const {
  const group* g = lookup(keyAt(data.data() + s, m_));
  if (g == nullptr) return {};
  const std::size_t n = data.size();
  for (std::uint32_t k = g->begin; k < g->end; ++k) {
    const std::string& needle = patterns_[members_[k]].needle;
    const std::size_t len = needle.size();
    if (s + len <= n) {
      if (std::memcmp(data.data() + s + m_, needle.data() + m_, len - m_) == 0)
        return {hit::match, s, len, members_[k]};
    } else if (!final && std::memcmp(data.data() + s + m_, needle.data() + m_, n - s - m_) == 0) {
      return {hit::pending, s, 0, 0};  // a longer value may still complete here
    }
  }
  return {};
}

// Every window of m bytes holds one of the sampled positions, m - block + 1
// apart, as its block at some offset j < m. A sample whose block ends no
// value's first m bytes rules out every window round it; the others name,
// by their offset mask, the few starts worth a look. The samples depend on
// nothing but the data, so the processor runs ahead through them.
secretMatcher::hit secretMatcher::next(std::string_view data, std::size_t p, bool final) const {
  const auto* u = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  std::size_t tailStart = p;  // the first start whose m bytes do not fit
  hit best;

  if (n >= p + m_) {
    const std::size_t lastStart = n - m_;
    const std::size_t stride = m_ - block_ + 1;
    for (std::size_t q = nextSample(u, p + m_ - 1, n); q < n; q = nextSample(u, q + stride, n)) {
      // A hit at s is final once no later sample can name an earlier start.
      if (best.what != hit::none && q >= best.pos + m_) break;
      std::uint8_t mask = offsets_[blockAt(u + q)];
      while (mask != 0) {
        const unsigned j = 31U - static_cast<unsigned>(__builtin_clz(mask));  // highest offset: earliest start
        mask = static_cast<std::uint8_t>(mask & ~(1u << j));
        if (q < p + j) continue;
        const std::size_t s = q - j;
        if (s > lastStart || (best.what != hit::none && s >= best.pos)) continue;
        if (!endsFit(u + s)) continue;
        if (const hit h = matchAt(data, s, final); h.what != hit::none) best = h;
      }
    }
    if (best.what != hit::none) return best;
    tailStart = lastStart + 1;
  }
  if (!final) {
    for (std::size_t q = tailStart; q < n; ++q)
      if (tailCanGrow(data.substr(q))) return {hit::pending, q, 0, 0};
  }
  return {};
}

redactingWriter::redactingWriter(writer& dst, std::shared_ptr<const secretMatcher> matcher)
    : dst_(dst), matcher_(std::move(matcher)) {}

outcome redactingWriter::write(std::string_view data) {
  if (data.empty()) return {};
  std::lock_guard lock(mu_);
  if (matcher_->empty()) return dst_.write(data);
  if (buf_.empty()) return drain(data, false);  // scan the caller's bytes in place
  // A held-back tail is shorter than the longest value, so that many more
  // bytes settle it: only those are copied behind it, and the rest of the
  // caller's bytes are scanned in place once nothing of the tail is left.
  const std::size_t junction = std::min(data.size(), matcher_->maxLen());
  buf_.append(data.substr(0, junction));
  if (auto w = drain(buf_, false); !w) {
    buf_.append(data.substr(junction));
    return w;
  }
  const std::string_view rest = data.substr(junction);
  if (rest.empty()) return {};
  if (buf_.size() > junction) {  // part of the old tail is still unsettled
    buf_.append(rest);
    return drain(buf_, false);
  }
  const std::size_t from = junction - buf_.size();  // the first unsettled byte of data
  buf_.clear();
  return drain(data.substr(from), false);
}

outcome redactingWriter::flush() {
  std::lock_guard lock(mu_);
  if (buf_.empty()) return {};
  return drain(buf_, true);
}

// Writes out, in one write, everything of data that is settled; keeps the
// rest. The position only ever moves forward, so a replaced secret's tail is
// never written after its placeholder.
outcome redactingWriter::drain(std::string_view data, bool final) {
  const bool inBuffer = data.data() == buf_.data();
  const std::size_t n = data.size();
  std::size_t p = 0, end = n;  // bytes [p, end) go out as they are
  bool replaced = false;
  while (p < n) {
    const auto h = matcher_->next(data, p, final);
    if (h.what == secretMatcher::hit::none) break;
    if (h.what == secretMatcher::hit::pending) {
      end = h.pos;
      break;
    }
    if (!replaced) out_.clear();
    replaced = true;
    out_.append(data.substr(p, h.pos - p));
    out_.append(matcher_->replacement(h.pattern));
    p = h.pos + h.len;
  }
  end = std::max(end, p);
  std::string_view block = data.substr(0, end);
  if (replaced) {
    out_.append(data.substr(p, end - p));
    block = out_;
  }
  if (!block.empty()) {
    if (auto w = dst_.write(block); !w) {
      if (!inBuffer) buf_.assign(data);
      return w;
    }
  }
  if (inBuffer) {
    buf_.erase(0, end);
  } else {
    buf_.assign(data.substr(end));
  }
  return {};
}

std::unique_ptr<redactingWriter> newRedactingWriter(writer& dst, const secretMap& secrets) {
  return std::make_unique<redactingWriter>(dst, std::make_shared<const secretMatcher>(secrets));
}

bool isManagedMetadataKey(std::string_view name) {
  if (std::find(kManagedMetadataKeys.begin(), kManagedMetadataKeys.end(), name) != kManagedMetadataKeys.end())
    return true;
  return name.size() >= 7 && name.starts_with("S3_") && (name.ends_with("_BUCKET") || name.ends_with("_REGION"));
}

}  // namespace tovi::redact
