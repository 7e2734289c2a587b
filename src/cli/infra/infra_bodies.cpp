// The request bodies of the project, server, CloudFront, DNS, port and
// domain rows, built from the parsed command line.
#include "base/text.h"
#include "cli/infra/infra_rules.h"
#include "ops/params.h"

namespace tovi::cli {
namespace {

// A missing option and one written as "--x=" both come out as empty text, so a builder that must
// tell them apart asks o.given() first. The result is a copy, so a record filled from it does not
// point into the options.
std::string opt(const options& o, std::string_view name) { return std::string(o.value(name)); }
std::string trimmed(const options& o, std::string_view name) { return std::string(trimSpace(o.value(name))); }

// false with --no-eip, absent otherwise: the broker decides by default.
std::optional<bool> eip(const options& o) {
  if (o.flag("no-eip")) return false;
  return std::nullopt;
}

}  // namespace

// Reads pos[0] without a size test, so the positional count in parseInfra has to guarantee it. The
// same holds for the other builders below that index pos unguarded.
json projectInitParams(argList pos, const options& o, const bodyContext& c) {
  ops::ProjectInitParams p{.Name = pos[0], .Up = o.flag("up"), .EIP = eip(o)};
  // The test is needed because calling an empty std::function throws std::bad_function_call, and a
  // builder must not fail. Without the callback Remotes keeps its default.
  if (c.repoRemotes) p.Remotes = c.repoRemotes();
  return ops::toJSON(p);
}

// The positionals are ignored: for a projectArg row, takeProjectArg has already moved the name
// into the project option and emptied pos.
json projectUpParams(argList, const options& o, const bodyContext& c) {
  return ops::toJSON(ops::ProjectParams{.Project = opt(o, "project"),
                                        .EgressIP = std::string(c.egressIP),
                                        .Zone = opt(o, "zone"),
                                        .EIP = eip(o),
                                        .NoTovi = o.flag("no-tovi")});
}

// Fills the same record as projectUpParams but sets the project alone; the other members keep
// their defaults.
json projectParams(argList, const options& o, const bodyContext&) {
  return ops::toJSON(ops::ProjectParams{.Project = opt(o, "project")});
}

// A missing --disk is sent on as DiskGiB 0. That cannot be confused with a written size that
// passed checkServerDisk, whose range starts at 20.
json serverCreateParams(argList, const options& o, const bodyContext& c) {
  return ops::toJSON(ops::ServerCreateParams{.Project = opt(o, "project"),
                                             .Region = opt(o, "region"),
                                             .Type = opt(o, "type"),
                                             .Name = opt(o, "name"),
                                             .EgressIP = std::string(c.egressIP),
                                             .AWS = opt(o, "aws"),
                                             .EIP = eip(o),
                                             .DiskGiB = intOrZero(o.value("disk")),
                                             .NoTovi = o.flag("no-tovi")});
}

// Whitespace around --type is dropped, so " t3.small " goes out as "t3.small". DiskGiB is 0 when
// --disk is missing, which checkServerResize permits as long as --type is given.
json serverResizeParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::ServerResizeParams{.Project = opt(o, "project"),
                                             .Server = pos[0],
                                             .Type = trimmed(o, "type"),
                                             .DiskGiB = intOrZero(o.value("disk"))});
}

json serverActionParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::ServerActionParams{.Project = opt(o, "project"), .Server = pos[0]});
}

// One builder for several operations, picked by op. Its signature therefore differs from paramsFn,
// and whoever puts it in a row has to supply op and drop the context.
json cloudFrontParams(std::string_view op, argList pos, const options& o) {
  const ops::CloudFrontSite site{.Project = opt(o, "project"), .SiteKey = pos[0]};
  // Parsed once for the prepare, activate and unbind branches. A missing revision gives 0, a value
  // checkRevision refuses.
  const std::int64_t revision = intOrZero(o.value("revision"));
  // This record and those of activate and unbind are filled by position, so the values here must
  // follow the order of the record's members.
  if (op == "cloudfront.ensure") return ops::toJSON(ops::CloudFrontEnsureParams{site, opt(o, "server"), ""});
  if (op == "cloudfront.prepare") {
    ops::CloudFrontPrepareParams p{site};
    p.Domain = opt(o, "domain");
    p.IncludeWWW = o.flag("www");
    p.DNSMode = opt(o, "dns-mode");
    p.ExpectedRevision = revision;
    return ops::toJSON(p);
  }
  if (op == "cloudfront.activate") return ops::toJSON(ops::CloudFrontActivateParams{site, opt(o, "change"), revision});
  if (op == "cloudfront.unbind")
    return ops::toJSON(ops::CloudFrontUnbindParams{site, revision, o.flag("cancel-pending")});
  // An op that matched no branch gets the project and site key alone. An operation with further
  // parameters needs its own branch above.
  return ops::toJSON(site);
}

json dnsAddParams(argList pos, const options& o, const bodyContext&) {
  // To, TXT and MX are all copied, but after checkDNSAdd exactly one of them was given; the other
  // two are empty text.
  ops::DNSAddParams p{.Project = opt(o, "project"),
                      .Host = pos[0],
                      .To = opt(o, "to"),
                      .NoProxy = o.flag("no-proxy"),
                      .Zone = opt(o, "zone"),
                      .TXT = opt(o, "txt"),
                      .MX = opt(o, "mx"),
                      .TTL = intOrZero(o.value("ttl"))};
  // Assigned only when written, because 0 is itself a valid priority: "--priority 0" sets 0, while
  // leaving the option out does not touch the member.
  if (o.given("priority")) p.Priority = intOrZero(o.value("priority"));
  return ops::toJSON(p);
}

json dnsRemoveParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::DNSRemoveParams{.Project = opt(o, "project"), .Record = pos[0], .TXT = opt(o, "txt")});
}

json portOpenParams(argList pos, const options& o, const bodyContext&) {
  // "8000-8100" gives 8000 and 8100, and "8080" gives 8080 twice. The fallback 0, 0 keeps the
  // builder from failing; text that does not parse has already been refused by checkPortOpen.
  const auto range = parsePortRange(pos[1]).value_or(std::pair<std::int64_t, std::int64_t>{0, 0});
  // The option --from fills CIDR, while the members From and To are the ends of the port range out
  // of pos[1].
  return ops::toJSON(ops::PortOpenParams{.Project = opt(o, "project"),
                                         .Server = pos[0],
                                         .Protocol = o.flag("udp") ? "udp" : "tcp",
                                         .From = range.first,
                                         .To = range.second,
                                         .CIDR = opt(o, "from"),
                                         .Note = opt(o, "note")});
}

// checkPortClose requires pos[1] to be a positive integer, so after it the 0 of intOrZero does not
// occur as a rule number.
json portCloseParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::PortCloseParams{.Project = opt(o, "project"), .Server = pos[0], .Rule = intOrZero(pos[1])});
}

json portListParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::PortListParams{.Project = opt(o, "project"), .Server = pos[0]});
}

// Limit 0 can only mean that --limit was missing, since checkDomainSearch accepts 1 to 20.
json domainSearchParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::DomainSearchParams{.Project = opt(o, "project"),
                                             .Query = pos[0],
                                             .Limit = intOrZero(o.value("limit")),
                                             .CF = opt(o, "cf"),
                                             .GD = opt(o, "gd"),
                                             .NC = opt(o, "nc")});
}

// --registrar is copied as written, because checkDomainBuy compares it exactly;
// domainOnboardParams has to normalise its own.
json domainBuyParams(argList pos, const options& o, const bodyContext&) {
  ops::DomainBuyParams p;
  p.Project = opt(o, "project");
  p.Domain = pos[0];
  p.Years = intOrZero(o.value("years"));
  p.CF = opt(o, "cf");
  p.GD = opt(o, "gd");
  p.NC = opt(o, "nc");
  p.Registrar = opt(o, "registrar");
  return ops::toJSON(p);
}

// The registrar goes through the same trimming and lower-casing as in checkDomainOnboard, so "
// GoDaddy " is accepted there and sent as "godaddy". If the two differed, the text sent would not
// be the text that was checked.
json domainOnboardParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::DomainOnboardParams{.Domain = pos[0],
                                              .Registrar = asciiLower(trimSpace(o.value("registrar"))),
                                              .Account = trimmed(o, "account"),
                                              .CF = trimmed(o, "cf"),
                                              .Project = trimmed(o, "project"),
                                              .DisableAutoRenew = o.flag("disable-auto-renew")});
}

json domainStatusParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::DomainStatusParams{.Project = opt(o, "project"), .Domain = pos[0]});
}

json domainAddParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::DomainAddParams{.Domain = pos[0], .CF = opt(o, "cf")});
}

json domainRemoveParams(argList pos, const options&, const bodyContext&) {
  return ops::toJSON(ops::DomainRemoveParams{.Domain = pos[0]});
}

json domainSettingsParams(argList pos, const options& o, const bodyContext&) {
  ops::DomainSettingsParams p{.Project = opt(o, "project"), .Domain = pos[0]};
  // Each setting is assigned only when its option was given, so "off" stays distinct from "not
  // mentioned". checkDomainSettings has already run the same parseOnOff, which leaves
  // value_or(false) as a mere fallback.
  if (o.given("visitor-location-headers"))
    p.VisitorLocationHeaders =
        parseOnOff("visitor-location-headers", o.value("visitor-location-headers")).value_or(false);
  if (o.given("origin-pulls")) p.OriginPulls = parseOnOff("origin-pulls", o.value("origin-pulls")).value_or(false);
  return ops::toJSON(p);
}

// ReadOnly is fixed to true here and in domainTokenActionParams; no option influences it.
json domainTokenCreateParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::DomainTokenParams{.Project = opt(o, "project"), .Domain = pos[0], .ReadOnly = true});
}

// The domain may be left out. The test on pos is required, as indexing an empty span is undefined
// behaviour.
json domainTokenActionParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::DomainTokenParams{
      .Project = opt(o, "project"), .Domain = pos.empty() ? std::string() : pos[0], .ReadOnly = true});
}

// Gives an empty object rather than null, because a row's body has to be a JSON object.
json emptyParams(argList, const options&, const bodyContext&) { return json::object(); }

}  // namespace tovi::cli
