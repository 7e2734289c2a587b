// whoami, list, get and env.
#include "apiwire/json.h"
#include "base/format.h"
#include "cli/client.h"
#include "cli/handlers.h"

namespace tovi::cli {
namespace {

// Serves whoami with a single GET and hands the reply body to printJSON or, once it has parsed as
// JSON, unchanged to a.print. Stray positionals are refused before connecting, and every other
// word ends in notBuilt.
outcome whoami(app& a, const parsedArgs& p) {
  if (!p.pos.empty()) return err(usageError(format("%s 不接受参数 %q", "whoami", p.pos[0])));
  auto c = connect(a);
  if (!c) return err(c.error());
  auto body = c->get("/v1/whoami");
  if (!body) return err(body.error());
  if (p.asJSON) return printJSON(a, *body);
  auto v = apiwire::parse(*body);
  if (!v) return err(v.error());
  return a.print(*body);
}

}  // namespace

outcome credentialCommand(app& a, std::string_view word, const parsedArgs& p) {
  if (word == "whoami") return whoami(a, p);
  return err(notBuilt(word));
}

}  // namespace tovi::cli
