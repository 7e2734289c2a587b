// A record read and written with one list of its members, so that a member
// cannot be read under one name and written under another, or written and
// never read back. The list is a function of the record and a visitor that
// it calls once for each member in the record's order:
//
//   constexpr auto kStateMembers = [](auto& r, auto&& each) {
//     each("site", r.site);
//     each("id", r.id, emptyMember::leftOut);
//   };
//
// readMembers reads an object with readObject over those members;
// writeMembers writes them in that order, leaving out the empty ones marked
// leftOut.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apiwire/decode.h"
#include "apiwire/json.h"

namespace tovi::apiwire {

// Whether a member written with its empty value is written.
enum class emptyMember { written, leftOut };

// The fields readObject takes for the members of r.
template <class Record, class Members>
std::vector<field> memberFields(Record& r, Members members) {
  std::vector<field> fields;
  members(r, [&fields](std::string_view key, auto& member, emptyMember = emptyMember::written) {
    fields.emplace_back(key, member);
  });
  return fields;
}

template <class Record, class Members>
decoded readMembers(const jsonValue& v, std::string_view record, Record& r, Members members) {
  const std::vector<field> fields = memberFields(r, members);
  return readObject(v, record, fields);
}

template <class Record, class Members>
json writeMembers(const Record& r, Members members) {
  json j = json::object();
  members(r, [&j](std::string_view key, const auto& member, emptyMember empty = emptyMember::written) {
    if constexpr (requires { member.empty(); }) {
      if (empty == emptyMember::leftOut && member.empty()) return;
    }
    j[std::string(key)] = member;
  });
  return j;
}

}  // namespace tovi::apiwire
