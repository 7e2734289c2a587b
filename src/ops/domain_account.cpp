/*
 * Decodes the answers of the domain operations and of the account listing. The record overloads
 * pass a table of JSON names and fields to readObject and return its outcome. Larger results build
 * on smaller ones: a search holds offers, which hold quotes, and the account listing holds
 * accounts, which hold zones. The expiry in the domain status takes a detour through a local
 * wrapper that turns the broker's zero time into an absent value.
 */
#include "ops/domain_account.h"

#include <string_view>

namespace tovi::ops {
namespace {

// The broker writes a time it does not know as the encoder's zero time,
// which lies before anything a timestamp holds; that text reads as absent.
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

// Gives one field a different reading rule: the wrapper's own type selects the overload below,
// while other optional timestamps keep the ordinary one.
struct zeroIsAbsent {
  // A reference, so the result lands directly in the wrapped field; the wrapper must not outlive
  // the record it points into.
  std::optional<timestamp>& time;
};

// "0001-01-01T00:00:00Z" leaves the field empty, while "2026-03-01T00:00:00Z" goes on to the
// ordinary reader and becomes a timestamp.
decoded readValue(const jsonValue& v, zeroIsAbsent& w) {
  // The type is tested before the text is taken. The comparison is exact, so the same instant
  // spelled with "+00:00" does not match and is left to the ordinary reader.
  if (v.isString() && v.str() == kZeroTime) {
    // Clears the field instead of merely skipping it, so an expiry from an earlier read into the
    // same record does not survive.
    w.time.reset();
    return {};
  }
  // The argument is the bare optional, not the wrapper, so this picks the general overload and
  // does not call itself again.
  return readValue(v, w.time);
}

}  // namespace

// Amounts stay whole numbers of cents: 1299 with the currency "USD" is 12.99 dollars, with no
// rounding on the way in.
decoded readValue(const jsonValue& v, DomainQuote& r) {
  return readObject(v, "DomainQuote",
                    {{"registrar", r.Registrar},
                     {"available", r.Available},
                     {"price_cents", r.PriceCents},
                     {"renewal_cents", r.RenewalCents},
                     {"currency", r.Currency},
                     {"reason", r.Reason}});
}

// The plain prices, the gd_ and nc_ members and the quotes list are filled independently. Nothing
// here compares them or derives one from another, so cheaper is also just the text that was
// received.
decoded readValue(const jsonValue& v, DomainOffer& r) {
  return readObject(v, "DomainOffer",
                    {{"name", r.Name},
                     {"registrable", r.Registrable},
                     {"reason", r.Reason},
                     {"tier", r.Tier},
                     {"currency", r.Currency},
                     {"price_cents", r.PriceCents},
                     {"renewal_cents", r.RenewalCents},
                     {"gd_registrable", r.GDRegistrable},
                     {"gd_reason", r.GDReason},
                     {"gd_first_cents", r.GDFirstCents},
                     {"nc_registrable", r.NCRegistrable},
                     {"nc_reason", r.NCReason},
                     {"nc_first_cents", r.NCFirstCents},
                     {"cheaper", r.Cheaper},
                     {"quotes", r.Quotes}});
}

// The two why_not texts stand beside the offers and do not replace them, so a result can carry
// both offers and a reason.
decoded readValue(const jsonValue& v, DomainSearchResult& r) {
  return readObject(v, "DomainSearchResult",
                    {{"cf", r.CF},
                     {"gd", r.GD},
                     {"nc", r.NC},
                     {"offers", r.Offers},
                     {"godaddy_why_not", r.GoDaddyWhyNot},
                     {"namecheap_why_not", r.NamecheapWhyNot}});
}

// ExpiresAt is a plain timestamp here, not an optional, so it has no absent state and does not
// pass through the zero-time wrapper.
decoded readValue(const jsonValue& v, DomainBought& r) {
  return readObject(v, "DomainBought",
                    {{"domain", r.Domain},
                     {"cf", r.CF},
                     {"project", r.Project},
                     {"years", r.Years},
                     {"currency", r.Currency},
                     {"amount_cents", r.AmountCents},
                     {"renewal_cents", r.RenewalCents},
                     {"expires_at", r.ExpiresAt},
                     {"main_zone", r.MainZone},
                     {"note", r.Note},
                     {"registrar", r.Registrar},
                     {"registrar_account", r.RegistrarAccount},
                     {"auto_renew_off", r.AutoRenewOff},
                     {"nameservers_set", r.NameServersSet},
                     {"zone_status", r.ZoneStatus}});
}

// The lists are spelled nameservers and expected_nameservers here, without the underscore that
// Domain and DomainOnboardResult have in name_servers.
decoded readValue(const jsonValue& v, DomainStatusResult& r) {
  // Has to be a named local, because its overload takes a non-const reference, and it must live
  // until readObject has returned. The value ends up in r.ExpiresAt, so nothing is copied back
  // afterwards.
  zeroIsAbsent expires{r.ExpiresAt};
  return readObject(v, "DomainStatusResult",
                    {{"domain", r.Domain},
                     {"project", r.Project},
                     {"registrar", r.Registrar},
                     {"zone_id", r.ZoneID},
                     {"zone_status", r.ZoneStatus},
                     {"dns_active", r.DNSActive},
                     {"nameservers", r.NameServers},
                     {"expected_nameservers", r.ExpectedNameServers},
                     {"auto_renew", r.AutoRenew},
                     {"expires_at", expires},
                     {"checked_at", r.CheckedAt}});
}

// Serves a result of its own and also the zones inside an account, so a change to this table
// affects both.
decoded readValue(const jsonValue& v, Domain& r) {
  return readObject(v, "Domain",
                    {{"name", r.Name},
                     {"status", r.Status},
                     {"cf", r.CF},
                     {"note", r.Note},
                     {"name_servers", r.NameServers},
                     {"protected", r.Protected}});
}

// Both spellings occur in this one object: name_servers is the list, nameservers_set the flag.
// Making them uniform would break the match with the JSON.
decoded readValue(const jsonValue& v, DomainOnboardResult& r) {
  return readObject(v, "DomainOnboardResult",
                    {{"domain", r.Domain},
                     {"registrar", r.Registrar},
                     {"account", r.Account},
                     {"cf", r.CF},
                     {"project", r.Project},
                     {"zone_status", r.ZoneStatus},
                     {"name_servers", r.NameServers},
                     {"nameservers_set", r.NameServersSet},
                     {"auto_renew_off", r.AutoRenewOff},
                     {"reused_zone", r.ReusedZone},
                     {"note", r.Note}});
}

decoded readValue(const jsonValue& v, DomainSettingsResult& r) {
  return readObject(v, "DomainSettingsResult",
                    {{"domain", r.Domain},
                     {"cf", r.CF},
                     {"visitor_location_headers", r.VisitorLocationHeaders},
                     {"origin_pulls", r.OriginPulls},
                     {"note", r.Note}});
}

// The table applies none of the defaults that the header names for an empty CredName, EnvName or
// Status; whoever uses the record has to substitute them.
decoded readValue(const jsonValue& v, DomainTokenInfo& r) {
  return readObject(v, "DomainTokenInfo",
                    {{"project", r.Project},
                     {"domain", r.Domain},
                     {"zone_id", r.ZoneID},
                     {"cf", r.CF},
                     {"cred_name", r.CredName},
                     {"env_name", r.EnvName},
                     {"permissions", r.Permissions},
                     {"token_id", r.TokenID},
                     {"token_hint", r.TokenHint},
                     {"status", r.Status},
                     {"rotated_at", r.RotatedAt},
                     {"grace", r.Grace},
                     {"note", r.Note}});
}

// The limits are plain integers starting at 0, so the finished record cannot tell a limit of 0
// from one that was never set.
decoded readValue(const jsonValue& v, AWSAccountInfo& r) {
  return readObject(v, "AWSAccountInfo",
                    {{"name", r.Name},
                     {"default_region", r.DefaultRegion},
                     {"regions", r.Regions},
                     {"types", r.Types},
                     {"max_servers", r.MaxServers},
                     {"hard_max_servers", r.HardMaxServers},
                     {"max_buckets", r.MaxBuckets},
                     {"hard_max_buckets", r.HardMaxBuckets},
                     {"ses_enabled", r.SESEnabled},
                     {"s3_enabled", r.S3Enabled},
                     {"rekognition_enabled", r.RekognitionEnabled},
                     {"protected", r.Protected}});
}

decoded readValue(const jsonValue& v, CFAccountInfo& r) {
  return readObject(v, "CFAccountInfo", {{"name", r.Name}, {"zones", r.Zones}});
}

// The member types differ although the names look alike: aws and cf are lists of records, gd and
// nc lists of plain text. Likewise project_zones holds only text, while the zones inside a cf
// entry are full Domain records.
decoded readValue(const jsonValue& v, Accounts& r) {
  return readObject(v, "Accounts",
                    {{"aws", r.AWS},
                     {"cf", r.CF},
                     {"gd", r.GD},
                     {"nc", r.NC},
                     {"default_aws", r.DefaultAWS},
                     {"default_cf", r.DefaultCF},
                     {"default_gd", r.DefaultGD},
                     {"default_nc", r.DefaultNC},
                     {"project", r.Project},
                     {"project_aws", r.ProjectAWS},
                     {"project_zones", r.ProjectZones},
                     {"project_gd", r.ProjectGD},
                     {"project_nc", r.ProjectNC}});
}

}  // namespace tovi::ops
