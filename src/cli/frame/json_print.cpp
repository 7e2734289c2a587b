// printJSON: the broker's body re-indented, every token kept as sent.
#include "apiwire/json_indent.h"
#include "cli/frame/app.h"
#include "cli/frame/connect.h"

namespace tovi::cli {

outcome printJSON(const app& a, std::string_view body) {
  auto text = apiwire::indentJSON(body);
  if (!text) return err(undecodable(text.error()));
  return a.print(*text);
}

}  // namespace tovi::cli
