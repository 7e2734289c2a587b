// The parameters of the broker's operations: one record per request body,
// and its JSON form. toJSON writes the members in the record's order; a
// member whose value is empty (empty text, 0, false, empty list, absent) is
// left out unless the record says it is always written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiwire/json.h"

namespace tovi::ops {

using json = apiwire::json;

// The order of the members matters twice: it is the order in the JSON, and designated initialisers
// have to follow it as well. No member here is always written, so a default record gives an empty
// object.
struct ProjectParams {
  std::string Project{};
  std::string EgressIP{};
  std::string Zone{};
  // Three states: unset, false and true. A plain bool could not tell an explicit false from no
  // choice at all.
  std::optional<bool> EIP{};
  bool NoTovi = false;
};

struct ProjectInitParams {
  std::string Name{};  // always written
  std::string AWS{};
  std::string CF{};
  std::string Zone{};
  // An empty list is left out, so the broker cannot tell it from a list that was never given.
  std::vector<std::string> Remotes{};
  bool Up = false;
  std::optional<bool> EIP{};
  bool Choose = false;
};

struct ServerCreateParams {
  std::string Project{};
  std::string Region{};
  std::string Type{};
  std::string Name{};
  std::string EgressIP{};
  std::string AWS{};
  std::optional<bool> EIP{};
  // Counted in GiB, so 40 means 40 GiB; 0 is left out and states no size.
  std::int64_t DiskGiB = 0;
  bool NoTovi = false;
};

// Type and DiskGiB are independent. With Server "web-1", an empty Type and DiskGiB 40, the body
// names the server and the new size but no type.
struct ServerResizeParams {
  std::string Project{};
  std::string Server{};  // always written
  std::string Type{};
  std::int64_t DiskGiB = 0;
};

// Also the body of server delete.
struct ServerActionParams {
  std::string Project{};
  std::string Server{};  // always written
};
using ServerDeleteParams = ServerActionParams;

// Both members always written; also the first two of every CloudFront body.
struct CloudFrontSite {
  // Written even when empty, unlike the Project of most other records.
  std::string Project{};
  std::string SiteKey{};
};

// The base counts as the first element in aggregate initialisation and takes its own braces, as in
// {{"shop", "main"}, "web-1"}. Designated initialisers cannot name the inherited members.
struct CloudFrontEnsureParams : CloudFrontSite {
  std::string Server{};  // always written
  std::string Profile{};
};

struct CloudFrontPrepareParams : CloudFrontSite {
  std::string Domain{};     // always written
  // Written even when false, so the choice against the www name is explicit in the body.
  bool IncludeWWW = false;  // always written
  std::string DNSMode{};
  bool AllowReplace = false;
  // Written even when 0, so that revision 0 is stated and not mistaken for a missing one. The type
  // matches CloudFrontInfo::Revision.
  std::int64_t ExpectedRevision = 0;  // always written
};

struct CloudFrontActivateParams : CloudFrontSite {
  std::string ChangeID{};             // always written
  std::int64_t ExpectedRevision = 0;  // always written
};

struct CloudFrontUnbindParams : CloudFrontSite {
  std::int64_t ExpectedRevision = 0;  // always written
  // Left out when false, so the body mentions pending work only when it is to be cancelled.
  bool CancelPending = false;
};

struct DNSAddParams {
  std::string Project{};
  std::string Host{};  // always written
  std::string To{};
  bool NoProxy = false;
  std::string Zone{};
  std::string TXT{};
  std::string MX{};
  // Optional because 0 is a valid MX preference and must stay distinct from unset. TTL below has
  // no such need: its 0 is simply left out.
  std::optional<std::int64_t> Priority{};
  std::int64_t TTL = 0;
};

// Every member can be left out, so the record itself does not ensure that anything identifies the
// DNS record; the caller has to fill that in.
struct DNSRemoveParams {
  std::string Project{};
  std::string Record{};
  // 0 means that no number is given, since a 0 never reaches the body.
  std::int64_t RecordID = 0;
  std::string TXT{};
  // The optional keeps "no snapshot" apart from a snapshot that is an empty object.
  std::optional<json> Snapshot{};
};

// Every member always written.
struct PortOpenParams {
  std::string Project{};
  std::string Server{};
  std::string Protocol{};
  // Goes out even when unset, then as an explicit 0. It is 64 bits wide here, while PortRule reads
  // its From back as int.
  std::int64_t From = 0;
  std::int64_t To = 0;
  std::string CIDR{};
  std::string Note{};
};

// Every member always written.
struct PortCloseParams {
  std::string Project{};
  std::string Server{};
  // The rule's id, of the same type as PortResult::Rule, so the id returned on opening can be
  // passed on unchanged.
  std::int64_t Rule = 0;
};

struct PortListParams {
  std::string Project{};
  std::string Server{};  // always written
};

struct DomainSearchParams {
  std::string Project{};
  std::string Query{};
  std::string Keyword{};
  // 0 is left out, so it cannot ask for zero results; it only means that no limit is stated.
  std::int64_t Limit = 0;
  std::string CF{};
  std::string GD{};
  std::string NC{};
};

// Every member always written.
struct Agreement {
  std::string Type{};
  std::string Title{};
  std::string URL{};
};

struct DomainBuyParams {
  std::string Project{};
  std::string Domain{};  // always written
  std::int64_t Years = 0;
  std::string CF{};
  std::string GD{};
  std::string NC{};
  std::string Registrar{};
  // Filled by the broker's own purchase flow; this client leaves them empty.
  std::string Currency{};
  // At their defaults these members add nothing to the body, so a purchase sent by this client
  // carries no prices, reasons, record references or agreements.
  std::int64_t PriceCents = 0;
  std::int64_t RenewalCents = 0;
  std::int64_t CFFirstCents = 0;
  std::int64_t GDFirstCents = 0;
  std::int64_t NCFirstCents = 0;
  std::string CFWhyNot{};
  std::string GDWhyNot{};
  std::string NCWhyNot{};
  std::string GoDaddyAccount{};
  std::string GoDaddyRecordProject{};
  std::string GoDaddyRecord{};
  std::int64_t GoDaddyRecordVersion = 0;
  // The only list of records among these parameters; the other lists hold plain text.
  std::vector<Agreement> Agreements{};
  std::string NamecheapAccount{};
  std::string NamecheapRecordProject{};
  std::string NamecheapRecord{};
  std::int64_t NamecheapRecordVersion = 0;
};

struct DomainOnboardParams {
  std::string Domain{};     // always written
  std::string Registrar{};  // always written
  std::string Account{};    // always written
  std::string CF{};
  std::string Project{};
  // False is left out, so the body mentions automatic renewal only when it is to be switched off.
  bool DisableAutoRenew = false;
};

struct DomainStatusParams {
  std::string Project{};
  std::string Domain{};  // always written
};

struct DomainAddParams {
  std::string Project{};
  std::string Domain{};  // always written
  std::string CF{};
  std::string CFAccount{};
};

struct DomainRemoveParams {
  std::string Domain{};  // always written
};

struct DomainSettingsParams {
  std::string Project{};
  std::string Domain{};  // always written
  // Unset and false are different requests: unset says nothing about the setting, false names it
  // with a value. The same holds for OriginPulls.
  std::optional<bool> VisitorLocationHeaders{};
  std::optional<bool> OriginPulls{};
};

struct DomainTokenParams {
  std::string Project{};
  std::string Domain{};
  bool ReadOnly = false;
};

struct PaseoCreateParams {
  std::string Project{};
  std::string Name{};  // always written
  std::string Zone{};
  std::string AWS{};
  std::string Region{};
  std::string Type{};
  std::int64_t DiskGiB = 0;
  std::optional<bool> EIP{};
  std::vector<std::string> Origins{};
  std::string EgressIP{};
  bool NoTovi = false;
};

struct PaseoAdoptParams {
  std::string Project{};
  std::string Server{};  // always written
  std::string Host{};
  bool Restart = false;
};

struct PaseoPasswordParams {
  std::string Project{};
  std::string Server{};  // always written
};

struct PaseoRotateParams {
  std::string Project{};
  std::string Server{};  // always written
  bool Restart = false;
};

struct PaseoUpdateParams {
  std::string Project{};
  std::string Server{};  // always written
  // An empty version is left out, so the body then names the server without any version.
  std::string Version{};
  bool Restart = false;
};

struct PaseoProviderParams {
  std::string Project{};
  std::string Server{};  // always written
  std::string ID{};
  std::string Agent{};
  bool Host = false;
  std::string Label{};
  std::string Version{};
  std::string Country{};
  bool Purge = false;
  bool Force = false;
};

struct SESSetupParams {
  std::string Project{};
  std::string Zone{};
  std::string AWS{};
  std::string Region{};
  std::string MailFrom{};
  bool DMARC = false;
};

struct SESDomainParams {
  std::string Project{};
  std::string Zone{};
  std::string Region{};
};

struct SESProductionAccessParams {
  std::string Project{};
  std::string Zone{};
  std::string Region{};
  std::string MailType{};
  // Sent even when empty, as is the description below, so the broker gets an empty text and not a
  // missing member.
  std::string WebsiteURL{};          // always written
  std::string UseCaseDescription{};  // always written
  std::vector<std::string> ContactEmails{};
};

struct SESEventsParams {
  std::string Project{};
  std::string ConfigSet{};  // always written
  std::string Endpoint{};   // always written
  std::vector<std::string> Types{};
  std::string Topic{};
  std::string AWS{};
  std::string Region{};
};

struct S3CreateParams {
  std::string Project{};
  std::string Name{};  // always written
  std::string AWS{};
  std::string Region{};
  // A plain bool is enough on creation, where there is no earlier setting that an unset value
  // would have to leave alone; S3UpdateParams needs an optional.
  bool PublicRead = false;
  bool Versioning = false;
  std::vector<std::string> CORS{};
};

struct S3BucketParams {
  std::string Project{};
  std::string Name{};  // always written
  bool Force = false;
};

struct S3UpdateParams {
  std::string Project{};
  std::string Name{};  // always written
  // Unset leaves this out of the update, while false states that public reading is to be off.
  // Versioning works the same way.
  std::optional<bool> PublicRead{};
  std::optional<bool> Versioning{};
  std::vector<std::string> CORS{};
  // Needed because an empty CORS list is left out of the body and so cannot express removal.
  bool ClearCORS = false;
  // Optional, so that 0 remains distinct from unset; ExpireDays, a plain number, loses its 0.
  std::optional<std::int64_t> AbortIncompleteMultipartDays{};
  std::string ExpirePrefix{};
  std::int64_t ExpireDays = 0;
  // As with ClearCORS, removal needs a flag of its own, since empty lifecycle members leave no
  // trace in the body.
  bool ClearLifecycle = false;
  bool SyncPolicy = false;
};

struct RekognitionSetupParams {
  std::string Project{};
  std::string Collection{};  // always written
  std::string AWS{};
  std::string Region{};
};

struct RekognitionParams {
  std::string Project{};
  // Left out when empty, whereas RekognitionSetupParams always writes its collection.
  std::string Collection{};
  std::string Region{};
};

// The overload is chosen by the record's type, so name that type at the call: a bare list such as
// {"shop", "web-1"} fits several of these records and is ambiguous. A field added to a record also
// needs its place in the matching overload, or it will not reach the JSON.
json toJSON(const ProjectParams& p);
json toJSON(const ProjectInitParams& p);
json toJSON(const ServerCreateParams& p);
json toJSON(const ServerResizeParams& p);
// Serves server delete too, because ServerDeleteParams is an alias for the same type and cannot
// have an overload of its own.
json toJSON(const ServerActionParams& p);
// Also accepts any type derived from CloudFrontSite that lacks an overload, and then sees only the
// two base members. A new derived body therefore needs its own toJSON; otherwise the call still
// compiles and drops the rest.
json toJSON(const CloudFrontSite& p);
json toJSON(const CloudFrontEnsureParams& p);
json toJSON(const CloudFrontPrepareParams& p);
json toJSON(const CloudFrontActivateParams& p);
json toJSON(const CloudFrontUnbindParams& p);
json toJSON(const DNSAddParams& p);
json toJSON(const DNSRemoveParams& p);
json toJSON(const PortOpenParams& p);
json toJSON(const PortCloseParams& p);
json toJSON(const PortListParams& p);
json toJSON(const DomainSearchParams& p);
json toJSON(const Agreement& p);
json toJSON(const DomainBuyParams& p);
json toJSON(const DomainOnboardParams& p);
json toJSON(const DomainStatusParams& p);
json toJSON(const DomainAddParams& p);
json toJSON(const DomainRemoveParams& p);
json toJSON(const DomainSettingsParams& p);
json toJSON(const DomainTokenParams& p);
json toJSON(const PaseoCreateParams& p);
json toJSON(const PaseoAdoptParams& p);
json toJSON(const PaseoPasswordParams& p);
json toJSON(const PaseoRotateParams& p);
json toJSON(const PaseoUpdateParams& p);
json toJSON(const PaseoProviderParams& p);
json toJSON(const SESSetupParams& p);
json toJSON(const SESDomainParams& p);
json toJSON(const SESProductionAccessParams& p);
json toJSON(const SESEventsParams& p);
json toJSON(const S3CreateParams& p);
json toJSON(const S3BucketParams& p);
json toJSON(const S3UpdateParams& p);
json toJSON(const RekognitionSetupParams& p);
json toJSON(const RekognitionParams& p);

}  // namespace tovi::ops
