// The infrastructure commands: one table of rows, one grammar for their
// arguments, the checks of each row and the builders of the request bodies.
//
// A command line goes through findInfra (the row for the words), parseInfra
// (the options, the positional count, the required options, the row's
// check), then the row's params builder, which gives the body that
// submitInfra posts as the row's operation. Nothing here touches the network
// or the file system.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apiwire/json.h"
#include "base/failure.h"
#include "cli/frame/app.h"
#include "cli/frame/options.h"

namespace tovi::cli {

using argList = std::span<const std::string>;

// The parsed options of one infrastructure command line.
struct options {
  bool asJSON = false;
  bool noWait = false;
  // From --wait; 10 minutes when not given, 0 for the status row.
  std::chrono::nanoseconds wait{std::chrono::minutes(10)};
  // The wait as the user wrote it; "10m" when not given, "0" for status.
  std::string waitText{"10m"};
  bool waitGiven = false;
  // Value options given, names without "--"; a later one replaces an earlier
  // one. A missing option has no entry; "--x=" has an entry with "".
  std::map<std::string, std::string, std::less<>> values;
  // Flags given (each true).
  std::map<std::string, bool, std::less<>> flags;
  std::vector<std::string> pos;

  bool given(std::string_view name) const { return values.find(name) != values.end(); }
  // The value of an option; the empty text when it is missing.
  std::string_view value(std::string_view name) const {
    auto it = values.find(name);
    return it == values.end() ? std::string_view{} : std::string_view(it->second);
  }
  bool flag(std::string_view name) const { return flags.find(name) != flags.end(); }
};

// What a body builder may need besides the command line.
struct bodyContext {
  // The caller's public IPv4 address in dotted form, or empty.
  std::string_view egressIP;
  // The working tree's normalised remote keys (at most 16); empty outside a
  // git working tree or when not set. Read only by project init.
  std::function<std::vector<std::string>()> repoRemotes;
};

// A row's validation of the parsed options; its failure is a usage error.
using checkFn = outcome (*)(const options&);
// A row's body: the operation parameters as a JSON object, members in the
// order the broker's record defines them. Builders cannot fail.
using paramsFn = std::function<apiwire::json(argList pos, const options&, const bodyContext&)>;
// A row's result view, built from the positionals (resultView: infra_render.h).
using viewFn = resultView (*)(argList pos);

// The help-page line of a row's option: its name without "--", its value's
// name and its text.
struct rowOptionHelp {
  std::string_view name;
  std::string_view placeholder;
  std::string_view text;
};

// One row of the infrastructure table.
struct infraCmd {
  std::string_view name{};  // the command words separated by single blanks
  std::string_view op{};    // the operation name; empty only for status
  bool reads = false;       // the operation changes nothing: no repository notice, no "may have been filed"
  int minPos = 0;
  int maxPos = 0;
  std::vector<std::string_view> values{};    // value options, without "--"
  std::vector<std::string_view> required{};  // checked in this order
  std::vector<std::string_view> bools{};     // flags
  std::vector<std::string_view> verbatim{};  // values that may begin with "-"
  checkFn check = nullptr;
  bool egress = false;      // detect the public address (local socket only)
  bool inProject = false;   // remote: a missing project comes from the repository, then is required
  bool projectArg = false;  // a single positional names the project
  paramsFn params{};        // empty only for status
  viewFn view = nullptr;
  std::vector<rowOptionHelp> help{};  // the options its help page lists
};

// The row, marked as one whose operation only reads.
inline infraCmd reading(infraCmd row) {
  row.reads = true;
  return row;
}

// The 76 rows in their fixed order; read-only.
std::span<const infraCmd> infraCommands();

// The text of a row name before its first blank; the whole name without one.
std::string_view groupOf(std::string_view name);
// The word is the group word of some row.
bool isInfraGroup(std::string_view word);
// The second words of the group's two-word rows, in table order, each once.
std::vector<std::string_view> infraSubcommands(std::string_view group);
// The row lists "project" among its value options.
bool worksOnProject(const infraCmd& row);

struct infraMatch {
  const infraCmd* row = nullptr;
  argList rest;  // the arguments after the subcommand words the row consumed
};

// The row for a group word and the arguments after it; a usage error names
// the group's subcommands.
result<infraMatch> findInfra(std::string_view group, argList args);

// The option table of one row: its value options, --wait, its flags,
// --json and, for rows that file an operation, --no-wait.
struct rowOptions {
  std::deque<std::string> names;  // the storage of the names the table points into
  std::vector<optionDef> table;

  explicit rowOptions(const infraCmd& row);
  rowOptions(const rowOptions&) = delete;
  rowOptions& operator=(const rowOptions&) = delete;

 private:
  std::string_view keep(std::string_view bare);
};

// The row of "<group> run" for ses, s3 and rekognition, kept outside the
// table, and whether that command line takes one of the row's options (it
// refuses --json and --no-wait).
const infraCmd& managedRunRow(std::string_view group);
bool managedRunTakes(std::string_view option);

// Parses the arguments against the row, then runs the row's check. The
// positionals are in pos of the result. Every refusal is a usage error.
result<options> parseInfra(const infraCmd& row, argList args);

// Everything before the connection: the row, its parsed and checked options,
// and a single positional of a projectArg row moved into the project option
// (refused when --project names another project).
struct preparedInfra {
  const infraCmd* row = nullptr;
  options opts;
};
result<preparedInfra> prepareInfra(std::string_view group, argList args);

// The row's body as the text that is posted: compact JSON; invalid UTF-8 in
// a text becomes U+FFFD. Fails with code 1 "无法编码请求：%v".
result<std::string> encodeBody(const apiwire::json& body);

// Submits a parsed and checked command line and waits for its outcome
// (the project, the connection, the post, the approval wait, the result).
outcome submitInfra(app& a, const infraCmd& row, options& opts);

}  // namespace tovi::cli
