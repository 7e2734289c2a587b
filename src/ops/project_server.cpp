/*
 * Reads the broker's answers for projects, servers, cost estimates, bring-up and deletion into
 * records. Each reader pairs the JSON keys with the fields of its record and hands them to
 * readObject, whose outcome it returns. Records nest: a project holds servers, and servers and
 * projects hold cost estimates, while DNS records, plan items and client results have their
 * readers in ops/request.cpp.
 */
#include "ops/project_server.h"

namespace tovi::ops {

decoded readValue(const jsonValue& v, CostEstimate& r) {
  return readObject(v, "CostEstimate",
                    {{"currency", r.Currency}, {"monthly_cents", r.MonthlyCents}, {"breakdown", r.Breakdown}});
}

// cost and tovi are optionals, so "no estimate" stays distinct from an estimate of 0 cents. The
// key strings are the wire names; a field can be renamed freely, a key cannot.
decoded readValue(const jsonValue& v, Server& r) {
  return readObject(v, "Server",
                    {{"name", r.Name},
                     {"project", r.Project},
                     {"account", r.Account},
                     {"region", r.Region},
                     {"type", r.Type},
                     {"instance_id", r.InstanceID},
                     {"public_ip", r.PublicIP},
                     {"ip_type", r.IPType},
                     {"state", r.State},
                     {"type_note", r.TypeNote},
                     {"disk_gib", r.DiskGiB},
                     {"disk_note", r.DiskNote},
                     {"arch", r.Arch},
                     {"cost", r.Cost},
                     {"ssh", r.SSH},
                     {"tovi", r.Tovi}});
}

decoded readValue(const jsonValue& v, ProjectInfo& r) {
  return readObject(v, "ProjectInfo",
                    {{"name", r.Name},
                     {"root", r.Root},
                     {"aws", r.AWS},
                     {"cf", r.CF},
                     {"zone", r.Zone},
                     {"url", r.URL},
                     {"servers", r.Servers},
                     {"dns", r.DNS},
                     {"protected", r.Protected},
                     {"members", r.Members},
                     {"up_request", r.UpRequest},
                     {"up_note", r.UpNote},
                     {"other", r.Other},
                     {"warnings", r.Warnings},
                     {"cost", r.Cost}});
}

// server is a plain record and not an optional, so there is no has_value() to ask; ready is a
// separate member and doesn't tell whether a server came with the answer.
decoded readValue(const jsonValue& v, UpResult& r) {
  return readObject(v, "UpResult",
                    {{"url", r.URL}, {"ssh", r.SSH}, {"note", r.Note}, {"ready", r.Ready}, {"server", r.Server}});
}

decoded readValue(const jsonValue& v, DownResult& r) {
  return readObject(v, "DownResult", {{"deleted", r.Deleted}, {"skipped", r.Skipped}, {"note", r.Note}});
}

}  // namespace tovi::ops
