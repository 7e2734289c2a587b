// Commands that this version does not carry yet. Each answers with code 1
// and says so, so scripts can tell it apart from a broker refusal.
#include "base/format.h"
#include "cli/handlers.h"

namespace tovi::cli {

failure notBuilt(std::string_view command) { return fail(1, format("tovi %s 在这个版本里还没有实现", command)); }

}  // namespace tovi::cli
