// The request bodies of the Paseo, SES, S3 and Rekognition rows, built from
// the parsed command line.
#include "base/text.h"
#include "cli/infra/infra_rules.h"
#include "ops/params.h"

namespace tovi::cli {
namespace {

// Copies the value out of the options; missing and empty options look the same here, so
// s3UpdateParams asks o.given() where the difference counts.
std::string opt(const options& o, std::string_view name) { return std::string(o.value(name)); }

// An on/off pair of flags: true, false, or absent with neither.
std::optional<bool> flagPair(const options& o, std::string_view on, std::string_view off) {
  // If both flags were set, the first would win silently. checkS3Update therefore refuses both
  // pairs that are read through this function.
  if (o.flag(on)) return true;
  if (o.flag(off)) return false;
  return std::nullopt;
}

}  // namespace

// Origins is an empty list when --origins is missing. When the option is given, checkPaseoCreate
// has made sure that it splits into at least one item. DiskGiB is 0 without --disk, below the 20
// that the check accepts as a minimum.
json paseoCreateParams(argList pos, const options& o, const bodyContext& c) {
  ops::PaseoCreateParams p{.Project = opt(o, "project"),
                           .Name = pos[0],
                           .Zone = opt(o, "zone"),
                           .AWS = opt(o, "aws"),
                           .Region = opt(o, "region"),
                           .Type = opt(o, "type"),
                           .DiskGiB = intOrZero(o.value("disk")),
                           .Origins = splitItems(o.value("origins")),
                           .EgressIP = std::string(c.egressIP),
                           .NoTovi = o.flag("no-tovi")};
  // EIP is either false or left unset; nothing on the command line makes it true.
  if (o.flag("no-eip")) p.EIP = false;
  return ops::toJSON(p);
}

// Host is empty only when --host was left out, as checkPaseoAdopt refuses an empty value. Restart
// is a plain flag: not given means false, not absent.
json paseoAdoptParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::PaseoAdoptParams{
      .Project = opt(o, "project"), .Server = pos[0], .Host = opt(o, "host"), .Restart = o.flag("restart")});
}

json paseoPasswordParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::PaseoPasswordParams{.Project = opt(o, "project"), .Server = pos[0]});
}

// Restart is false unless the flag was written, as in the adopt and update builders, so a restart
// has to be asked for on each command line.
json paseoRotateParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(
      ops::PaseoRotateParams{.Project = opt(o, "project"), .Server = pos[0], .Restart = o.flag("restart")});
}

// An empty Version means that --version was missing, because checkVersion refuses "--version=".
json paseoUpdateParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::PaseoUpdateParams{
      .Project = opt(o, "project"), .Server = pos[0], .Version = opt(o, "version"), .Restart = o.flag("restart")});
}

// Host is a yes/no flag in this record, unlike the text option --host that paseoAdoptParams reads.
json providerAddParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::PaseoProviderParams{.Project = opt(o, "project"),
                                              .Server = pos[0],
                                              .ID = pos.size() > 1 ? pos[1] : std::string(),
                                              .Agent = opt(o, "agent"),
                                              .Host = o.flag("host"),
                                              .Label = opt(o, "label"),
                                              .Version = opt(o, "version"),
                                              .Country = opt(o, "country")});
}

// Fills the provider record with the project and server alone, for operations that concern no
// single provider ID.
json providerServer(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::PaseoProviderParams{.Project = opt(o, "project"), .Server = pos[0]});
}

// Both positionals are indexed directly, so its row must demand two. The ID is mandatory here,
// while providerAddParams tolerates its absence.
json providerUpdateParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::PaseoProviderParams{
      .Project = opt(o, "project"), .Server = pos[0], .ID = pos[1], .Version = opt(o, "version")});
}

// Also needs two positionals. Purge and Force are independent flags, each false when not written;
// neither implies the other here.
json providerRemoveParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::PaseoProviderParams{.Project = opt(o, "project"),
                                              .Server = pos[0],
                                              .ID = pos[1],
                                              .Purge = o.flag("purge"),
                                              .Force = o.flag("force")});
}

// Options that were left out travel as empty text. checkSESSetup refuses empty values for the four
// it names, so for those an empty member means "not given".
json sesSetupParams(argList, const options& o, const bodyContext&) {
  return ops::toJSON(ops::SESSetupParams{.Project = opt(o, "project"),
                                         .Zone = opt(o, "zone"),
                                         .AWS = opt(o, "aws"),
                                         .Region = opt(o, "region"),
                                         .MailFrom = opt(o, "mail-from"),
                                         .DMARC = o.flag("dmarc")});
}

json sesDomainParams(argList, const options& o, const bodyContext&) {
  return ops::toJSON(
      ops::SESDomainParams{.Project = opt(o, "project"), .Zone = opt(o, "zone"), .Region = opt(o, "region")});
}

// The mail type is trimmed and upper-cased just as checkSESProductionAccess does before comparing,
// so " marketing " passes and is sent as "MARKETING". A missing --mail-type stays empty. Several
// contacts are split into a list.
json sesProductionAccessParams(argList, const options& o, const bodyContext&) {
  return ops::toJSON(ops::SESProductionAccessParams{.Project = opt(o, "project"),
                                                    .Zone = opt(o, "zone"),
                                                    .Region = opt(o, "region"),
                                                    .MailType = asciiUpper(trimSpace(o.value("mail-type"))),
                                                    .WebsiteURL = opt(o, "website-url"),
                                                    .UseCaseDescription = opt(o, "use-case"),
                                                    .ContactEmails = splitItems(o.value("contact-email"))});
}

// --types is one text on the command line and becomes a list here; the remaining options are
// copied as written.
json sesEventsParams(argList, const options& o, const bodyContext&) {
  return ops::toJSON(ops::SESEventsParams{.Project = opt(o, "project"),
                                          .ConfigSet = opt(o, "config-set"),
                                          .Endpoint = opt(o, "endpoint"),
                                          .Types = splitItems(o.value("types")),
                                          .Topic = opt(o, "topic"),
                                          .AWS = opt(o, "aws"),
                                          .Region = opt(o, "region")});
}

// On creation the flags are two-state: without --public-read or --versioning the member is false.
// s3UpdateParams needs a third state for "leave as it is". CORS is an empty list without --cors.
json s3CreateParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::S3CreateParams{.Project = opt(o, "project"),
                                         .Name = pos[0],
                                         .AWS = opt(o, "aws"),
                                         .Region = opt(o, "region"),
                                         .PublicRead = o.flag("public-read"),
                                         .Versioning = o.flag("versioning"),
                                         .CORS = splitItems(o.value("cors"))});
}

json s3BucketParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::S3BucketParams{.Project = opt(o, "project"), .Name = pos[0]});
}

// Same record as s3BucketParams, with Force added from the flag; the plain builder leaves that
// member at its default.
json s3DeleteParams(argList pos, const options& o, const bodyContext&) {
  return ops::toJSON(ops::S3BucketParams{.Project = opt(o, "project"), .Name = pos[0], .Force = o.flag("force")});
}

// Separates "change to false" from "not mentioned". With --private PublicRead is false, with
// --public-read it is true, and with neither it is absent; Versioning works alike. The clear and
// sync members are plain flags.
json s3UpdateParams(argList pos, const options& o, const bodyContext&) {
  ops::S3UpdateParams p{.Project = opt(o, "project"),
                        .Name = pos[0],
                        .PublicRead = flagPair(o, "public-read", "private"),
                        .Versioning = flagPair(o, "versioning", "no-versioning"),
                        .ClearCORS = o.flag("clear-cors"),
                        .ClearLifecycle = o.flag("clear-lifecycle"),
                        .SyncPolicy = o.flag("sync-policy")};
  // Set only when given, so that an update of something else does not carry an empty origin list.
  // Emptying the list is asked for through ClearCORS, and checkS3Update refuses the two together.
  if (o.given("cors")) p.CORS = splitItems(o.value("cors"));
  // Left unset without the option; a written value has passed the range 1 to 3650 in
  // checkS3Update, so the 0 of intOrZero does not reach the body.
  if (o.given("abort-incomplete-multipart-days"))
    p.AbortIncompleteMultipartDays = intOrZero(o.value("abort-incomplete-multipart-days"));
  // The prefix and its days form one rule, and checkS3Update demands both or neither, which is why
  // --days is read under this test. "--expire-prefix tmp/ --days 30" gives "tmp/" and 30. The
  // check looks at the trimmed prefix too, so the text sent is not empty.
  if (o.given("expire-prefix")) {
    p.ExpirePrefix = std::string(trimSpace(o.value("expire-prefix")));
    p.ExpireDays = intOrZero(o.value("days"));
  }
  return ops::toJSON(p);
}

json rekognitionSetupParams(argList, const options& o, const bodyContext&) {
  return ops::toJSON(ops::RekognitionSetupParams{.Project = opt(o, "project"),
                                                 .Collection = opt(o, "collection"),
                                                 .AWS = opt(o, "aws"),
                                                 .Region = opt(o, "region")});
}

// Unlike the setup builder it does not read --aws; the collection and region are copied as
// written.
json rekognitionParams(argList, const options& o, const bodyContext&) {
  return ops::toJSON(ops::RekognitionParams{
      .Project = opt(o, "project"), .Collection = opt(o, "collection"), .Region = opt(o, "region")});
}

}  // namespace tovi::cli
