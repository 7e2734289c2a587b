// JSON form of the parameters of project, server, CloudFront, DNS, port and
// domain operations.
#include "ops/params.h"
#include "ops/params_writer.h"

namespace tovi::ops {
namespace {

// Begins every CloudFront object below with project and site_key, both written even when empty.
// The writer comes back by value and unfinished, so the caller chains its own members onto it and
// ends with done(). The references that the chained calls return point into that temporary, which
// lives until the end of the full expression, so don't keep one in a variable.
objectWriter siteMembers(const CloudFrontSite& p) {
  objectWriter w;
  w.always("project", p.Project).always("site_key", p.SiteKey);
  return w;
}

}  // namespace

// A record with nothing filled in gives {}. eip is an optional: unset it is left out, but a set
// false is still written, which keeps "not given" apart from "no". no_tovi has no such third
// state, because a false flag is dropped.
json toJSON(const ProjectParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .text("egress_ip", p.EgressIP)
      .text("zone", p.Zone)
      .present("eip", p.EIP)
      .flag("no_tovi", p.NoTovi)
      .done();
}

// Only name is sure to appear. Name "shop" with Up true and the rest empty gives
// {"name":"shop","up":true}.
json toJSON(const ProjectInitParams& p) {
  return objectWriter()
      .always("name", p.Name)
      .text("aws", p.AWS)
      .text("cf", p.CF)
      .text("zone", p.Zone)
      .list("remotes", p.Remotes)
      .flag("up", p.Up)
      .present("eip", p.EIP)
      .flag("choose", p.Choose)
      .done();
}

// No member is forced out here, so an empty name or type shows up as a missing key and not as an
// error. A disk_gib of 0 is dropped too, which makes 0 mean "no size given".
json toJSON(const ServerCreateParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .text("region", p.Region)
      .text("type", p.Type)
      .text("name", p.Name)
      .text("egress_ip", p.EgressIP)
      .text("aws", p.AWS)
      .present("eip", p.EIP)
      .number("disk_gib", p.DiskGiB)
      .flag("no_tovi", p.NoTovi)
      .done();
}

// server is written even when empty, the new values only when given. Server "web", DiskGiB 40 and
// an empty Type and Project give {"server":"web","disk_gib":40}.
json toJSON(const ServerResizeParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("server", p.Server)
      .text("type", p.Type)
      .number("disk_gib", p.DiskGiB)
      .done();
}

json toJSON(const ServerActionParams& p) {
  return objectWriter().text("project", p.Project).always("server", p.Server).done();
}

json toJSON(const CloudFrontSite& p) { return siteMembers(p).done(); }

json toJSON(const CloudFrontEnsureParams& p) {
  return siteMembers(p).always("server", p.Server).text("profile", p.Profile).done();
}

// include_www and expected_revision go out whatever their value, so a false or a zero reaches the
// reader explicitly. allow_replace appears only when true, so its absence stands for false.
json toJSON(const CloudFrontPrepareParams& p) {
  return siteMembers(p)
      .always("domain", p.Domain)
      .always("include_www", p.IncludeWWW)
      .text("dns_mode", p.DNSMode)
      .flag("allow_replace", p.AllowReplace)
      .always("expected_revision", p.ExpectedRevision)
      .done();
}

json toJSON(const CloudFrontActivateParams& p) {
  return siteMembers(p).always("change_id", p.ChangeID).always("expected_revision", p.ExpectedRevision).done();
}

// The revision is written unconditionally, as in the prepare and activate forms; cancel_pending is
// added only when true.
json toJSON(const CloudFrontUnbindParams& p) {
  return siteMembers(p).always("expected_revision", p.ExpectedRevision).flag("cancel_pending", p.CancelPending).done();
}

// priority and ttl treat zero differently. A set priority of 0 is written, since it is an
// optional, while a ttl of 0 is left out. Changing priority to number() would lose an explicit 0.
json toJSON(const DNSAddParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("host", p.Host)
      .text("to", p.To)
      .flag("no_proxy", p.NoProxy)
      .text("zone", p.Zone)
      .text("txt", p.TXT)
      .text("mx", p.MX)
      .present("priority", p.Priority)
      .number("ttl", p.TTL)
      .done();
}

// Neither record nor record_id is forced, so a record that sets just one of them yields just that
// key. An id of 0 counts as not given.
json toJSON(const DNSRemoveParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .text("record", p.Record)
      .number("record_id", p.RecordID)
      .text("txt", p.TXT)
      .present("snapshot", p.Snapshot)
      .done();
}

// Every member is written, so the rule is spelled out in full: a from of 0 stays as "from":0 and
// an empty cidr as "cidr":"". Switching one to text() or number() would make those values
// disappear.
json toJSON(const PortOpenParams& p) {
  return objectWriter()
      .always("project", p.Project)
      .always("server", p.Server)
      .always("protocol", p.Protocol)
      .always("from", p.From)
      .always("to", p.To)
      .always("cidr", p.CIDR)
      .always("note", p.Note)
      .done();
}

json toJSON(const PortCloseParams& p) {
  return objectWriter().always("project", p.Project).always("server", p.Server).always("rule", p.Rule).done();
}

json toJSON(const PortListParams& p) {
  return objectWriter().text("project", p.Project).always("server", p.Server).done();
}

// A limit of 0 is dropped, so it cannot be sent as a real limit.
json toJSON(const DomainSearchParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .text("query", p.Query)
      .text("keyword", p.Keyword)
      .number("limit", p.Limit)
      .text("cf", p.CF)
      .text("gd", p.GD)
      .text("nc", p.NC)
      .done();
}

// Also used for each element of the agreements array in the domain purchase below.
json toJSON(const Agreement& p) {
  return objectWriter().always("type", p.Type).always("title", p.Title).always("url", p.URL).done();
}

// Uses a named writer instead of a single chain because the agreements array sits in the middle
// and is added conditionally. Amounts, years and record versions of 0 are left out, so a zero
// price looks the same to the reader as no price.
json toJSON(const DomainBuyParams& p) {
  objectWriter w;
  w.text("project", p.Project)
      .always("domain", p.Domain)
      .number("years", p.Years)
      .text("cf", p.CF)
      .text("gd", p.GD)
      .text("nc", p.NC)
      .text("registrar", p.Registrar)
      .text("currency", p.Currency)
      .number("price_cents", p.PriceCents)
      .number("renewal_cents", p.RenewalCents)
      .number("cf_first_cents", p.CFFirstCents)
      .number("gd_first_cents", p.GDFirstCents)
      .number("nc_first_cents", p.NCFirstCents)
      .text("cf_why_not", p.CFWhyNot)
      .text("gd_why_not", p.GDWhyNot)
      .text("nc_why_not", p.NCWhyNot)
      .text("godaddy_account", p.GoDaddyAccount)
      .text("godaddy_record_project", p.GoDaddyRecordProject)
      .text("godaddy_record", p.GoDaddyRecord)
      .number("godaddy_record_version", p.GoDaddyRecordVersion);
  // Follows the same rule as list(), which accepts only strings and so cannot take these records:
  // an empty vector leaves the key out instead of writing [].
  if (!p.Agreements.empty()) {
    json agreements = json::array();
    // Keeps the order and any duplicates of the vector.
    for (const Agreement& a : p.Agreements) agreements.push_back(toJSON(a));
    w.always("agreements", agreements);
  }
  // done() moves the object out of w, so it has to stay the last call on it.
  return w.text("namecheap_account", p.NamecheapAccount)
      .text("namecheap_record_project", p.NamecheapRecordProject)
      .text("namecheap_record", p.NamecheapRecord)
      .number("namecheap_record_version", p.NamecheapRecordVersion)
      .done();
}

json toJSON(const DomainOnboardParams& p) {
  return objectWriter()
      .always("domain", p.Domain)
      .always("registrar", p.Registrar)
      .always("account", p.Account)
      .text("cf", p.CF)
      .text("project", p.Project)
      .flag("disable_auto_renew", p.DisableAutoRenew)
      .done();
}

json toJSON(const DomainStatusParams& p) {
  return objectWriter().text("project", p.Project).always("domain", p.Domain).done();
}

json toJSON(const DomainAddParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("domain", p.Domain)
      .text("cf", p.CF)
      .text("cf_account", p.CFAccount)
      .done();
}

json toJSON(const DomainRemoveParams& p) { return objectWriter().always("domain", p.Domain).done(); }

// Both settings are optionals, so a false is written as a change to false and an unset one is left
// out.
json toJSON(const DomainSettingsParams& p) {
  return objectWriter()
      .text("project", p.Project)
      .always("domain", p.Domain)
      .present("visitor_location_headers", p.VisitorLocationHeaders)
      .present("origin_pulls", p.OriginPulls)
      .done();
}

json toJSON(const DomainTokenParams& p) {
  return objectWriter().text("project", p.Project).text("domain", p.Domain).flag("read_only", p.ReadOnly).done();
}

}  // namespace tovi::ops
