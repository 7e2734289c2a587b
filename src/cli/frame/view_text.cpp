/*
 * Builds the pieces of text views by appending to or returning plain strings. The time functions
 * split a timestamp into a day and the rest of that day, and all of them write the day through
 * dateOf, so dates look alike everywhere.
 */
#include "cli/frame/view_text.h"

#include <chrono>
#include <cstdio>

namespace tovi::cli {
namespace {

using namespace std::chrono;

std::string dateOf(sys_days day) {
  const year_month_day ymd{day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace

void addLine(std::string& b, std::string_view text) {
  b.append(text);
  b += '\n';
}

void addNote(std::string& b, std::string_view note) {
  if (!note.empty()) addLine(b, note);
}

std::string joinTexts(const std::vector<std::string>& items, std::string_view sep) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) s += sep;
    s += items[i];
  }
  return s;
}

// With project a, a remote caller gets "tovi handoff get 7 --project a"; otherwise the command
// comes back unchanged.
std::string withProject(std::string command, bool remoteCaller, std::string_view project) {
  if (remoteCaller && !project.empty()) {
    command += " --project ";
    command += project;
  }
  return command;
}

std::string minuteUTCText(const apiwire::timestamp& t) {
  // floor rounds towards the past, so the rest of the day is never negative: one minute before
  // 1970 gives 1969-12-31 and 23:59.
  const auto day = floor<days>(t.utc);
  const hh_mm_ss hms{floor<minutes>(t.utc - day)};
  char buf[16];
  std::snprintf(buf, sizeof buf, " %02ld:%02ld", static_cast<long>(hms.hours().count()),
                static_cast<long>(hms.minutes().count()));
  return dateOf(day) + buf;
}

std::string secondUTCText(const apiwire::timestamp& t) {
  const auto day = floor<days>(t.utc);
  const hh_mm_ss hms{floor<seconds>(t.utc - day)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "T%02ld:%02ld:%02ldZ", static_cast<long>(hms.hours().count()),
                static_cast<long>(hms.minutes().count()), static_cast<long>(hms.seconds().count()));
  return dateOf(day) + buf;
}

std::string dateUTCText(const apiwire::timestamp& t) { return dateOf(floor<days>(t.utc)); }

std::string dateLocalText(const apiwire::timestamp& t) {
  // The offset is added before the day is cut off: 23:30 UTC on May 1 with an offset of 480
  // minutes gives May 2.
  return dateOf(floor<days>(floor<minutes>(t.utc) + minutes{t.offsetMinutes}));
}

}  // namespace tovi::cli
