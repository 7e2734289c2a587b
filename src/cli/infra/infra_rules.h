// The rules the rows of the infrastructure table refer to: the shared value
// readers, each row's check, and each row's body builder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "cli/infra/infra.h"

namespace tovi::cli {

// The Paseo, SES, S3 and Rekognition rows and status, in table order.
std::vector<infraCmd> serviceRows();

// Value readers shared by the checks and the builders.

// The integer, or 0 when the text is missing or no integer.
std::int64_t intOrZero(std::string_view s);
// A given option must be an integer from low to high.
outcome checkIntRange(const options& o, std::string_view name, std::int64_t low, std::int64_t high);
// The first given option whose value is empty is refused.
outcome nonEmpty(const options& o, std::initializer_list<std::string_view> names);
// "8080" or "8000-8100"; no range check.
std::optional<std::pair<std::int64_t, std::int64_t>> parsePortRange(std::string_view text);
// on/true/1 or off/false/0, without regard to case or surrounding blanks.
result<bool> parseOnOff(std::string_view name, std::string_view value);

// Row checks.
outcome checkProjectInit(const options& o);
outcome checkServerDisk(const options& o);
outcome checkServerResize(const options& o);
outcome checkRevision(const options& o);
outcome checkDNSAdd(const options& o);
outcome checkDNSRemove(const options& o);
outcome checkPortOpen(const options& o);
outcome checkPortClose(const options& o);
outcome checkDomainSearch(const options& o);
outcome checkDomainBuy(const options& o);
outcome checkDomainOnboard(const options& o);
outcome checkDomainSettings(const options& o);
outcome checkPaseoCreate(const options& o);
outcome checkPaseoAdopt(const options& o);
outcome checkVersion(const options& o);
outcome checkProviderAdd(const options& o);
outcome checkSESSetup(const options& o);
outcome checkSESProductionAccess(const options& o);
outcome checkSESEvents(const options& o);
outcome checkS3Create(const options& o);
outcome checkS3Update(const options& o);
outcome checkRekognitionSetup(const options& o);

// Body builders, each of the form of paramsFn.
using json = apiwire::json;

json projectInitParams(argList pos, const options& o, const bodyContext& c);
json projectUpParams(argList pos, const options& o, const bodyContext& c);
json projectParams(argList pos, const options& o, const bodyContext& c);
json serverCreateParams(argList pos, const options& o, const bodyContext& c);
json serverResizeParams(argList pos, const options& o, const bodyContext& c);
json serverActionParams(argList pos, const options& o, const bodyContext& c);
json cloudFrontParams(std::string_view op, argList pos, const options& o);
json dnsAddParams(argList pos, const options& o, const bodyContext& c);
json dnsRemoveParams(argList pos, const options& o, const bodyContext& c);
json portOpenParams(argList pos, const options& o, const bodyContext& c);
json portCloseParams(argList pos, const options& o, const bodyContext& c);
json portListParams(argList pos, const options& o, const bodyContext& c);
json domainSearchParams(argList pos, const options& o, const bodyContext& c);
json domainBuyParams(argList pos, const options& o, const bodyContext& c);
json domainOnboardParams(argList pos, const options& o, const bodyContext& c);
json domainStatusParams(argList pos, const options& o, const bodyContext& c);
json domainAddParams(argList pos, const options& o, const bodyContext& c);
json domainRemoveParams(argList pos, const options& o, const bodyContext& c);
json domainSettingsParams(argList pos, const options& o, const bodyContext& c);
json domainTokenCreateParams(argList pos, const options& o, const bodyContext& c);
json domainTokenActionParams(argList pos, const options& o, const bodyContext& c);
json emptyParams(argList pos, const options& o, const bodyContext& c);
json paseoCreateParams(argList pos, const options& o, const bodyContext& c);
json paseoAdoptParams(argList pos, const options& o, const bodyContext& c);
json paseoPasswordParams(argList pos, const options& o, const bodyContext& c);
json paseoRotateParams(argList pos, const options& o, const bodyContext& c);
json paseoUpdateParams(argList pos, const options& o, const bodyContext& c);
json providerAddParams(argList pos, const options& o, const bodyContext& c);
json providerServer(argList pos, const options& o, const bodyContext& c);
json providerUpdateParams(argList pos, const options& o, const bodyContext& c);
json providerRemoveParams(argList pos, const options& o, const bodyContext& c);
json sesSetupParams(argList pos, const options& o, const bodyContext& c);
json sesDomainParams(argList pos, const options& o, const bodyContext& c);
json sesProductionAccessParams(argList pos, const options& o, const bodyContext& c);
json sesEventsParams(argList pos, const options& o, const bodyContext& c);
json s3CreateParams(argList pos, const options& o, const bodyContext& c);
json s3BucketParams(argList pos, const options& o, const bodyContext& c);
json s3DeleteParams(argList pos, const options& o, const bodyContext& c);
json s3UpdateParams(argList pos, const options& o, const bodyContext& c);
json rekognitionSetupParams(argList pos, const options& o, const bodyContext& c);
json rekognitionParams(argList pos, const options& o, const bodyContext& c);

}  // namespace tovi::cli
