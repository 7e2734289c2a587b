/*
 * Translates records between the broker's JSON and the structs. On the way in, the readValue
 * overloads hand readObject a table of wire names and the fields they fill. On the way out, the
 * two encoders build a json object key by key, use small helpers for nested fields and lists, and
 * finish in dumpCompact. The encoders differ in what they leave out, so a new field needs a
 * decision on whether its empty value must reach the reader.
 */
#include "apiwire/record.h"

namespace tovi::apiwire {
namespace {

// Compact JSON; a byte that is not UTF-8 becomes U+FFFD rather than an error.
std::expected<std::string, std::string> dumpCompact(const json& body) {
  try {
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const json::exception& e) {
    // A json::exception ends here as error text, so both encoders report it through their result
    // instead of throwing.
    return std::unexpected(std::string(e.what()));
  }
}

json plainFieldJSON(const RecordPlainField& f) {
  json o = json::object();
  o["key"] = f.key;
  if (!f.label.empty()) o["label"] = f.label;
  // Written even when empty, so a field holding "" still shows a value key.
  o["value"] = f.value;
  return o;
}

// Members at their defaults are left out: a key with generate set and length 32 becomes
// {"key":...,"generate":true,"length":32}, with no value member.
json secretInputJSON(const RecordSecretInput& s) {
  json o = json::object();
  o["key"] = s.key;
  if (!s.label.empty()) o["label"] = s.label;
  if (!s.value.empty()) o["value"] = s.value;
  if (s.generate) o["generate"] = true;
  if (s.length != 0) o["length"] = s.length;
  return o;
}

json secretMetaJSON(const RecordSecretMeta& s) {
  json o = json::object();
  o["key"] = s.key;
  if (!s.label.empty()) o["label"] = s.label;
  o["set"] = s.set;
  return o;
}

template <class T, class One>
json listJSON(const std::vector<T>& items, One one) {
  // Starting from an array rather than a default json makes an empty list come out as [] and not
  // null.
  json a = json::array();
  for (const auto& item : items) a.push_back(one(item));
  return a;
}

json textsJSON(const std::vector<std::string>& items) {
  return listJSON(items, [](const std::string& s) { return json(s); });
}

// For times that must always appear: an absent one is written as the zero time. The test comes
// first because *t may be read only when t holds a value.
std::string timeJSON(const std::optional<timestamp>& t) {
  return isZeroTime(t) ? std::string("0001-01-01T00:00:00Z") : rfc3339Text(*t);
}

}  // namespace

decoded readValue(const jsonValue& v, RecordPlainField& r) {
  return readObject(v, "RecordPlainField", {{"key", r.key}, {"label", r.label}, {"value", r.value}});
}

// The table has no entry for a value, so a secret's value has no field to land in.
decoded readValue(const jsonValue& v, RecordSecretMeta& r) {
  return readObject(v, "RecordSecretMeta", {{"key", r.key}, {"label", r.label}, {"set", r.set}});
}

decoded readValue(const jsonValue& v, RecordView& r) {
  return readObject(v, "RecordView",
                    {{"id", r.id},
                     {"project", r.project},
                     {"env", r.env},
                     {"slug", r.slug},
                     {"category", r.category},
                     {"title", r.title},
                     {"notes", r.notes},
                     {"visibility", r.visibility},
                     {"source", r.source},
                     {"source_ref", r.sourceRef},
                     {"plain_fields", r.plainFields},
                     {"secret_fields", r.secretFields},
                     {"expires_at", r.expiresAt},
                     {"locked", r.locked},
                     {"version", r.version},
                     {"created_by", r.createdBy},
                     {"updated_by", r.updatedBy},
                     {"created_at", r.createdAt},
                     {"updated_at", r.updatedAt},
                     {"url", r.url},
                     {"drop_boxed", r.dropBoxed}});
}

decoded readValue(const jsonValue& v, RecordListResponse& r) {
  return readObject(v, "RecordListResponse", {{"items", r.items}});
}

// Three rules decide what is sent. env and slug always go out, even empty; other plain strings,
// lists and the flag go out only when non-empty or true; notes and expires_at go by presence. So
// notes set to "" sends "notes":"", while an empty title sends no title key at all.
std::expected<std::string, std::string> encodePutRecordRequest(const PutRecordRequest& r) {
  json o = json::object();
  if (!r.project.empty()) o["project"] = r.project;
  o["env"] = r.env;
  o["slug"] = r.slug;
  if (!r.category.empty()) o["category"] = r.category;
  if (!r.title.empty()) o["title"] = r.title;
  if (r.notes) o["notes"] = *r.notes;
  if (!r.visibility.empty()) o["visibility"] = r.visibility;
  if (r.expiresAt) o["expires_at"] = *r.expiresAt;
  if (!r.plainFields.empty()) o["plain_fields"] = listJSON(r.plainFields, plainFieldJSON);
  if (!r.unsetPlainKeys.empty()) o["unset_plain_keys"] = textsJSON(r.unsetPlainKeys);
  if (!r.secretFields.empty()) o["secret_fields"] = listJSON(r.secretFields, secretInputJSON);
  if (!r.unsetSecretKeys.empty()) o["unset_secret_keys"] = textsJSON(r.unsetSecretKeys);
  if (r.replaceFields) o["replace_fields"] = true;
  return dumpCompact(o);
}

// Unlike the request, this writes most empty strings and both field lists, as "" and []; notes,
// source_ref and url drop out when empty.
std::expected<std::string, std::string> encodeRecordView(const RecordView& r) {
  json o = json::object();
  o["id"] = r.id;
  o["project"] = r.project;
  o["env"] = r.env;
  o["slug"] = r.slug;
  o["category"] = r.category;
  o["title"] = r.title;
  if (!r.notes.empty()) o["notes"] = r.notes;
  o["visibility"] = r.visibility;
  o["source"] = r.source;
  if (!r.sourceRef.empty()) o["source_ref"] = r.sourceRef;
  o["plain_fields"] = listJSON(r.plainFields, plainFieldJSON);
  o["secret_fields"] = listJSON(r.secretFields, secretMetaJSON);
  // A zero expiry is left out, whereas created_at and updated_at below write the zero time. The
  // check also guards the dereference.
  if (!isZeroTime(r.expiresAt)) o["expires_at"] = rfc3339Text(*r.expiresAt);
  o["locked"] = r.locked;
  o["version"] = r.version;
  o["created_by"] = r.createdBy;
  o["updated_by"] = r.updatedBy;
  o["created_at"] = timeJSON(r.createdAt);
  o["updated_at"] = timeJSON(r.updatedAt);
  if (!r.url.empty()) o["url"] = r.url;
  if (r.dropBoxed) o["drop_boxed"] = true;
  return dumpCompact(o);
}

// The empty case is tested first, so *t is not read without a value.
bool isZeroTime(const std::optional<timestamp>& t) { return !t || *t == timestamp{}; }

}  // namespace tovi::apiwire
