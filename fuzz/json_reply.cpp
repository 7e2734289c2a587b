// The reply decoders: any bytes go through the one reader and the records
// that the commands decode; none may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apiwire/credentials.h"
#include "apiwire/handoff.h"
#include "apiwire/raw_object.h"
#include "apiwire/remote.h"
#include "apiwire/work.h"
#include "ops/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  using namespace tovi;
  (void)apiwire::decodeWhoAmI(body);
  (void)apiwire::decodeCredentialList(body);
  (void)apiwire::decodeEnvResponse(body);
  (void)apiwire::decodeEnrollResponse(body);
  (void)apiwire::rawMembers(body);
  (void)ops::parseRequest(body);
  if (auto h = apiwire::decodeHandoff(body)) (void)apiwire::encodeHandoff(*h);
  (void)apiwire::decodeRecord<apiwire::WorkDetailResponse>(body);
  return 0;
}
