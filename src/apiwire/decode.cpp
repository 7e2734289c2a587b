#include "apiwire/decode.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "base/format.h"
#include "base/text.h"

namespace tovi::apiwire {
namespace {

constexpr std::string_view kIntoValue = " into value of type ";

const field* fieldFor(std::initializer_list<field> fields, std::string_view key) {
  for (const auto& f : fields)
    if (f.key == key) return &f;
  for (const auto& f : fields)
    if (equalFoldASCII(f.key, key)) return &f;
  return nullptr;
}

// A leaf error names the value's type; inside a record it names the field.
std::string locate(std::string error, std::string_view record, std::string_view key) {
  const auto at = error.find(kIntoValue);
  if (at == std::string::npos) return error;
  return error.substr(0, at) + format(" into field %s.%s of type ", record, key) + error.substr(at + kIntoValue.size());
}

template <class Int>
decoded readInteger(const json& v, Int& out, std::string_view type) {
  if (v.is_null()) return {};
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    const auto n = v.get<std::int64_t>();
    if (n >= std::numeric_limits<Int>::min() && n <= std::numeric_limits<Int>::max()) {
      out = static_cast<Int>(n);
      return {};
    }
  } else if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      out = static_cast<Int>(n);
      return {};
    }
  }
  if (v.is_number()) return std::unexpected(format("json: cannot unmarshal number %s%s%s", v.dump(), kIntoValue, type));
  return std::unexpected(typeMismatch(v, type));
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

int daysIn(int year, int month) {
  using namespace std::chrono;
  return static_cast<int>(static_cast<unsigned>(year_month_day_last{
      std::chrono::year{year}, month_day_last{std::chrono::month{static_cast<unsigned>(
                                   month)}}}.day()));
}

// The end of the JSON value that starts at s[i] (s is valid JSON).
std::size_t valueEnd(std::string_view s, std::size_t i) {
  int depth = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\') ++i;
      if (depth == 0) return i + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      return i;
    }
  }
  return i;
}

std::size_t skipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

}  // namespace

std::expected<json, std::string> parseJSON(std::string_view text) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return std::unexpected(apiwire::parseErrorText(e));
  }
}

std::string_view jsonKind(const json& v) {
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

std::string typeMismatch(const json& v, std::string_view into) {
  return format("json: cannot unmarshal %s%s%s", jsonKind(v), kIntoValue, into);
}

decoded readValue(const json& v, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return std::unexpected(typeMismatch(v, "string"));
  out = v.get<std::string>();
  return {};
}

decoded readValue(const json& v, bool& out) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return std::unexpected(typeMismatch(v, "bool"));
  out = v.get<bool>();
  return {};
}

decoded readValue(const json& v, std::int64_t& out) { return readInteger(v, out, "int64"); }
decoded readValue(const json& v, int& out) { return readInteger(v, out, "int"); }

decoded readValue(const json& v, double& out) {
  if (v.is_null()) return {};
  if (!v.is_number()) return std::unexpected(typeMismatch(v, "float64"));
  out = v.get<double>();
  return {};
}

decoded readValue(const json& v, timestamp& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return std::unexpected(typeMismatch(v, "time"));
  const auto text = v.get<std::string>();
  auto t = parseRFC3339(text);
  if (!t) return std::unexpected(format("parsing time %q as RFC 3339: cannot parse", text));
  out = *t;
  return {};
}

decoded readValue(const json& v, rawJSON& out) {
  out.text = v.dump();
  return {};
}

decoded readObject(const json& v, std::string_view record, std::initializer_list<field> fields) {
  if (v.is_null()) return {};
  if (!v.is_object()) return std::unexpected(typeMismatch(v, record));
  for (auto it = v.begin(); it != v.end(); ++it) {
    const field* f = fieldFor(fields, it.key());
    if (!f) continue;
    if (auto ok = f->read(it.value()); !ok) return std::unexpected(locate(ok.error(), record, f->key));
  }
  return {};
}

std::optional<timestamp> parseRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 4, year) || !expect(s, '-') || !digits(s, 2, month) || !expect(s, '-') || !digits(s, 2, day))
    return std::nullopt;
  if (s.empty() || (s.front() != 'T' && s.front() != 't')) return std::nullopt;
  s.remove_prefix(1);
  if (!digits(s, 2, hour) || !expect(s, ':') || !digits(s, 2, minute) || !expect(s, ':') || !digits(s, 2, second))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  std::int64_t nanos = 0;
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    if (n == 0 || n > 9) return std::nullopt;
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
    if (!digits(s, 2, oh) || !expect(s, ':') || !digits(s, 2, om) || !s.empty() || oh > 23 || om > 59)
      return std::nullopt;
    offset = sign * (oh * 60 + om);
  }
  using namespace std::chrono;
  // Whole seconds first: a nanosecond clock only spans the years 1678-2262.
  const sys_days date{std::chrono::year{year} / month / day};
  const sys_seconds utc = date + hours{hour} + minutes{minute} + seconds{second} - minutes{offset};
  // The encoder's zero time stands for "no time": it reads as the zero value.
  constexpr sys_seconds kZeroTime = sys_days{std::chrono::year{1} / 1 / 1};
  if (utc == kZeroTime && nanos == 0) return timestamp{};
  constexpr auto kEarliest = time_point_cast<seconds>(sys_time<nanoseconds>::min()) + seconds{1};
  constexpr auto kLatest = time_point_cast<seconds>(sys_time<nanoseconds>::max()) - seconds{1};
  if (utc < kEarliest || utc > kLatest) return std::nullopt;
  return timestamp{time_point_cast<nanoseconds>(utc) + nanoseconds{nanos}, offset};
}

std::string rfc3339Text(const timestamp& t) {
  using namespace std::chrono;
  const auto local = t.utc + minutes{t.offsetMinutes};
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
    std::snprintf(buf, sizeof buf, ".%09lld", nanos);
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (t.offsetMinutes == 0) return out + "Z";
  const int off = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
  return out + buf;
}

std::optional<std::string_view> rawMember(std::string_view s, std::string_view key) {
  std::size_t i = skipSpace(s, 0);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  std::optional<std::string_view> found;
  ++i;
  while (true) {
    i = skipSpace(s, i);
    if (i >= s.size() || s[i] == '}') return found;
    if (s[i] == ',') {
      ++i;
      continue;
    }
    const std::size_t keyEnd = valueEnd(s, i);
    auto name = parseJSON(s.substr(i, keyEnd - i));
    i = skipSpace(s, keyEnd);
    if (i < s.size() && s[i] == ':') ++i;
    i = skipSpace(s, i);
    const std::size_t end = valueEnd(s, i);
    if (name && name->is_string() && equalFoldASCII(name->get_ref<const std::string&>(), key))
      found = s.substr(i, end - i);
    i = end;
  }
}

}  // namespace tovi::apiwire
