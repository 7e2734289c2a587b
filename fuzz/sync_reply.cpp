// The sync's replies over any bytes: the plan (its check) and the files of
// one skill (their checks, the wiki with its own page put in, the digest).
// The digest a reply states is made to match its files, so the other
// checks are what decides; an accepted plan names directories that stay
// below the skill directories; accepted files stay below the skill's, and
// none is a file and a directory at once or makes a git directory; a
// stated digest the files do not have is refused, and the digest does not
// depend on the order of the files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apiwire/sync.h"
#include "base/text.h"
#include "cli/knowledge/sync.h"
#include "knowledge/digest.h"
#include "property.h"

namespace {

using namespace tovi;
using fuzz::require;

bool oneDirectory(std::string_view name) { return fuzz::staysInside(name) && name.find('/') == std::string_view::npos; }

void checkPlan(std::string_view body) {
  auto r = apiwire::decodeRecord<apiwire::SyncResponse>(body);
  if (!r || !cli::checkSyncResponse(*r)) return;
  std::set<std::string> names;
  for (const auto& s : r->skills) {
    require(oneDirectory(s.name), "a planned skill is not one directory");
    require(s.name != "tovi", "a planned skill takes the client's own name");
    require(names.insert(s.name).second, "a planned skill comes twice");
  }
  for (const auto& b : r->blocked) require(oneDirectory(b.name), "a blocked skill is not one directory");
}

// No accepted path is the directory of another, in any ASCII case.
bool noFileIsADirectory(const std::vector<content::File>& files) {
  std::set<std::string> lower;
  for (const auto& f : files) lower.insert(asciiLower(f.Path));
  for (const auto& p : lower)
    for (auto slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
      if (lower.contains(p.substr(0, slash))) return false;
  return true;
}

std::string otherDigest(std::string d) {
  if (!d.empty()) d[0] = d[0] == '0' ? '1' : '0';
  return d;
}

void checkFiles(std::string_view body) {
  auto r = apiwire::decodeRecord<apiwire::SkillFiles>(body);
  if (!r) return;
  std::vector<content::File> sent;
  for (const auto& f : r->files) sent.push_back({f.path, f.exec, f.data});
  auto digest = knowledge::Digest(sent);
  require(digest.has_value(), "no digest");
  cli::plannedSkill s;
  s.name = r->name;
  s.digest = *digest;
  r->digest = *digest;
  auto got = cli::checkSkillReply(s, *r);
  if (!got) return;
  auto expected = sent;
  if (s.name == "wiki") cli::withOwnWikiPage(expected);
  require(*got == expected, "the accepted files are not the reply's");
  const auto& files = *got;
  std::set<std::string> folded;
  for (const auto& f : files) {
    require(fuzz::staysInside(f.Path), "an accepted file leaves the skill directory");
    require(!fuzz::hasGitSegment(f.Path), "an accepted file lands in a git directory");
    require(folded.insert(asciiLower(f.Path)).second, "two accepted files differ only in case");
  }
  require(noFileIsADirectory(files), "an accepted path is a file and a directory");
  std::vector<std::string_view> paths;
  for (const auto& f : files) paths.push_back(f.Path);
  require(!fuzz::holdsGitDirectory(paths), "accepted files make a git directory");

  std::vector<content::File> reversed(sent.rbegin(), sent.rend());
  require(knowledge::Digest(reversed) == digest, "the digest depends on the order");
  auto wrong = *r;
  wrong.digest = otherDigest(*digest);
  auto planned = s;
  planned.digest = wrong.digest;
  require(!cli::checkSkillFiles(planned, wrong), "a digest the files do not have is accepted");
  require(!cli::checkSkillFiles(planned, *r), "a reply that differs from the plan's digest is accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  checkPlan(body);
  checkFiles(body);
  return 0;
}
