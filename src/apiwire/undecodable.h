// The one failure for a broker body that does not decode.
#pragma once

#include <string_view>

#include "base/failure.h"

namespace tovi::apiwire {

// Code 1 "broker 返回的内容无法解析：%v"; why is the reader's sentence, which
// names at most one byte of the body.
failure undecodable(std::string_view why);

}  // namespace tovi::apiwire
