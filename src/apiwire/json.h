// Reading broker records: members match without regard to case, members a
// record does not define are ignored, a missing member reads as empty.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace tovi::apiwire {

using json = nlohmann::ordered_json;

// Parses a body, or fails with code 1 "broker 返回的内容无法解析：%v".
result<json> parse(std::string_view body);

// The parser's sentence about a text that is no valid JSON, without the
// bytes it had read last: those may be part of a secret value, and the
// sentence ends up in a message.
std::string parseErrorText(const json::exception& e);

// The member named key: an exact match first, else the first whose name
// equals key without regard to ASCII case. Null when absent or when v is not
// an object.
const json* member(const json& v, std::string_view key);

// The text of a string member; empty when absent, null or not a string.
std::string text(const json& v, std::string_view key);
// The value of a boolean member; false when absent or not a boolean.
bool flag(const json& v, std::string_view key);
// The value of an integer member; 0 when absent or not a number.
long long integer(const json& v, std::string_view key);

}  // namespace tovi::apiwire
