// One path segment of a request URL: an id or name from the user or the
// broker, escaped so that "/", "?", "%" and the like stay inside it.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tovi {

// Letters, digits, "-", "_", ".", "~" and "$&+:=@" are kept; every other
// byte is written as "%XX". A segment that is exactly "." or ".." has its
// dots escaped too, so no server or proxy on the way takes it for a step up.
std::string pathEscape(std::string_view segment);

// A query component as HTML forms encode it: letters, digits and "-_.~"
// kept, a blank as "+", every other byte as "%XX".
std::string queryEscape(std::string_view s);

// The path, then "?" and the keys with non-empty values in sorted order,
// joined by "&"; the path alone when no value is set.
std::string withQuery(std::string path, const std::map<std::string_view, std::string_view>& keys);

}  // namespace tovi
