// Decoding broker records with the program's JSON reading rules: members a
// record does not define are ignored; a member reaches the field whose name
// it matches exactly or, failing that, without regard to case; when several
// members reach one field the last one wins; a JSON null leaves the value as
// it was; a value of the wrong JSON type is an error that names the field.
//
// A record is read by an overload of readValue in its own namespace, found
// by argument-dependent lookup, usually written with readObject:
//
//   decoded readValue(const jsonValue& v, DNSRecord& r) {
//     return readObject(v, "DNSRecord", {{"id", r.ID}, {"host", r.Host}, ...});
//   }
//
// decodeRecord<R>(raw) then parses raw text into a fresh R.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apiwire/json.h"

namespace tovi::apiwire {

// The outcome of reading one value; the error is a sentence for a message
// such as "broker 返回的结果无法解析：%v".
using decoded = std::expected<void, std::string>;

// A point in time as RFC 3339 gives it: the instant, and the offset from
// UTC (in minutes) that the text carried.
struct timestamp {
  std::chrono::sys_time<std::chrono::nanoseconds> utc{};
  int offsetMinutes = 0;
  bool operator==(const timestamp&) const = default;
};

// Parses "2006-01-02T15:04:05.999999999Z07:00" strictly.
std::optional<timestamp> parseRFC3339(std::string_view text);

// Whether text is an RFC 3339 time of any year from 0000 to 9999, including
// the years a timestamp cannot hold.
bool validRFC3339(std::string_view text);

// RFC 3339 with the offset the time carried and the fraction only as long
// as it needs ("2025-03-01T08:30:00.5+08:00").
std::string rfc3339Text(const timestamp& t);

// A JSON value kept as the exact text the broker sent.
struct rawJSON {
  std::string text;
  bool empty() const { return text.empty(); }
  bool operator==(const rawJSON&) const = default;
};

// A byte string as JSON carries it: standard base64, held decoded.
struct byteString {
  std::string& bytes;
};

decoded readValue(const jsonValue& v, std::string& out);
decoded readValue(const jsonValue& v, byteString& out);
decoded readValue(const jsonValue& v, bool& out);
decoded readValue(const jsonValue& v, std::int64_t& out);
decoded readValue(const jsonValue& v, int& out);
decoded readValue(const jsonValue& v, double& out);
decoded readValue(const jsonValue& v, timestamp& out);
// The value's exact text.
decoded readValue(const jsonValue& v, rawJSON& out);

// A null gives nullopt; any other value is read into a fresh T.
template <class T>
decoded readValue(const jsonValue& v, std::optional<T>& out);

// A null gives the empty list; otherwise the value must be an array.
template <class T>
decoded readValue(const jsonValue& v, std::vector<T>& out);

// One member of a record: its JSON key and the reader of its field.
struct field {
  template <class T>
  field(std::string_view k, T& target)
      : key(k), read([&target](const jsonValue& v) -> decoded { return readValue(v, target); }) {}
  std::string_view key;
  std::function<decoded(const jsonValue&)> read;
};

// Reads an object member by member in the broker's order (a later member
// for the same field replaces an earlier one). A null leaves every field as
// it was; any other non-object is an error naming the record. A member of
// the wrong type leaves its field and the error is the first such one; the
// other members are still read.
decoded readObject(const jsonValue& v, std::string_view record, std::initializer_list<field> fields);
decoded readObject(const jsonValue& v, std::string_view record, std::span<const field> fields);

// The kind of a JSON value as error texts name it: "string", "number", ...
std::string_view jsonKind(const jsonValue& v);

// The error for a value of the wrong kind.
std::string typeMismatch(const jsonValue& v, std::string_view into);

// Parses text and reads it into a fresh R.
template <class R>
std::expected<R, std::string> decodeRecord(std::string_view text);

// Whether a member name reaches a field of that name when no field has the
// member's name exactly: equal under Unicode simple case folding.
bool foldMatch(std::string_view member, std::string_view field);

template <class T>
decoded readValue(const jsonValue& v, std::optional<T>& out) {
  if (v.isNull()) {
    out.reset();
    return {};
  }
  T value{};
  if (out) value = *out;
  auto ok = readValue(v, value);
  out = std::move(value);
  return ok;
}

template <class T>
decoded readValue(const jsonValue& v, std::vector<T>& out) {
  if (v.isNull()) {
    out.clear();
    return {};
  }
  if (!v.isArray()) return std::unexpected(typeMismatch(v, "list"));
  std::vector<T> items;
  items.reserve(v.size());
  decoded first;
  for (const auto e : v) {
    items.emplace_back();
    if (auto ok = readValue(e, items.back()); !ok && first) first = ok;
  }
  out = std::move(items);
  return first;
}

template <class R>
std::expected<R, std::string> decodeRecord(std::string_view text) {
  auto parsed = jsonDocument::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  R record{};
  if (auto ok = readValue(parsed->root(), record); !ok) return std::unexpected(ok.error());
  return record;
}

}  // namespace tovi::apiwire
