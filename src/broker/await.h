// Waiting on a request at the broker: the wait through approval to a final
// state, on the long poll.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "broker/client.h"
#include "broker/long_poll.h"
#include "ops/request.h"

namespace tovi::broker {

// A request body and the record read from it.
struct polledRequest {
  std::string body;
  ops::Request req;
};

// Reads a request body, or fails with "broker 返回的内容无法解析：%v".
result<ops::Request> decodeRequest(std::string_view body);

// Polls until the request is final or the wait is over; the last poll's
// body and record. Ctrl-C ends the wait at once with code 6 (the request
// goes on at the broker).
result<polledRequest> await(const clientEnv& env, const client& c, std::string_view id, std::chrono::nanoseconds wait);

}  // namespace tovi::broker
