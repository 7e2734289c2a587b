// The rows of the Paseo servers and providers, SES, S3, Rekognition and
// status in the infrastructure command table.
#include "cli/infra/infra_rules.h"
#include "cli/infra/paseo_views.h"

namespace tovi::cli {
namespace {

// Builds the table rows for Paseo, SES, S3, Rekognition and status, which infraCommands places
// after the domain rows. Small builders fill in the fields that rows of one shape share, and rows
// with options of their own are written out in full. Several names may share one op, as creds and
// env do, so code that must know which command was typed cannot go by op alone. Rows that only
// fetch something are passed through reading.
infraCmd paseoServer(std::string_view words, std::string_view op, std::vector<std::string_view> bools,
                     paramsFn params) {
  return {.name = words,
          .op = op,
          .minPos = 1,
          .maxPos = 1,
          .values = {"project"},
          .bools = std::move(bools),
          .inProject = true,
          .params = std::move(params)};
}

// pos is used for both bounds, so 1 means exactly one positional and 2 exactly two. A row left
// with the null view makes viewScope set no result view.
infraCmd provider(std::string_view words, std::string_view op, int pos, paramsFn params, viewFn view = nullptr) {
  return {.name = words,
          .op = op,
          .minPos = pos,
          .maxPos = pos,
          .values = {"project"},
          .inProject = true,
          .params = std::move(params),
          .view = view};
}

// Takes no positional bounds of its own: the domain is given with --zone, unlike the S3 rows,
// where the bucket is a positional.
infraCmd sesDomain(std::string_view words, std::string_view op) {
  return {
      .name = words, .op = op, .values = {"project", "zone", "region"}, .inProject = true, .params = sesDomainParams};
}

// The lower bound of 1 matters beyond the table. For s3 creds and s3 env, fetchFor reads the first
// positional with pos.at(0), which would throw on an empty list.
infraCmd s3Bucket(std::string_view words, std::string_view op) {
  return {.name = words,
          .op = op,
          .minPos = 1,
          .maxPos = 1,
          .values = {"project"},
          .inProject = true,
          .params = s3BucketParams};
}

// collection is accepted here without being required, so these commands can be given without it.
// Only rekognition setup insists on it.
infraCmd rekognition(std::string_view words, std::string_view op) {
  return {.name = words,
          .op = op,
          .values = {"project", "collection", "region"},
          .inProject = true,
          .params = rekognitionParams};
}

// paseo list passes false for inProject, so a remote caller may list without naming a project. s3
// list and rekognition list pass true, and settleProject then refuses a remote call for which no
// project is found.
infraCmd listOf(std::string_view words, std::string_view op, bool inProject) {
  return {.name = words, .op = op, .values = {"project"}, .inProject = inProject, .params = projectParams};
}

// paseo-provider login posts the same op with the same params function as paseo-provider list. It
// differs in its second positional and in providerLoginView: viewScope hands the positionals to
// the view, which is how the extra one can shape what is printed. A change to the op or to
// providerServer thus touches both commands.
std::vector<infraCmd> paseoRows() {
  // paseo create is the one row of this group with egress set, so only it waits for the address
  // lookup. paseo-provider check shares its view with the list but is not passed through reading,
  // so a post whose answer is lost gets the warning against submitting twice.
  return {
      {.name = "paseo create",
       .op = "paseo.create",
       .minPos = 1,
       .maxPos = 1,
       .values = {"project", "zone", "type", "disk", "aws", "region", "origins"},
       .bools = {"no-eip", "no-tovi"},
       .check = checkPaseoCreate,
       .egress = true,
       .inProject = true,
       .params = paseoCreateParams},
      {.name = "paseo adopt",
       .op = "paseo.adopt",
       .minPos = 1,
       .maxPos = 1,
       .values = {"host", "project"},
       .bools = {"restart"},
       .check = checkPaseoAdopt,
       .inProject = true,
       .params = paseoAdoptParams},
      reading(listOf("paseo list", "paseo.list", false)),
      reading(paseoServer("paseo password", "paseo.password", {}, paseoPasswordParams)),
      paseoServer("paseo rotate", "paseo.rotate", {"restart"}, paseoRotateParams),
      {.name = "paseo update",
       .op = "paseo.update",
       .minPos = 1,
       .maxPos = 1,
       .values = {"version", "project"},
       .bools = {"restart"},
       .check = checkVersion,
       .inProject = true,
       .params = paseoUpdateParams},
      {.name = "paseo-provider add",
       .op = "paseo.provider.add",
       .minPos = 1,
       .maxPos = 2,
       .values = {"agent", "label", "version", "country", "project"},
       .required = {"agent"},
       .bools = {"host"},
       .check = checkProviderAdd,
       .inProject = true,
       .params = providerAddParams},
      reading(provider("paseo-provider list", "paseo.provider.list", 1, providerServer, providerListView)),
      provider("paseo-provider check", "paseo.provider.check", 1, providerServer, providerListView),
      {.name = "paseo-provider update",
       .op = "paseo.provider.update",
       .minPos = 2,
       .maxPos = 2,
       .values = {"version", "project"},
       .check = checkVersion,
       .inProject = true,
       .params = providerUpdateParams},
      {.name = "paseo-provider remove",
       .op = "paseo.provider.remove",
       .minPos = 2,
       .maxPos = 2,
       .values = {"project"},
       .bools = {"purge", "force"},
       .inProject = true,
       .params = providerRemoveParams},
      reading(provider("paseo-provider login", "paseo.provider.list", 2, providerServer, providerLoginView)),
  };
}

// ses creds and ses env are normally caught by managedKeyCommand, which uses these rows to parse
// the options and then fetches the keys itself. Their options must therefore cover what fetchFor
// reads, zone and region. ses run is not here; managedRunRow holds it.
std::vector<infraCmd> sesRows() {
  // ses production-access does not list use-case as required, because promptSESProductionAccess
  // asks for it on a terminal when it is missing. ses events has no such questions and requires
  // config-set and endpoint up front.
  return {
      {.name = "ses setup",
       .op = "ses.setup",
       .values = {"project", "zone", "aws", "region", "mail-from"},
       .bools = {"dmarc"},
       .check = checkSESSetup,
       .inProject = true,
       .params = sesSetupParams},
      reading(sesDomain("ses status", "ses.status")),
      reading(sesDomain("ses creds", "ses.creds")),
      reading(sesDomain("ses env", "ses.creds")),
      sesDomain("ses rotate", "ses.rotate"),
      sesDomain("ses revoke-old", "ses.revoke_old"),
      sesDomain("ses delete", "ses.delete"),
      {.name = "ses production-access",
       .op = "ses.production_access",
       .values = {"project", "zone", "region", "website-url", "use-case", "mail-type", "contact-email"},
       .verbatim = {"use-case"},
       .check = checkSESProductionAccess,
       .inProject = true,
       .params = sesProductionAccessParams},
      {.name = "ses events",
       .op = "ses.events",
       .values = {"project", "config-set", "endpoint", "types", "topic", "aws", "region"},
       .required = {"config-set", "endpoint"},
       .check = checkSESEvents,
       .inProject = true,
       .params = sesEventsParams},
  };
}

// The creds and env rows of S3 and Rekognition serve managedKeyCommand in the same way as those of
// SES, so collection and region have to stay among the Rekognition options.
std::vector<infraCmd> storageRows() {
  // s3 update lists opposites such as public-read and private, or versioning and no-versioning, as
  // separate switches, so the lists by themselves do not keep a pair apart.
  return {
      {.name = "s3 create",
       .op = "s3.create",
       .minPos = 1,
       .maxPos = 1,
       .values = {"project", "aws", "region", "cors"},
       .bools = {"public-read", "versioning"},
       .check = checkS3Create,
       .inProject = true,
       .params = s3CreateParams},
      reading(listOf("s3 list", "s3.list", true)),
      reading(s3Bucket("s3 status", "s3.status")),
      {.name = "s3 update",
       .op = "s3.update",
       .minPos = 1,
       .maxPos = 1,
       .values = {"project", "cors", "abort-incomplete-multipart-days", "expire-prefix", "days"},
       .bools = {"public-read", "private", "versioning", "no-versioning", "clear-cors", "clear-lifecycle",
                 "sync-policy"},
       .check = checkS3Update,
       .inProject = true,
       .params = s3UpdateParams},
      reading(s3Bucket("s3 creds", "s3.creds")),
      reading(s3Bucket("s3 env", "s3.creds")),
      s3Bucket("s3 rotate", "s3.rotate"),
      s3Bucket("s3 revoke-old", "s3.revoke_old"),
      {.name = "s3 delete",
       .op = "s3.delete",
       .minPos = 1,
       .maxPos = 1,
       .values = {"project"},
       .bools = {"force"},
       .inProject = true,
       .params = s3DeleteParams},
      {.name = "rekognition setup",
       .op = "rekognition.setup",
       .values = {"project", "collection", "aws", "region"},
       .required = {"collection"},
       .check = checkRekognitionSetup,
       .inProject = true,
       .params = rekognitionSetupParams},
      reading(listOf("rekognition list", "rekognition.list", true)),
      reading(rekognition("rekognition status", "rekognition.status")),
      reading(rekognition("rekognition creds", "rekognition.creds")),
      reading(rekognition("rekognition env", "rekognition.creds")),
      rekognition("rekognition rotate", "rekognition.rotate"),
      rekognition("rekognition revoke-old", "rekognition.revoke_old"),
      rekognition("rekognition delete", "rekognition.delete"),
  };
}

}  // namespace

// The status row sets neither op nor params. submitInfra relies on the empty op to branch off
// before it would call row.params, so a row with an empty op must not be added for anything else.
std::vector<infraCmd> serviceRows() {
  std::vector<infraCmd> rows;
  // part is a copy because the braced vectors are const and their rows could not be moved from
  // otherwise.
  for (auto part : {paseoRows(), sesRows(), storageRows()})
    for (infraCmd& row : part) rows.push_back(std::move(row));
  // status files nothing: its one positional is the request to resume.
  rows.push_back({.name = "status", .minPos = 1, .maxPos = 1});
  return rows;
}

}  // namespace tovi::cli
