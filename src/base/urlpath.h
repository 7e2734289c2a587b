// One path segment of a request URL: an id or name from the user or the
// broker, escaped so that "/", "?", "%" and the like stay inside it.
#pragma once

#include <string>
#include <string_view>

namespace tovi {

// Letters, digits, "-", "_", ".", "~" and "$&+:=@" are kept; every other
// byte is written as "%XX". A segment that is exactly "." or ".." has its
// dots escaped too, so no server or proxy on the way takes it for a step up.
std::string pathEscape(std::string_view segment);

}  // namespace tovi
