// The git reader's text rules: a config file's remotes, remote addresses,
// pointer files, ref names and paths, over any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/gitremote.h"
#include "gitwork/worktree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace tovi;
  for (const auto& remote : content::remotesFromConfig(bytes)) (void)content::NormalizeRemote(remote);
  (void)content::NormalizeRemote(bytes);
  const auto line = gitwork::firstLine(bytes);
  (void)gitwork::isSafeGitRef(line);
  (void)gitwork::resolveGitPath("/repo/.git", bytes);
  (void)gitwork::cleanPath(bytes);
  return 0;
}
