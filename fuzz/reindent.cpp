// The re-indenter of --json: any bytes; what it accepts must come back as
// valid JSON that the reader takes too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apiwire/json.h"
#include "apiwire/json_indent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto text = tovi::apiwire::indentJSON(body);
  if (text && tovi::apiwire::checkJSON(*text)) std::abort();  // indented into something that is not JSON
  return 0;
}
