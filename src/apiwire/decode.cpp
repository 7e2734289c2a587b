/*
 * Turns parsed JSON values into C++ fields and RFC 3339 texts into timestamps and back. readObject
 * walks an object's members, finds the target of each with fieldFor and calls the reader stored in
 * that field, which leads to one of the readValue overloads or to a nested record. A leaf reports
 * a wrong type with a text built around kIntoValue, and readObject rewrites that text to name the
 * record and field, so the wording of the two must stay in step. The time functions use no shared
 * state; validRFC3339 relies on parseRFC3339 for every check but the year.
 */
#include "apiwire/decode.h"

#include <cstdio>
#include <limits>

#include "base/base64.h"
#include "base/format.h"

namespace tovi::apiwire {
namespace {

// Both the phrase shown in an error and the marker that locate searches for. A leaf error written
// without it passes through locate unchanged.
constexpr std::string_view kIntoValue = " into value of type ";

// The exact pass runs over all fields before the folding pass starts, so a field listed early
// cannot take, by case folding, a member that a later field names exactly. If several fields match
// only by folding, the first listed wins. Null means no field wants the member.
const field* fieldFor(std::span<const field> fields, std::string_view key) {
  for (const auto& f : fields)
    if (f.key == key) return &f;
  for (const auto& f : fields)
    if (foldMatch(key, f.key)) return &f;
  return nullptr;
}

// The one rune that each of these folds to among the ASCII letters.
std::int32_t asciiFold(std::int32_t r) {
  if (r >= 'A' && r <= 'Z') return r + ('a' - 'A');
  if (r == 0x017F) return 's';  // LATIN SMALL LETTER LONG S
  if (r == 0x212A) return 'k';  // KELVIN SIGN
  return r;
}

// A leaf error names the value's type; inside a record it names the field.
std::string locate(std::string error, std::string_view record, std::string_view key) {
  const auto at = error.find(kIntoValue);
  if (at == std::string::npos) return error;
  return error.substr(0, at) + format(" into field %s.%s of type ", record, key) + error.substr(at + kIntoValue.size());
}

template <class Int>
decoded readInteger(const jsonValue& v, Int& out, std::string_view type) {
  if (v.isNull()) return {};
  if (!v.isNumber()) return std::unexpected(typeMismatch(v, type));
  // The range test comes before the cast, which would otherwise silently change the number. With a
  // 32-bit int, 3000000000 fits int64 but not int, so it ends in the error below with its raw
  // text.
  if (const auto n = v.int64(); n && *n >= std::numeric_limits<Int>::min() && *n <= std::numeric_limits<Int>::max()) {
    out = static_cast<Int>(*n);
    return {};
  }
  return std::unexpected(format("json: cannot unmarshal number %s%s%s", v.raw(), kIntoValue, type));
}

// Parses exactly n decimal digits at the front of s.
bool digits(std::string_view& s, std::size_t n, int& out) {
  if (s.size() < n) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  s.remove_prefix(n);
  return true;
}

bool expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// The month must already be known to lie in 1 to 12. February gives 29 for 2024 and 28 for 2023.
int daysIn(int year, int month) {
  using namespace std::chrono;
  return static_cast<int>(static_cast<unsigned>(year_month_day_last{
      std::chrono::year{year}, month_day_last{std::chrono::month{static_cast<unsigned>(
                                   month)}}}.day()));
}

}  // namespace

// Walks both names rune by rune and needs them to end together, so "env" does not match "envs".
// Only case is folded: "WORK_ID" reaches "work_id", but "workid" does not.
bool foldMatch(std::string_view member, std::string_view field) {
  while (!member.empty() && !field.empty()) {
    const auto m = decodeRune(member), f = decodeRune(field);
    // Where either side yields no valid rune there is nothing to fold, so the raw bytes are
    // compared.
    if (m.rune < 0 || f.rune < 0) {
      if (member[0] != field[0]) return false;
    } else if (m.rune != f.rune && asciiFold(m.rune) != asciiFold(f.rune)) {
      return false;
    }
    member.remove_prefix(m.width);
    field.remove_prefix(f.width);
  }
  return member.empty() && field.empty();
}

std::string_view jsonKind(const jsonValue& v) {
  switch (v.type()) {
    case jsonType::string:
      return "string";
    case jsonType::number:
      return "number";
    case jsonType::boolean:
      return "bool";
    case jsonType::array:
      return "array";
    case jsonType::object:
      return "object";
    case jsonType::null:
      break;
  }
  return "null";
}

std::string typeMismatch(const jsonValue& v, std::string_view into) {
  return format("json: cannot unmarshal %s%s%s", jsonKind(v), kIntoValue, into);
}

decoded readValue(const jsonValue& v, std::string& out) {
  if (v.isNull()) return {};
  if (!v.isString()) return std::unexpected(typeMismatch(v, "string"));
  out = v.str();
  return {};
}

decoded readValue(const jsonValue& v, byteString& out) {
  if (v.isNull()) return {};
  if (!v.isString()) return std::unexpected(typeMismatch(v, "[]uint8"));
  auto bytes = base64Decode(v.str());
  if (!bytes) return std::unexpected(std::string("illegal base64 data"));
  out.bytes = std::move(*bytes);
  return {};
}

decoded readValue(const jsonValue& v, bool& out) {
  if (v.isNull()) return {};
  if (!v.isBool()) return std::unexpected(typeMismatch(v, "bool"));
  out = v.truth();
  return {};
}

decoded readValue(const jsonValue& v, std::int64_t& out) { return readInteger(v, out, "int64"); }
decoded readValue(const jsonValue& v, int& out) { return readInteger(v, out, "int"); }

decoded readValue(const jsonValue& v, double& out) {
  if (v.isNull()) return {};
  if (!v.isNumber()) return std::unexpected(typeMismatch(v, "float64"));
  const auto d = v.float64();
  if (!d) return std::unexpected(format("json: cannot unmarshal number %s%s%s", v.raw(), kIntoValue, "float64"));
  out = *d;
  return {};
}

decoded readValue(const jsonValue& v, timestamp& out) {
  if (v.isNull()) return {};
  if (!v.isString()) return std::unexpected(typeMismatch(v, "time"));
  const auto text = v.str();
  auto t = parseRFC3339(text);
  if (!t) return std::unexpected(format("parsing time %q as RFC 3339: cannot parse", text));
  out = *t;
  return {};
}

decoded readValue(const jsonValue& v, rawJSON& out) {
  // Null gets no special treatment here, unlike in the other scalar overloads: it is stored as the
  // text "null", which encodeHandoff tests for.
  out.text = std::string(v.raw());
  return {};
}

decoded readObject(const jsonValue& v, std::string_view record, std::initializer_list<field> fields) {
  // The span only points at the list's elements. That holds because the list lives until the
  // caller's whole call has returned.
  return readObject(v, record, std::span<const field>(fields.begin(), fields.size()));
}

decoded readObject(const jsonValue& v, std::string_view record, std::span<const field> fields) {
  if (v.isNull()) return {};
  if (!v.isObject()) return std::unexpected(typeMismatch(v, record));
  decoded first;
  for (const auto m : v) {
    const field* f = fieldFor(fields, m.key());
    if (!f) continue;
    // The test on first keeps a later failure from replacing the earliest one, while the loop
    // still reads the remaining members.
    if (auto ok = f->read(m); !ok && first) first = std::unexpected(locate(ok.error(), record, f->key));
  }
  return first;
}

std::optional<timestamp> parseRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 4, year) || !expect(s, '-') || !digits(s, 2, month) || !expect(s, '-') || !digits(s, 2, day))
    return std::nullopt;
  if (s.empty() || (s.front() != 'T' && s.front() != 't')) return std::nullopt;
  s.remove_prefix(1);
  if (!digits(s, 2, hour) || !expect(s, ':') || !digits(s, 2, minute) || !expect(s, ':') || !digits(s, 2, second))
    return std::nullopt;
  // The month is tested before daysIn is called, which needs a valid one. A seconds value of 60 is
  // refused, so leap seconds do not parse.
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  std::int64_t nanos = 0;
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    // A point needs one to nine digits after it; finer fractions are refused, not rounded.
    if (n == 0 || n > 9) return std::nullopt;
    // Pads on the right to nine digits: ".5" gives 500000000 and ".05" gives 50000000.
    for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < n ? s[i] - '0' : 0);
    s.remove_prefix(n);
  }
  int offset = 0;
  if (s == "Z" || s == "z") {
    s = {};
  } else {
    if (s.empty() || (s.front() != '+' && s.front() != '-')) return std::nullopt;
    const int sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
    int oh, om;
    // The test for an empty s refuses any text left after the offset.
    if (!digits(s, 2, oh) || !expect(s, ':') || !digits(s, 2, om) || !s.empty() || oh > 23 || om > 59)
      return std::nullopt;
    offset = sign * (oh * 60 + om);
  }
  using namespace std::chrono;
  // Whole seconds first: a nanosecond clock only spans the years 1678-2262.
  const sys_days date{std::chrono::year{year} / month / day};
  // The offset is subtracted because local time is UTC plus offset: 08:30 at +08:00 has offset 480
  // and becomes 00:30 UTC.
  const sys_seconds utc = date + hours{hour} + minutes{minute} + seconds{second} - minutes{offset};
  // The encoder's zero time stands for "no time": it reads as the zero value.
  constexpr sys_seconds kZeroTime = sys_days{std::chrono::year{1} / 1 / 1};
  // This must come before the range check, since year 1 lies outside what nanoseconds can hold and
  // would be refused there.
  if (utc == kZeroTime && nanos == 0) return timestamp{};
  // The second of margin at each end lets the fraction, up to 999999999 ns, be added below without
  // overflow.
  constexpr auto kEarliest = time_point_cast<seconds>(sys_time<nanoseconds>::min()) + seconds{1};
  constexpr auto kLatest = time_point_cast<seconds>(sys_time<nanoseconds>::max()) - seconds{1};
  if (utc < kEarliest || utc > kLatest) return std::nullopt;
  return timestamp{time_point_cast<nanoseconds>(utc) + nanoseconds{nanos}, offset};
}

// The year is first moved into the span the parser holds by whole 400-year
// cycles, which keeps every leap day where it was.
bool validRFC3339(std::string_view text) {
  int year = 0;
  if (std::string_view rest = text; !digits(rest, 4, year)) return false;
  // Year 1582 has cycle 382 and becomes 1982; 2400 has cycle 0 and becomes 2000, also a leap year.
  // The span stays well inside the timestamp range, so an offset cannot push the time out of it.
  const int cycle = year % 400;
  const int inSpan = cycle < 200 ? 2000 + cycle : 1600 + cycle;  // 1800 to 2199
  return parseRFC3339(std::to_string(inSpan) + std::string(text.substr(4))).has_value();
}

std::string rfc3339Text(const timestamp& t) {
  using namespace std::chrono;
  const auto local = t.utc + minutes{t.offsetMinutes};
  // Rounds down, not toward zero, so a time before 1970 still has a non-negative time of day: one
  // second before the epoch is 23:59:59 on 1969-12-31.
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{local - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()));
  std::string out = buf;
  if (const long long nanos = hms.subseconds().count(); nanos != 0) {
    // Nine digits with leading zeros, then the trailing zeros go: 500000000 gives ".5". The loop
    // ends because a nonzero fraction has a nonzero digit.
    std::snprintf(buf, sizeof buf, ".%09lld", nanos);
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (t.offsetMinutes == 0) return out + "Z";
  // The sign is written apart, since dividing a negative offset would put a minus in both parts.
  // An offset of -330 gives "-05:30".
  const int off = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
  return out + buf;
}

}  // namespace tovi::apiwire
