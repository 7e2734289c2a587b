// The command table: one entry per command word. Dispatch, the known-word
// list, the usage text, help routing, the sub-word messages and the
// completion scripts all read it.
//
// Adding a command is one entry in src/cli/frame/command_table.cpp and one file
// with its handler.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "cli/frame/app.h"
#include "cli/frame/options.h"

namespace tovi::cli {

// Every handler, of a word or of a sub-word, gets the app, its own word and
// the arguments after it.
using commandHandler = outcome (*)(app& a, std::string_view word, argList args);

// Where "-h" or "--help" asks for the command's help page instead of
// running it.
enum class helpScan {
  anywhere,  // any argument before "--" (asksHelp)
  leading,   // only as the first argument (the rest may belong to another program)
  handler,   // the handler itself looks
};

// The wording of the "needs a sub-word" and "no such sub-word" refusals.
enum class subWording {
  choice,  // "%s 需要子命令：a、b 或 c", "%s 没有子命令 %q（可选：a、b、c）"
  listed,  // "%s 需要子命令：a、b、c", "%s 没有子命令 %q（有：a、b、c）"
};

struct subcommandEntry {
  std::string_view word;
  commandHandler run = nullptr;  // null: the word's own handler routes it
  optionTable options = {};
  // Its synopsis on help pages; `brief` is the shorter one the word's page
  // shows instead, where there is one.
  std::string_view synopsis = {};
  std::string_view brief = {};
};

enum class usageSection { credentials, client, infra };

struct usageRow {
  usageSection section = usageSection::client;
  int rank = 0;  // the row's place in its section
  std::string_view synopsis;
  std::string_view description;
  bool descriptionBelow = false;  // the description stands alone on the next line
};

struct commandEntry {
  std::string_view word;
  // The handler; null: the arguments are routed to the sub-words.
  commandHandler run = nullptr;
  // The sub-word entries, made when asked for (subcommands): a command
  // that runs builds only its own.
  std::vector<subcommandEntry> (*subsOf)(const commandEntry&) = nullptr;
  // The options of a word without sub-words (wordOptions).
  optionTable (*optionsOf)() = nullptr;
  usageRow usage = {};
  bool hidden = false;  // not listed, not completed, no help page
  helpScan help = helpScan::anywhere;
  subWording wording = subWording::choice;
  // Completion offers the sub-words after the word.
  bool completesSubwords = true;
  // Start-up: the run skips the refresh of the built-in skill, or the
  // update check.
  bool skipsSkillRefresh = false;
  bool skipsUpdateCheck = false;
};

// Every entry, public words in the order of the known-word list, then the
// hidden ones.
std::span<const commandEntry> commandTable();

// The entry of a word, hidden ones included, or null.
const commandEntry* findCommand(std::string_view word);

// The options of a word without sub-words; none for a word without options.
optionTable wordOptions(const commandEntry& entry);

// The sub-word entries of an entry, in order; none for a word without.
std::vector<subcommandEntry> subcommands(const commandEntry& entry);

// A step of the start-up before the dispatch.
enum class startupStep { skillRefresh, updateCheck };

// Whether the run leaves the step out for its arguments: none at all, a first
// argument "-h" or "--help", or a word whose entry says so.
bool skipsAtStartup(argList args, startupStep step);

// The refusal of a missing or unknown sub-word.
failure subcommandRefusal(std::string_view word, std::span<const std::string_view> subs, subWording wording,
                          const std::string* given);

// Runs the sub-word's handler, or refuses a missing or unknown sub-word.
outcome routeSubcommand(app& a, const commandEntry& entry, argList args);

// The sub-words of an entry, in order.
std::vector<std::string_view> subWords(const commandEntry& entry);

}  // namespace tovi::cli
