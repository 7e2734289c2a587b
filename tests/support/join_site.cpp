/*
 * Joins two TLS servers and a harness into one setting for join tests: the admin site hands out
 * the broker's address and pin, and the broker plays back scripted answers. The join handler keeps
 * the signing request, and the status handler later signs that request when the script says so, so
 * a delivered answer needs a join before it. Both handlers share their state under one mutex.
 */
#include "support/join_site.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "apiwire/json.h"
#include "base/base64.h"
#include "base/format.h"
#include "broker/enrolment.h"

namespace tovi::testing {
namespace {

// Puts the CA's certificate after the leaf, so the chain also carries the certificate whose
// fingerprint can be pinned.
issued chained(const testCA& ca) {
  issued s = ca.server({"broker.test"}, {"127.0.0.1"});
  s.certPEM += ca.certPEM();
  return s;
}

std::string pinOf(const std::string& pem) {
  auto c = tovi::broker::parseCert(pem);
  return c ? tovi::broker::fingerprint(c->get()) : std::string();
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not expanded again.
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

// The CAs are declared before the two servers in the struct and so exist when their certificates
// are issued here. With another serverCA the pin and the client CA still come from brokerCA, which
// gives a broker that does not match its pin.
joinSite::joinSite(const testCA* serverCA)
    : admin(tlsBrokerOptions{.server = adminCA.server({"admin.test"}, {"127.0.0.1"}), .tls12Only = true}),
      b(tlsBrokerOptions{.server = chained(serverCA ? *serverCA : brokerCA),
                         .clientCA = brokerCA.certPEM(),
                         .clientCertOptional = true}) {
  h.clock = std::chrono::system_clock::now();  // the issued certificates are checked against it
  h.terminal = true;
  h.hostName = "Ann's-Laptop.local";
  h.env["SSL_CERT_FILE"] = h.home().write("admin-roots.pem", adminCA.certPEM());
  dir = h.env["TOVI_CONFIG_DIR"];
  bootstrap({b.url()});
  b.on("POST", "/v1/remote/join", [this](const recordedRequest& req) {
    const auto body = apiwire::json::parse(req.body, nullptr, false);
    std::lock_guard lock(mu_);
    lastCSR_ = base64Decode(body.value("csr", std::string())).value_or("");
    return reply::json(accept);
  });
  b.on("POST", "/v1/remote/join/status", [this](const recordedRequest&) {
    std::lock_guard lock(mu_);
    // With two entries the indexes served are 0, 1, 1 and so on. The list needs at least one
    // entry, since at() throws on an empty one.
    std::string answer = status.at(std::min(statusServed_++, status.size() - 1));
    if (answer.find("{delivered}") != std::string::npos) {
      // Signed at answer time, so the certificate belongs to the latest join request.
      const std::string cert = brokerCA.signRequest(lastCSR_, inDays(365));
      replaceAll(answer, "{delivered}",
                 format(R"("cert_pem":%q,"ca_pem":%q)", base64Encode(cert), base64Encode(brokerCA.certPEM())));
    }
    // An entry such as "HTTP 503 {}" sets the status too: the code is the three characters from
    // index 5, and the body starts at index 9, after one separator.
    if (answer.starts_with("HTTP ")) {
      const int code = std::stoi(answer.substr(5, 3));
      return reply::json(answer.substr(9), code);
    }
    return reply::json(answer);
  });
  b.on("GET", "/v1/whoami", reply::json(R"({"identity":"host:host-7","kind":"host","frozen":false})"));
}

std::string joinSite::pin() const { return pinOf(brokerCA.certPEM()); }

std::string joinSite::delivered(std::string_view extra) {
  // The text is not valid JSON until the status handler replaces the bare {delivered} with two
  // members.
  std::string out = R"({"state":"delivered","employee":"ann","host":"host-7",{delivered})";
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

void joinSite::bootstrap(const std::vector<std::string>& urls, std::string fingerprint) {
  apiwire::json doc = apiwire::json::object();
  doc["urls"] = urls;
  doc["fingerprint"] = fingerprint.empty() ? pin() : fingerprint;
  admin.on("GET", "/client/join.json", reply::json(doc.dump()));
}

std::vector<recordedRequest> joinSite::joinRequests() const {
  std::vector<recordedRequest> out;
  for (auto& r : b.requests())
    if (r.target == "/v1/remote/join") out.push_back(r);
  return out;
}

std::vector<recordedRequest> joinSite::statusRequests() const {
  std::vector<recordedRequest> out;
  for (auto& r : b.requests())
    if (r.target == "/v1/remote/join/status") out.push_back(r);
  return out;
}

std::vector<std::string> joinSite::files() const {
  std::vector<std::string> out;
  // A directory not yet created counts as empty, so a test can check that nothing was written.
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tovi::testing
