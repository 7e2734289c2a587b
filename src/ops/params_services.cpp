// JSON form of the parameters of Paseo, SES, S3 and Rekognition operations.
#include "ops/params.h"
#include "ops/params_writer.h"

namespace tovi::ops {

// Only name is forced. An unset eip is left out but a set false is written, while an empty origins
// list gives no key at all rather than [].
json toJSON(const PaseoCreateParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("name", p.Name)
      .text("zone", p.Zone)
      .text("aws", p.AWS)
      .text("region", p.Region)
      .text("type", p.Type)
      .number("disk_gib", p.DiskGiB)
      .present("eip", p.EIP)
      .list("origins", p.Origins)
      .text("egress_ip", p.EgressIP)
      .flag("no_tovi", p.NoTovi)
      .done();
}

// host is a string here; PaseoProviderParams has a key of the same name that is a flag.
json toJSON(const PaseoAdoptParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("server", p.Server)
      .text("host", p.Host)
      .flag("restart", p.Restart)
      .done();
}

json toJSON(const PaseoPasswordParams& p) {
  return objectWriter().text("project", p.Project).always("server", p.Server).done();
}

// restart appears only when true, so a plain rotation carries just the server and, if set, the
// project.
json toJSON(const PaseoRotateParams& p) {
  return objectWriter().text("project", p.Project).always("server", p.Server).flag("restart", p.Restart).done();
}

json toJSON(const PaseoUpdateParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("server", p.Server)
      .text("version", p.Version)
      .flag("restart", p.Restart)
      .done();
}

// One record with many members that may stay empty; server alone is forced. With Server "box", ID
// "x" and Purge true it gives {"server":"box","id":"x","purge":true}. host is written as true or
// not at all.
json toJSON(const PaseoProviderParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("server", p.Server)
      .text("id", p.ID)
      .text("agent", p.Agent)
      .flag("host", p.Host)
      .text("label", p.Label)
      .text("version", p.Version)
      .text("country", p.Country)
      .flag("purge", p.Purge)
      .flag("force", p.Force)
      .done();
}

json toJSON(const SESSetupParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .text("zone", p.Zone)
      .text("aws", p.AWS)
      .text("region", p.Region)
      .text("mail_from", p.MailFrom)
      .flag("dmarc", p.DMARC)
      .done();
}

json toJSON(const SESDomainParams& p) {
  return objectWriter().text("project", p.Project).text("zone", p.Zone).text("region", p.Region).done();
}

// website_url and use_case_description are written even when empty, so a blank one arrives as ""
// and not as a missing key. An empty contact_emails is dropped.
json toJSON(const SESProductionAccessParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .text("zone", p.Zone)
      .text("region", p.Region)
      .text("mail_type", p.MailType)
      .always("website_url", p.WebsiteURL)
      .always("use_case_description", p.UseCaseDescription)
      .list("contact_emails", p.ContactEmails)
      .done();
}

// An empty types list is left out, so "no types named" and "an empty list" cannot be told apart in
// the output.
json toJSON(const SESEventsParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("config_set", p.ConfigSet)
      .always("endpoint", p.Endpoint)
      .list("types", p.Types)
      .text("topic", p.Topic)
      .text("aws", p.AWS)
      .text("region", p.Region)
      .done();
}

// For a new bucket public_read and versioning are plain flags: false and not given produce the
// same output.
json toJSON(const S3CreateParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("name", p.Name)
      .text("aws", p.AWS)
      .text("region", p.Region)
      .flag("public_read", p.PublicRead)
      .flag("versioning", p.Versioning)
      .list("cors", p.CORS)
      .done();
}

json toJSON(const S3BucketParams& p) {
  return objectWriter().text("project", p.Project).always("name", p.Name).flag("force", p.Force).done();
}

// Here public_read and versioning are optionals, unlike in S3CreateParams, so a set false is
// written and an unset one left out. An empty cors list produces no key, which is why clear_cors
// exists as its own member. The two day counts differ as well: a set
// abort_incomplete_multipart_days of 0 is written, an expire_days of 0 is not.
json toJSON(const S3UpdateParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("name", p.Name)
      .present("public_read", p.PublicRead)
      .present("versioning", p.Versioning)
      .list("cors", p.CORS)
      .flag("clear_cors", p.ClearCORS)
      .present("abort_incomplete_multipart_days", p.AbortIncompleteMultipartDays)
      .text("expire_prefix", p.ExpirePrefix)
      .number("expire_days", p.ExpireDays)
      .flag("clear_lifecycle", p.ClearLifecycle)
      .flag("sync_policy", p.SyncPolicy)
      .done();
}

// collection is written even when empty here, while RekognitionParams below leaves out an empty
// one.
json toJSON(const RekognitionSetupParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("collection", p.Collection)
      .text("aws", p.AWS)
      .text("region", p.Region)
      .done();
}

json toJSON(const RekognitionParams& p) {
  return objectWriter().text("project", p.Project).text("collection", p.Collection).text("region", p.Region).done();
}

}  // namespace tovi::ops
