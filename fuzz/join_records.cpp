// The join's records over any bytes: the admin site's bootstrap document
// with its pin, the broker address rule (on the input, each of its lines
// and every address of an accepted document), the submit answer's confirm
// path and the status answer. An accepted address is an https origin
// without blanks or controls that the rule takes back unchanged; an accepted pin
// is 64 lower-case hexadecimal digits; a confirm path shown after the site
// keeps the site's host; the certificates of a status answer are the bytes
// their base64 carried.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "apiwire/join.h"
#include "apiwire/json.h"
#include "base/base64.h"
#include "broker/enrolment.h"
#include "broker/join_remote.h"
#include "cli/enrolment/join.h"
#include "property.h"

namespace {

using namespace tovi;
using fuzz::require;

bool noControlOrBlank(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

bool printableASCII(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x7F) return false;
  return noControlOrBlank(s);
}

bool lowerHex(std::string_view s) { return s.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

// The authority of an https URL: what follows "https://" up to the path.
std::string_view authority(std::string_view url) {
  url.remove_prefix(std::string_view("https://").size());
  return url.substr(0, url.find('/'));
}

void checkAddress(std::string_view address) {
  const auto a = broker::brokerURL(address);
  if (!a) return;
  require(a->base.starts_with("https://") && noControlOrBlank(a->base), "an accepted address is not an https URL");
  require(authority(a->base).size() + 8 == a->base.size(), "an accepted address has a path");
  require(authority(a->base).find_first_of("@\\?#") == std::string_view::npos,
          "an accepted address has a user or query");
  require(!a->host.empty() && authority(a->base).find(a->host) != std::string_view::npos,
          "an accepted address's host is not in it");
  const auto again = broker::brokerURL(a->base);
  require(again && again->base == a->base && again->host == a->host, "an accepted address does not read back");
}

void checkPin(std::string_view pin) {
  if (broker::validPin(pin)) require(pin.size() == 64 && lowerHex(pin), "an accepted pin is not 32 bytes in hex");
}

void checkBootstrap(std::string_view body) {
  const auto doc = broker::readJoinBootstrap(body);
  if (!doc) return;
  require(!doc->urls.empty(), "an accepted bootstrap has no address");
  require(doc->fingerprint.size() == 64 && lowerHex(doc->fingerprint), "an accepted bootstrap has no pin");
  for (const auto& u : doc->urls) checkAddress(u);
}

void checkSubmit(std::string_view body) {
  const auto r = apiwire::decodeRecord<apiwire::JoinSubmitResponse>(body);
  if (!r || !cli::safeConfirmPath(r->confirmPath)) return;
  const std::string site = "https://admin.test";
  const std::string link = site + r->confirmPath;
  require(printableASCII(link) && authority(link) == authority(site), "a confirm link leaves the site");
}

void checkStatus(std::string_view body) {
  const auto r = apiwire::decodeRecord<apiwire::JoinStatusResponse>(body);
  if (!r) return;
  const apiwire::json carried{{"cert_pem", base64Encode(r->certPEM)}, {"ca_pem", base64Encode(r->caPEM)}};
  const auto back = apiwire::decodeRecord<apiwire::JoinStatusResponse>(carried.dump());
  require(back && back->certPEM == r->certPEM && back->caPEM == r->caPEM, "a certificate is not its base64's bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkBootstrap(bytes);
  checkAddress(bytes);
  fuzz::eachLine(bytes, checkAddress);
  checkPin(bytes);
  fuzz::eachLine(bytes, checkPin);
  checkSubmit(bytes);
  checkStatus(bytes);
  return 0;
}
