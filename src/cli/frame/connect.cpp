/*
 * Forwards each call to the broker function of the same name, passing callbacks copied from the
 * app record; nothing is cached between calls.
 */
#include "cli/frame/connect.h"

#include "broker/remote.h"
#include "cli/frame/app.h"

namespace tovi::cli {

broker::clientEnv brokerEnv(const app& a) {
  broker::clientEnv env;
  env.getenv = a.getenv;
  env.exists = a.exists;
  env.now = a.now;
  env.sleep = a.sleep;
  // With getwd unset or failing, cwd keeps its default and the call goes on.
  if (a.getwd) {
    if (auto wd = a.getwd(); wd) env.cwd = *wd;
  }
  env.version = a.version;
  // Captures the app by reference, so this callback must not run after the app is gone.
  env.warn = [&a](std::string_view text) { (void)a.eprint(text); };
  return env;
}

result<std::string> configDir(const app& a) { return broker::configDir(a.getenv); }

result<located> locate(const app& a) {
  broker::clientEnv env;
  env.getenv = a.getenv;
  env.exists = a.exists;
  return broker::locate(env);
}

result<client> open(const app& a, const located& where) { return broker::open(brokerEnv(a), where); }

result<client> connect(app& a) { return broker::connect(brokerEnv(a)); }

result<polledRequest> await(const app& a, const client& c, std::string_view id, std::chrono::nanoseconds wait) {
  return broker::await(brokerEnv(a), c, id, wait);
}

}  // namespace tovi::cli
