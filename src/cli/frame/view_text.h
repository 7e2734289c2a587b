// Small builders shared by the text views of the domain, account and Paseo
// results: whole lines, joined lists, the remote rule of hints, and times.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apiwire/decode.h"

namespace tovi::cli {

// Appends text and "\n".
void addLine(std::string& b, std::string_view text);
// Appends the note as its own line; nothing for an empty note.
void addNote(std::string& b, std::string_view note);
// The items in order with sep between them.
std::string joinTexts(const std::vector<std::string>& items, std::string_view sep);
// A "tovi ..." hint, with " --project " and the project for a remote caller
// when the project is not empty.
std::string withProject(std::string command, bool remoteCaller, std::string_view project);

// "2006-01-02 15:04", the time in UTC.
std::string minuteUTCText(const apiwire::timestamp& t);
// "2006-01-02T15:04:05Z", the time in UTC to the second.
std::string secondUTCText(const apiwire::timestamp& t);
// "2006-01-02", the date in UTC.
std::string dateUTCText(const apiwire::timestamp& t);
// "2006-01-02", the date at the offset the time value carried.
std::string dateLocalText(const apiwire::timestamp& t);

}  // namespace tovi::cli
