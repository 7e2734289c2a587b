#include "cli/remote.h"

#include "base/format.h"
#include "cli/app.h"

namespace tovi::cli {

result<std::string> configDir(const app& a) {
  if (auto d = a.getenv("TOVI_CONFIG_DIR"); !d.empty()) return d;
  if (auto x = a.getenv("XDG_CONFIG_HOME"); !x.empty() && x.front() == '/') return x + "/tovi";
  if (auto h = a.getenv("HOME"); !h.empty()) return h + "/.config/tovi";
  return err(plainError("$HOME is not defined"));
}

result<client> openRemote(const app&, const std::string&, const std::string&) {
  return err(fail(3, "远程 broker 在这个版本里还没有实现"));
}

}  // namespace tovi::cli
