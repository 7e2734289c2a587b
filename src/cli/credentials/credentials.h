// Credential delivery shared beyond whoami, list, get and env: checking and
// printing a name-to-value map as shell exports or dotenv lines (run and
// the managed-key commands use them too), and the building blocks of the list view.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apiwire/credentials.h"
#include "base/failure.h"
#include "cli/frame/repoproject.h"

namespace tovi::cli {

struct app;

using envMap = apiwire::envMap;

// Every name in ascending byte order through envname::Validate; the first
// refused one fails with code 1.
outcome checkNames(const envMap& vars);
// checkNames, then one "export NAME='value'" line per name in ascending
// byte order.
result<std::string> exportLines(const envMap& vars);
// The lines of exportLines, in one write.
outcome printExports(const app& a, const envMap& vars);
// NAME=value lines, in one write, after checkNames.
outcome printDotenv(const app& a, const envMap& vars);
std::string formatDotenvValue(std::string_view value);
// The text and a line feed on standard output.
outcome printLine(const app& a, std::string_view text);

// The first line of list, without its line feed.
std::string listHeader(const apiwire::CredentialList& list, const projectChoice& choice);
// The list body with the repository's project marked: project_source
// "repo" and project_remote set, members in ascending order, every other
// value as the broker wrote it. A null body becomes an object of the two.
result<std::string> markRepoProject(std::string_view body, const projectChoice& choice);
// The layer column of each row, with its shadow notes. Who overrides a
// shadowed name is looked up, not searched for, so a long list with many
// shadowed names stays linear.
class layerTexts {
 public:
  explicit layerTexts(const std::vector<apiwire::CredentialMeta>& rows);
  std::string of(std::size_t i) const;

 private:
  std::string_view overrider(std::size_t i, std::string_view name) const;
  const std::vector<apiwire::CredentialMeta>& rows_;
  std::unordered_map<std::string_view, std::size_t> firstProvider_;  // name: the first row providing it
};
// The label of a layer, or empty for a source this client does not know.
std::string_view environmentOf(std::string_view source);

}  // namespace tovi::cli
