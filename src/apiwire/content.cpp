/*
 * Converts personal items, proposals and skill files between records and JSON. Replies are read by
 * readValue overloads that list key and member pairs; requests, and the two lists that can also be
 * written, are built as an object member by member and turned into text by compactJSON. Lists go
 * through listJSON, which takes the function that converts one element. Whether an empty field is
 * written or left out is decided field by field, so the writers differ from each other on purpose
 * of their wire form.
 */
#include "apiwire/content.h"

#include "apiwire/encode.h"
#include "base/base64.h"

namespace tovi::apiwire {
namespace {

// An empty vector gives [] and not null, and the order of the items is kept.
template <class T, class One>
json listJSON(const std::vector<T>& items, One one) {
  json a = json::array();
  for (const auto& item : items) a.push_back(one(item));
  return a;
}

// Only the name is certain to be there. A blocked of false is left out too, which reads back as
// false into a fresh record.
json itemJSON(const PersonalItem& r) {
  json o = json::object();
  o["name"] = r.name;
  if (!r.title.empty()) o["title"] = r.title;
  if (!r.summary.empty()) o["summary"] = r.summary;
  if (!r.project.empty()) o["project"] = r.project;
  if (r.blocked) o["blocked"] = true;
  return o;
}

// Unlike in itemJSON, project is written even when empty; scope, the commit, the three texts after
// it and a false auto_approved are what can be missing.
json proposalJSON(const ProposalInfo& r) {
  json o = json::object();
  o["id"] = r.id;
  if (!r.scope.empty()) o["scope"] = r.scope;
  o["project"] = r.project;
  o["kind"] = r.kind;
  o["name"] = r.name;
  o["op"] = r.op;
  o["status"] = r.status;
  if (r.autoApproved) o["auto_approved"] = true;
  if (!r.resultCommit.empty()) o["result_commit"] = r.resultCommit;
  if (!r.note.empty()) o["note"] = r.note;
  if (!r.reason.empty()) o["reason"] = r.reason;
  if (!r.message.empty()) o["message"] = r.message;
  o["created"] = timeText(r.created);
  return o;
}

}  // namespace

// The content is base64, since file bytes need not be valid text: the bytes "abc" become "YWJj".
// The exec key appears only for executable files.
json skillFileJSON(const SkillFile& f) {
  json o = json::object();
  o["path"] = f.path;
  if (f.exec) o["exec"] = true;
  o["data"] = base64Encode(f.data);
  return o;
}

decoded readValue(const jsonValue& v, SkillFile& f) {
  // The wrapper has the member read as bytes instead of plain text, the counterpart of the base64
  // written by skillFileJSON. Nothing is copied back afterwards, so it must stay bound to f.data.
  byteString data{f.data};
  return readObject(v, "SkillFile", {{"path", f.path}, {"exec", f.exec}, {"data", data}});
}

decoded readValue(const jsonValue& v, PersonalSkillConfirmation& r) {
  return readObject(v, "PersonalSkillConfirmation",
                    {{"id", r.id},
                     {"name", r.name},
                     {"op", r.op},
                     {"has_exec", r.hasExec},
                     {"confirm_path", r.confirmPath},
                     {"confirm_url", r.confirmURL},
                     {"expires_at", r.expiresAt}});
}

decoded readValue(const jsonValue& v, PersonalResult& r) {
  return readObject(v, "PersonalResult", {{"commit", r.commit}, {"note", r.note}, {"confirmation", r.confirmation}});
}

decoded readValue(const jsonValue& v, PersonalItem& r) {
  return readObject(
      v, "PersonalItem",
      {{"name", r.name}, {"title", r.title}, {"summary", r.summary}, {"project", r.project}, {"blocked", r.blocked}});
}

decoded readValue(const jsonValue& v, PersonalList& r) {
  return readObject(v, "PersonalList", {{"skills", r.skills}, {"pages", r.pages}});
}

decoded readValue(const jsonValue& v, ProposalInfo& r) {
  return readObject(v, "ProposalInfo",
                    {{"id", r.id},
                     {"scope", r.scope},
                     {"project", r.project},
                     {"kind", r.kind},
                     {"name", r.name},
                     {"op", r.op},
                     {"status", r.status},
                     {"auto_approved", r.autoApproved},
                     {"result_commit", r.resultCommit},
                     {"note", r.note},
                     {"reason", r.reason},
                     {"message", r.message},
                     {"created", r.created}});
}

decoded readValue(const jsonValue& v, ProposalList& r) {
  return readObject(v, "ProposalList", {{"proposals", r.proposals}});
}

// Each key is written whatever its value, so a put without files still sends "files":[].
std::string encode(const PersonalPut& r) {
  json o = json::object();
  o["kind"] = r.kind;
  o["name"] = r.name;
  o["files"] = listJSON(r.files, skillFileJSON);
  o["message"] = r.message;
  o["remotes"] = textsJSON(r.remotes);
  return compactJSON(o);
}

std::string encode(const PersonalDelete& r) {
  json o = json::object();
  o["kind"] = r.kind;
  o["name"] = r.name;
  o["message"] = r.message;
  return compactJSON(o);
}

// Here an empty file list is left out, as for a deletion that carries no files. The deletion
// member travels as "delete", a word C++ reserves, and both flags are sent only when true.
std::string encode(const ProposalPut& r) {
  json o = json::object();
  if (!r.scope.empty()) o["scope"] = r.scope;
  o["kind"] = r.kind;
  o["name"] = r.name;
  if (!r.files.empty()) o["files"] = listJSON(r.files, skillFileJSON);
  if (r.deletion) o["delete"] = true;
  if (r.fromPersonal) o["from_personal"] = true;
  o["message"] = r.message;
  o["remotes"] = textsJSON(r.remotes);
  return compactJSON(o);
}

// Uses the keys that readValue for PersonalList expects, so the text can be read back; both arrays
// are present even when empty.
std::string encode(const PersonalList& r) {
  json o = json::object();
  o["skills"] = listJSON(r.skills, itemJSON);
  o["pages"] = listJSON(r.pages, itemJSON);
  return compactJSON(o);
}

std::string encode(const ProposalList& r) {
  json o = json::object();
  o["proposals"] = listJSON(r.proposals, proposalJSON);
  return compactJSON(o);
}

}  // namespace tovi::apiwire
