// The one option grammar of the command line. Every command states its
// options as a table of `optionDef`s and its family's rules as an
// `optionGrammar`; `parseOptions` reads the arguments left to right against
// them and gives either the options and positionals or the first refusal,
// as a usage error, with the text the command has always given.
//
// Long options take their value after "=" or as the next argument. Whether a
// next argument that begins with "-" can be the value is the grammar's
// choice (`dashValues`), or the option's (`verbatim`).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace tovi::cli {

using argList = std::span<const std::string>;

enum class optionKind {
  flag,           // no value; "--x=v" is refused
  value,          // a value, inline or the next argument
  optionalValue,  // inline, or the next argument when it does not begin with "-"
  refused,        // never accepted; `missing` holds the refusal
  bareFlag,       // no value: "--x=v", or a next argument not beginning with "-", is refused with `missing`
};

// What a value names, for completion: a word, a file or a directory.
enum class valueKind { text, file, directory };

// A check run on a value as soon as it is read (after trimming); its failure
// ends the parse.
using valueCheck = outcome (*)(std::string_view value);

struct optionDef {
  std::string_view name;  // as typed: "--project", "-m"
  optionKind kind = optionKind::value;
  bool emptyOK = false;       // an empty value is taken rather than refused
  bool blankRefused = false;  // a value of white space alone is refused
  bool trim = false;          // white space around the value is removed
  bool verbatim = false;      // the next argument is taken even when it begins with "-"
  bool noInline = false;      // "-x=v" is refused as an unknown option
  bool once = false;          // a second one is refused ("选项 %s 写了两次")
  bool list = false;          // comma-separated; `items` gives the trimmed non-empty items
  // The refusal of a missing (or refused empty) value; empty: "选项 %s 需要一个值".
  std::string_view missing = {};
  valueCheck check = nullptr;
  int tag = 0;  // the command's own name for the option, for a visitor
  // For completion: what the value is, its choices (blank-separated), a
  // description; hidden options are not completed.
  std::string_view valueName = {};
  std::string_view choices = {};
  std::string_view describe = {};
  bool hidden = false;
  valueKind valueIs = valueKind::text;
  // For help pages: the value's name ("项目" shows "--project <项目>") and
  // the option's line in the options block; an option without a line is
  // not listed there.
  std::string_view placeholder = {};
  std::string_view helpText = {};
};

using optionTable = std::span<const optionDef>;

// The help-page lines several commands give --project and --json.
inline constexpr std::string_view kProjectHelp = "指定项目（默认 $TOVI_PROJECT 或由 git 仓库推断）";
inline constexpr std::string_view kJSONHelp = "输出 JSON";

// What an argument that is not an option does.
enum class positionals { collect, refuse };

// How an unknown option is named in its refusal.
enum class unknownNames { argument, nameOnly, nothing };

struct optionGrammar {
  optionTable options;
  bool dashValues = false;  // a next argument that begins with "-" can be a value
  positionals pos = positionals::collect;
  std::string_view posRefusal = {};  // with the argument as %q, for positionals::refuse
  std::string_view unknown = "不认识的选项 %q";
  unknownNames unknownShows = unknownNames::argument;
  // "--flag=v": with the name as %s; empty: refused as an unknown option.
  std::string_view flagValue = "选项 %s 不接受值";
  bool dashDashEnds = false;  // "--" ends the options; later arguments are positionals
};

struct givenOption {
  const optionDef* def = nullptr;
  std::string value;
  bool hasValue = false;  // false for flags and an optional value left out
};

struct parsedOptions {
  std::vector<givenOption> given;  // in command-line order
  std::vector<std::string> pos;

  bool has(std::string_view name) const;
  // The value of the last one given; empty when none was.
  std::string value(std::string_view name) const;
  std::optional<std::string> maybe(std::string_view name) const;
  // Every value given, in order.
  std::vector<std::string> values(std::string_view name) const;
  // For list options: the comma-separated items of every value, trimmed,
  // empty ones dropped.
  std::vector<std::string> items(std::string_view name) const;
};

// Called for each option as it is read, after its own checks; a failure ends
// the parse. For commands whose options build something as they go.
using optionVisitor = std::function<outcome(const givenOption&)>;

result<parsedOptions> parseOptions(const optionGrammar& grammar, argList args, const optionVisitor& visit = {});

// The definition of a name in a table, or null.
const optionDef* findOption(optionTable table, std::string_view name);

}  // namespace tovi::cli
