// The reply decoders: any bytes go through the one reader and the records
// that the commands decode, and an operation's result through the view of
// every infrastructure row; none may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apiwire/credentials.h"
#include "apiwire/handoff.h"
#include "apiwire/raw_object.h"
#include "apiwire/remote.h"
#include "apiwire/work.h"
#include "cli/infra/infra.h"
#include "cli/infra/infra_render.h"
#include "ops/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  using namespace tovi;
  (void)apiwire::decodeWhoAmI(body);
  (void)apiwire::decodeCredentialList(body);
  (void)apiwire::decodeEnvResponse(body);
  (void)apiwire::decodeEnrollResponse(body);
  (void)apiwire::rawMembers(body);
  if (auto r = ops::parseRequest(body); r && !r->Result.empty())
    for (const auto& row : cli::infraCommands()) (void)cli::formatResult(row.op, r->Result.text, size % 2 == 0);
  if (auto h = apiwire::decodeHandoff(body)) (void)apiwire::encodeHandoff(*h);
  (void)apiwire::decodeRecord<apiwire::WorkDetailResponse>(body);
  return 0;
}
