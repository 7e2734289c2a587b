// The content rules of skills and pages over any bytes: the path rules
// (each line of the input and the whole of it), the "---" block of a page,
// a page composed from a title, a summary and a body (the input cut at its
// first two NUL bytes), the managed-directory marker and the exclude block.
// An accepted path stays below its directory; a page or a block rendered
// from what was read back renders to the same bytes; a marker that reads
// back encodes to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cli/knowledge/personal.h"
#include "content/skillfiles.h"
#include "knowledge/exclude.h"
#include "knowledge/skilldir.h"
#include "property.h"

namespace {

using namespace tovi;
using fuzz::require;

void checkPath(std::string_view path) {
  if (content::ValidPath(path)) require(fuzz::staysInside(path), "an accepted path leaves its directory");
  if (content::validSyncedPath(path)) {
    require(content::ValidPath(path), "a synced path breaks the general rule");
    require(!fuzz::hasGitSegment(path), "a synced path lands in a git directory");
  }
}

void checkFrontmatter(std::string_view data) {
  const auto fm = content::Frontmatter(data);
  if (!fm.found) {
    require(fm.fields.empty() && fm.body.empty(), "fields without a block");
    return;
  }
  require(data.starts_with("---") && data.ends_with(fm.body), "the body is not the rest of the page");
}

std::string_view cutAtNUL(std::string_view& in) {
  const auto nul = in.find('\0');
  const auto part = in.substr(0, nul);
  in.remove_prefix(nul == std::string_view::npos ? in.size() : nul + 1);
  return part;
}

void checkPage(std::string_view in) {
  const auto title = cutAtNUL(in);
  const auto summary = cutAtNUL(in);
  const auto page = cli::composePage(title, summary, in);
  if (!page) return;
  const auto fm = content::Frontmatter(*page);
  require(fm.found, "a composed page has no block");
  require(fm.body.starts_with(in) && fm.body.size() <= in.size() + 1, "a composed page changed its body");
  auto field = [&](const char* key) {
    const auto it = fm.fields.find(key);
    return it == fm.fields.end() ? std::string() : it->second;
  };
  // A blank value is written as "" and reads back as no value at all.
  auto blank = [](std::string_view v) { return !v.empty() && trimSpace(v).empty(); };
  if (blank(title) || blank(summary)) return;
  const auto again = cli::composePage(field("title"), field("summary"), fm.body);
  require(again && *again == *page, "a page rendered from its own reading differs");
}

void checkMarker(std::string_view text) {
  const auto m = knowledge::decodeMarker(text);
  if (!m) return;
  const std::string encoded = knowledge::encodeMarker(*m);
  const auto back = knowledge::decodeMarker(encoded);
  require(back && *back == *m && knowledge::encodeMarker(*back) == encoded, "a marker does not read back");
}

std::string block() {
  std::string out = std::string(knowledge::kExcludeBegin) + "\n";
  for (auto tree : knowledge::kSkillTargetDirs) out += "/" + std::string(tree) + "/.tovi-*\n";
  out += "/" + std::string(knowledge::kSkillTargetDirs[0]) + "/demo/\n";
  return out + std::string(knowledge::kExcludeEnd) + "\n";
}

// The user's lines: all but the sync's own and those of the first
// complete block, which the render replaces.
std::vector<std::string_view> userLines(std::string_view text) {
  std::vector<std::string_view> lines;
  fuzz::eachLine(text, [&](std::string_view line) { lines.push_back(knowledge::bare(line)); });
  std::size_t first = lines.size(), last = lines.size();
  for (std::size_t i = 0, begin = lines.size(); i < lines.size() && first == lines.size(); ++i) {
    if (lines[i] == knowledge::kExcludeBegin) begin = i;
    if (lines[i] == knowledge::kExcludeEnd && begin < lines.size()) {
      first = begin;
      last = i;
    }
  }
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if ((i < first || i > last) && !knowledge::isToviLine(lines[i])) out.push_back(lines[i]);
  return out;
}

// Whether every marker line of the text begins or ends a block. A marker
// that does not stays an ordinary line and may pair with another once the
// blocks between them are gone, so such a file settles only over more runs.
bool markersPaired(std::string_view text) {
  const auto doc = knowledge::parseExclude(text);
  std::size_t markers = 0;
  for (const auto& line : doc.lines) {
    const auto b = knowledge::bare(line);
    markers += b == knowledge::kExcludeBegin || b == knowledge::kExcludeEnd ? 1 : 0;
  }
  return markers == 2 * doc.blocks.size();
}

void checkExclude(std::string_view text) {
  static const std::string kBlock = block();
  const std::string once = knowledge::parseExclude(text).render(kBlock);
  require(once.find(kBlock) != std::string::npos, "the block is missing");
  if (markersPaired(text)) {
    require(knowledge::parseExclude(once).blocks.size() == 1, "an earlier block stays beside the new one");
    require(knowledge::parseExclude(once).render(kBlock) == once, "a second render changes the file");
  }
  const auto before = userLines(text);
  const auto after = userLines(once);
  require(before == after, "a line of the user's changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkPath(bytes);
  fuzz::eachLine(bytes, checkPath);
  checkFrontmatter(bytes);
  checkPage(bytes);
  checkMarker(bytes);
  checkExclude(bytes);
  return 0;
}
