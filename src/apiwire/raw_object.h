// A JSON object taken apart into its members with every value kept as the
// exact text the broker sent, so members can be replaced without touching
// the others.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace tovi::apiwire {

// Member name to the raw text of its value; a name given twice keeps its
// last value. Encoded in ascending byte order of the names.
using rawObject = std::map<std::string, std::string>;

// The members of an object body; null gives no members. Anything else that
// is not an object is an error (its text).
std::expected<rawObject, std::string> rawMembers(std::string_view body);

// The object as compact JSON text, or the encoder's error.
std::expected<std::string, std::string> encodeRaw(const rawObject& members);

// A text as a JSON string literal, or the encoder's error.
std::expected<std::string, std::string> jsonString(std::string_view text);

}  // namespace tovi::apiwire
