// Small text helpers shared by the rules that read outside text: white space
// as Unicode defines it, trimming, splitting into words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

// Unicode white space: tab, line feed, vertical tab, form feed, carriage
// return, space, U+0085, U+00A0 and the other space separators.
bool isSpaceRune(std::int32_t r);

// s without white space at either end.
std::string_view trimSpace(std::string_view s);

// The words of s between runs of white space.
std::vector<std::string_view> fields(std::string_view s);

// The items of a comma-separated list, each trimmed of white space, empty
// ones dropped.
std::vector<std::string> splitItems(std::string_view text);

// A decimal integer: an optional "+" or "-", then one or more digits and
// nothing else, from -9223372036854775808 to 9223372036854775807.
std::optional<std::int64_t> parseInt64(std::string_view s);

// The value of a hexadecimal digit of either case; -1 for any other byte.
int hexDigitValue(char c);
// The bytes in lower-case hexadecimal, two digits a byte.
std::string hexLower(std::string_view bytes);

// A system's error text as this program's messages show it: the first
// letter lowered ("No such file" reads "no such file").
std::string reasonCase(std::string reason);

// ASCII letters lowered; every other byte kept.
std::string asciiLower(std::string_view s);
// ASCII letters raised; every other byte kept.
std::string asciiUpper(std::string_view s);
bool equalFoldASCII(std::string_view a, std::string_view b);

}  // namespace tovi
