// The frame's side of the broker client: the client's view of the app
// record, and the client opened from it. The names commands use of the
// broker client are brought into this namespace here.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "broker/await.h"
#include "broker/client.h"

namespace tovi::cli {

struct app;

using broker::client;
using broker::decodeRequest;
using broker::errorFor;
using broker::headerList;
using broker::kReplyCap;
using broker::located;
using broker::millis;
using broker::polledRequest;
using broker::undecodable;

// The environment, file test, clock and sleep, working directory, version
// and standard error of the app, as the broker client takes them.
broker::clientEnv brokerEnv(const app& a);

// $TOVI_CONFIG_DIR, else the user configuration directory joined with "tovi".
result<std::string> configDir(const app& a);

result<located> locate(const app& a);
result<client> open(const app& a, const located& where);
// locate, then open, with no project.
result<client> connect(app& a);

// broker::await on the app's clock and sleep.
result<polledRequest> await(const app& a, const client& c, std::string_view id, std::chrono::nanoseconds wait);

}  // namespace tovi::cli
