// The grammar of the infrastructure commands: the row for the command words
// and the options of the remaining arguments.
#include <algorithm>
#include <optional>

#include "base/duration.h"
#include "base/format.h"
#include "base/text.h"
#include "cli/frame/commands.h"
#include "cli/infra/infra.h"

namespace tovi::cli {
namespace {

// Turns command words into a row of the infrastructure table and a checked options value.
// findInfra matches the leading arguments against the row names and returns the row with the
// arguments left over; parseInfra takes a row and such arguments, builds the option table with
// rowOptions and has parseOptions report given options to applyOption. Positionals, required
// options and the row's own check follow in that order. encodeBody stands apart and serialises a
// request body.
bool listed(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The number of arguments the row's words after the first consume, or
// nothing when the arguments do not begin with them.
std::optional<std::size_t> consumed(const std::vector<std::string_view>& words, argList args) {
  // words needs at least one entry, because the unsigned size() - 1 would wrap for none; findInfra
  // skips such rows first.
  if (args.size() < words.size() - 1) return std::nullopt;
  for (std::size_t i = 1; i < words.size(); ++i)
    if (args[i - 1] != words[i]) return std::nullopt;
  return words.size() - 1;
}

outcome checkWait(std::string_view value) {
  auto d = parseDuration(value);
  if (!d || d->count() < 0) return err(usageError(format("--wait 需要一个时长，比如 30s、10m，不是 %q", value)));
  return {};
}

// The parsed options as the row's checks and body builders read them.
outcome applyOption(options& opts, const givenOption& o) {
  const std::string_view name = o.def->name;
  if (name == "--wait") {
    // The unchecked dereference relies on checkWait, the check rowOptions attaches to --wait,
    // having refused text that does not parse.
    opts.wait = *parseDuration(o.value);
    opts.waitText = o.value;
    opts.waitGiven = true;
  } else if (name == "--json") {
    opts.asJSON = true;
  } else if (name == "--no-wait") {
    opts.noWait = true;
  } else if (o.def->kind == optionKind::flag) {
    // Keys are bare names copied into strings: substr(2) drops the two dashes that
    // rowOptions::keep added, and the copy outlives parseInfra's local option table. A repeated
    // option replaces its earlier entry.
    opts.flags.insert_or_assign(std::string(name.substr(2)), true);
  } else {
    opts.values.insert_or_assign(std::string(name.substr(2)), o.value);
  }
  return {};
}

outcome checkPositionals(const infraCmd& row, const std::vector<std::string>& pos) {
  const int n = static_cast<int>(pos.size());
  if (row.maxPos == 0 && n > 0) return err(usageError(format("%s 不接受参数 %q", row.name, pos.front())));
  // Rows with a fixed count stop here; the two tests below decide for a span. With minPos 1 and
  // maxPos 3, four arguments fail the first of them and none fail the second.
  if (row.minPos == row.maxPos && n != row.maxPos)
    return err(usageError(format("%s 需要 %d 个参数，收到 %d 个", row.name, row.maxPos, n)));
  if (n > row.maxPos) return err(usageError(format("%s 最多接受 %d 个参数，收到 %d 个", row.name, row.maxPos, n)));
  if (n < row.minPos) return err(usageError(format("%s 需要 %d 个参数，收到 %d 个", row.name, row.minPos, n)));
  for (const std::string& p : pos)
    if (p.empty()) return err(usageError(format("%s 的参数不能是空的", row.name)));
  return {};
}

}  // namespace

rowOptions::rowOptions(const infraCmd& row) {
  for (std::string_view v : row.values)
    table.push_back({.name = keep(v), .emptyOK = true, .verbatim = listed(row.verbatim, v)});
  table.push_back({.name = "--wait", .emptyOK = true, .check = checkWait});
  for (std::string_view b : row.bools) table.push_back({.name = keep(b), .kind = optionKind::flag, .once = b == "up"});
  table.push_back({.name = "--json", .kind = optionKind::flag});
  if (!row.op.empty()) table.push_back({.name = "--no-wait", .kind = optionKind::flag});
  // Help is joined last, when the table is complete, so a help row can also describe --wait,
  // --json or --no-wait; its name is compared without the dashes.
  for (const rowOptionHelp& h : row.help)
    for (optionDef& def : table)
      if (def.name.substr(2) == h.name) {
        def.placeholder = h.placeholder;
        def.helpText = h.text;
      }
}

// The table keeps only views, so the prefixed text lives in names, which must outlive the table
// and keep its strings in place while it grows.
std::string_view rowOptions::keep(std::string_view bare) { return names.emplace_back("--" + std::string(bare)); }

std::string_view groupOf(std::string_view name) { return name.substr(0, name.find(' ')); }

bool worksOnProject(const infraCmd& row) { return listed(row.values, "project"); }

std::vector<std::string_view> infraSubcommands(std::string_view group) {
  // Row names are words separated by single blanks: the second word of a
  // two-word row is what follows the group and its blank, up to the end.
  std::vector<std::string_view> subs;
  for (const infraCmd& row : infraCommands()) {
    if (row.name.size() <= group.size() + 1 || !row.name.starts_with(group) || row.name[group.size()] != ' ') continue;
    const std::string_view second = row.name.substr(group.size() + 1);
    if (second.find(' ') == std::string_view::npos && !listed(subs, second)) subs.push_back(second);
  }
  return subs;
}

result<infraMatch> findInfra(std::string_view group, argList args) {
  const infraCmd* candidate = nullptr;
  std::size_t taken = 0;
  for (const infraCmd& row : infraCommands()) {
    auto words = fields(row.name);
    if (words.empty() || words[0] != group) continue;
    if (words.size() == 1) {
      if (!candidate) candidate = &row;
      continue;
    }
    auto n = consumed(words, args);
    // The most specific row wins and the first of equals stays. For arguments token create x, a
    // row consuming two words replaces one consuming one, or a one-word row, for which taken is
    // still 0.
    if (n && (!candidate || *n > taken)) {
      candidate = &row;
      taken = *n;
    }
  }
  if (candidate) return infraMatch{candidate, args.subspan(taken)};
  return err(subcommandRefusal(group, infraSubcommands(group), subWording::listed, args.empty() ? nullptr : &args[0]));
}

result<options> parseInfra(const infraCmd& row, argList args) {
  options opts;
  // A row without an operation does not wait unless --wait says so; it also gets no --no-wait
  // option.
  if (row.op.empty()) {
    opts.wait = std::chrono::nanoseconds{0};
    opts.waitText = "0";
  }
  const rowOptions table(row);
  const optionGrammar grammar{.options = table.table};
  auto parsed = parseOptions(grammar, args, [&opts](const givenOption& o) { return applyOption(opts, o); });
  if (!parsed) return err(parsed.error());
  std::vector<std::string> pos = std::move(parsed->pos);
  if (opts.noWait && opts.waitGiven) return err(usageError("--wait 和 --no-wait 不能一起用"));
  if (auto ok = checkPositionals(row, pos); !ok) return err(ok.error());
  for (std::string_view name : row.required)
    if (opts.value(name).empty()) return err(usageError(format("%s 需要 --%s", row.name, name)));
  // The positionals go in before the row's check, which sees nothing but opts.
  opts.pos = std::move(pos);
  if (row.check) {
    if (auto ok = row.check(opts); !ok) return err(ok.error());
  }
  return opts;
}

result<std::string> encodeBody(const apiwire::json& body) {
  try {
    // The replace handler turns invalid UTF-8 into U+FFFD where the default handler would throw;
    // -1 gives compact output.
    return body.dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return err(fail(exitCode::failed, format("无法编码请求：%v", e.what())));
  }
}

}  // namespace tovi::cli
