// The usage text and the help pages.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tovi::cli {

// The whole usage text, ending with a line feed.
std::string_view usageText();

// The help page of a key ("dns", "handoff create"), if there is one.
std::optional<std::string_view> helpPage(std::string_view key);

// Every key of the help table, in table order.
std::vector<std::string_view> helpKeys();

}  // namespace tovi::cli
