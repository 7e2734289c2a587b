// Results of the domain operations (search, purchase, state, zones,
// onboarding, zone settings, the per-domain read-only token) and of the
// account listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/managed_grace.h"
#include "ops/reading.h"

namespace tovi::ops {

// One registrar's quote for a candidate domain.
struct DomainQuote {
  std::string Registrar;
  bool Available = false;
  std::int64_t PriceCents = 0;
  std::int64_t RenewalCents = 0;
  std::string Currency;
  std::string Reason;
};

// One candidate domain of a search, with the prices of each registrar.
struct DomainOffer {
  std::string Name;
  bool Registrable = false;
  std::string Reason;
  std::string Tier;
  std::string Currency;  // of the Cloudflare prices; empty: no price
  std::int64_t PriceCents = 0;
  std::int64_t RenewalCents = 0;
  bool GDRegistrable = false;
  std::string GDReason;
  std::int64_t GDFirstCents = 0;  // US dollar cents
  bool NCRegistrable = false;
  std::string NCReason;
  std::int64_t NCFirstCents = 0;  // US dollar cents
  std::string Cheaper;
  std::vector<DomainQuote> Quotes;
};

// domain.search
struct DomainSearchResult {
  std::string CF, GD, NC;
  std::vector<DomainOffer> Offers;
  std::string GoDaddyWhyNot;
  std::string NamecheapWhyNot;
};

// domain.buy
struct DomainBought {
  std::string Domain, CF, Project;
  int Years = 0;
  std::string Currency;
  std::int64_t AmountCents = 0;
  std::int64_t RenewalCents = 0;
  timestamp ExpiresAt;
  bool MainZone = false;
  std::string Note;
  std::string Registrar;  // "godaddy", "namecheap"; anything else: none
  std::string RegistrarAccount;
  bool AutoRenewOff = false;
  bool NameServersSet = false;
  std::string ZoneStatus;
};

// domain.status
struct DomainStatusResult {
  std::string Domain, Project, Registrar, ZoneID, ZoneStatus;
  bool DNSActive = false;
  std::vector<std::string> NameServers;
  std::vector<std::string> ExpectedNameServers;
  std::optional<bool> AutoRenew;  // absent: unknown
  std::optional<timestamp> ExpiresAt;
  timestamp CheckedAt;
};

// A Cloudflare zone: domain.add, and the zones of an account.
struct Domain {
  std::string Name, Status, CF, Note;
  std::vector<std::string> NameServers;
  bool Protected = false;
};

// domain.onboard
struct DomainOnboardResult {
  std::string Domain, Registrar, Account, CF, Project, ZoneStatus;
  std::vector<std::string> NameServers;
  bool NameServersSet = false;
  bool AutoRenewOff = false;
  bool ReusedZone = false;
  std::string Note;
};

// domain.settings
struct DomainSettingsResult {
  std::string Domain, CF;
  bool VisitorLocationHeaders = false;
  bool OriginPulls = false;
  std::string Note;
};

// domain.token.create, .status, .rotate, .revoke_old
struct DomainTokenInfo {
  std::string Project, Domain, ZoneID, CF;
  std::string CredName;  // empty: "CLOUDFLARE_API_TOKEN"
  std::string EnvName;   // empty: "CLOUDFLARE_API_TOKEN"
  std::vector<std::string> Permissions;
  std::string TokenID, TokenHint;
  std::string Status;  // empty: "active"
  std::optional<timestamp> RotatedAt;
  std::optional<ManagedKeyGrace> Grace;
  std::string Note;
};

struct AWSAccountInfo {
  std::string Name, DefaultRegion;
  std::vector<std::string> Regions, Types;
  int MaxServers = 0, HardMaxServers = 0, MaxBuckets = 0, HardMaxBuckets = 0;
  bool SESEnabled = false, S3Enabled = false, RekognitionEnabled = false;
  bool Protected = false;
};

struct CFAccountInfo {
  std::string Name;
  std::vector<Domain> Zones;
};

// account.list
struct Accounts {
  std::vector<AWSAccountInfo> AWS;
  std::vector<CFAccountInfo> CF;
  std::vector<std::string> GD, NC;
  std::string DefaultAWS, DefaultCF, DefaultGD, DefaultNC;
  std::string Project;
  std::vector<std::string> ProjectAWS, ProjectZones, ProjectGD, ProjectNC;
};

decoded readValue(const jsonValue& v, DomainQuote& r);
decoded readValue(const jsonValue& v, DomainOffer& r);
decoded readValue(const jsonValue& v, DomainSearchResult& r);
decoded readValue(const jsonValue& v, DomainBought& r);
decoded readValue(const jsonValue& v, DomainStatusResult& r);
decoded readValue(const jsonValue& v, Domain& r);
decoded readValue(const jsonValue& v, DomainOnboardResult& r);
decoded readValue(const jsonValue& v, DomainSettingsResult& r);
decoded readValue(const jsonValue& v, DomainTokenInfo& r);
decoded readValue(const jsonValue& v, AWSAccountInfo& r);
decoded readValue(const jsonValue& v, CFAccountInfo& r);
decoded readValue(const jsonValue& v, Accounts& r);

}  // namespace tovi::ops
