/*
 * Lowers and compares text one rune at a time, using two tables searched by binary search. Folding
 * lowers a rune first and then looks the result up in the second table. Both tables must stay
 * sorted by their first field, and the runs must not overlap, or lookups miss letters.
 */
#include "content/casefold.h"

#include <algorithm>
#include <iterator>

#include "base/format.h"

namespace tovi::content {
namespace {

// Runs of Unicode's simple lower-case mapping: first, first + step, ... up
// to last map to themselves plus delta.
struct lowerRun {
  std::int32_t first, last, delta, step;
};
constexpr lowerRun kLowerRuns[] = {
#include "content/lower_ranges.inc"
};

// Lowered letters whose simple case folding is another letter.
struct foldPair {
  std::int32_t from, to;
};
constexpr foldPair kFoldExtra[] = {
#include "content/fold_extra.inc"
};

constexpr std::int32_t kCapitalIWithDot = 0x130;  // folds to nothing but itself

std::int32_t foldRune(std::int32_t r) {
  // Tested before lowering, because Unicode's simple mapping takes U+0130 to a plain "i", which
  // would make the two equal.
  if (r == kCapitalIWithDot) return r;
  const std::int32_t low = lowerRune(r);
  const auto* it = std::ranges::lower_bound(kFoldExtra, low, {}, &foldPair::from);
  return it != std::end(kFoldExtra) && it->from == low ? it->to : low;
}

}  // namespace

std::int32_t lowerRune(std::int32_t r) {
  // Finds the first run that starts after r, so the one before it is the only run that can hold r.
  const auto* run = std::ranges::upper_bound(kLowerRuns, r, {}, &lowerRun::first);
  if (run == std::begin(kLowerRuns)) return r;
  --run;
  // In a run from 0x100 with step 2, 0x102 is mapped but 0x101 is returned unchanged.
  if (r > run->last || (r - run->first) % run->step != 0) return r;
  return r + run->delta;
}

std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const auto [r, width] = decodeRune(s);
    s.remove_prefix(width);
    appendRune(out, r < 0 ? 0xFFFD : lowerRune(r));
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const auto x = decodeRune(a), y = decodeRune(b);
    if (x.rune < 0 || y.rune < 0) {
      if (x.rune != y.rune || a.substr(0, x.width) != b.substr(0, y.width)) return false;
    } else if (x.rune != y.rune && foldRune(x.rune) != foldRune(y.rune)) {
      return false;
    }
    a.remove_prefix(x.width);
    b.remove_prefix(y.width);
  }
  return a.empty() && b.empty();
}

}  // namespace tovi::content
