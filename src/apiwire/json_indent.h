// A JSON body re-indented by two spaces, every token kept as sent: member
// order, the exact text of every string and number.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovi::apiwire {

// The body (white space round it dropped) re-indented, then a line feed; or
// the JSON grammar's error text.
std::expected<std::string, std::string> indentJSON(std::string_view body);

}  // namespace tovi::apiwire
