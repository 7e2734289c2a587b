// The grammar of the infrastructure commands: the row for the command words
// and the options of the remaining arguments.
#include <algorithm>
#include <optional>

#include "base/duration.h"
#include "base/format.h"
#include "base/text.h"
#include "cli/infra.h"

namespace tovi::cli {
namespace {

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string joinSubcommands(const std::vector<std::string_view>& subs) {
  std::string joined;
  for (std::string_view s : subs) {
    if (!joined.empty()) joined += "、";
    joined += s;
  }
  return joined;
}

// The number of arguments the row's words after the first consume, or
// nothing when the arguments do not begin with them.
std::optional<std::size_t> consumed(const std::vector<std::string_view>& words, argList args) {
  if (args.size() < words.size() - 1) return std::nullopt;
  for (std::size_t i = 1; i < words.size(); ++i)
    if (args[i - 1] != words[i]) return std::nullopt;
  return words.size() - 1;
}

enum class optionKind { unknown, value, flag };

optionKind classify(const infraCmd& row, std::string_view name) {
  if (name.empty()) return optionKind::unknown;
  if (name == "wait" || listed(row.values, name)) return optionKind::value;
  if (name == "json" || (name == "no-wait" && !row.op.empty()) || listed(row.bools, name)) return optionKind::flag;
  return optionKind::unknown;
}

outcome applyValue(options& opts, std::string_view name, std::string value) {
  if (name != "wait") {
    opts.values.insert_or_assign(std::string(name), std::move(value));
    return {};
  }
  auto d = parseGoDuration(value);
  if (!d || d->count() < 0) return err(usageError(format("--wait 需要一个时长，比如 30s、10m，不是 %q", value)));
  opts.wait = *d;
  opts.waitText = std::move(value);
  opts.waitGiven = true;
  return {};
}

outcome applyFlag(options& opts, std::string_view name) {
  if (name == "json") {
    opts.asJSON = true;
  } else if (name == "no-wait") {
    opts.noWait = true;
  } else {
    if (name == "up" && opts.flag("up")) return err(usageError("选项 --up 写了两次"));
    opts.flags.insert_or_assign(std::string(name), true);
  }
  return {};
}

// One option at args[i]; advances i past a value taken from the next argument.
outcome parseOption(const infraCmd& row, argList args, std::size_t& i, options& opts) {
  const std::string& arg = args[i];
  const std::size_t eq = arg.find('=');
  std::string_view namePart = std::string_view(arg).substr(0, eq);
  if (!namePart.starts_with("--")) return err(usageError(format("不认识的选项 %q", arg)));
  std::string_view name = namePart.substr(2);
  switch (classify(row, name)) {
    case optionKind::unknown:
      return err(usageError(format("不认识的选项 %q", arg)));
    case optionKind::flag:
      if (eq != std::string::npos) return err(usageError(format("选项 --%s 不接受值", name)));
      return applyFlag(opts, name);
    case optionKind::value:
      break;
  }
  if (eq != std::string::npos) return applyValue(opts, name, arg.substr(eq + 1));
  const bool hasNext = i + 1 < args.size();
  if (!hasNext || (!args[i + 1].empty() && args[i + 1].starts_with('-') && !listed(row.verbatim, name)))
    return err(usageError(format("选项 --%s 需要一个值", name)));
  ++i;
  return applyValue(opts, name, args[i]);
}

outcome checkPositionals(const infraCmd& row, const std::vector<std::string>& pos) {
  const int n = static_cast<int>(pos.size());
  if (row.maxPos == 0 && n > 0) return err(usageError(format("%s 不接受参数 %q", row.name, pos.front())));
  if (row.minPos == row.maxPos && n != row.maxPos)
    return err(usageError(format("%s 需要 %d 个参数，收到 %d 个", row.name, row.maxPos, n)));
  if (n > row.maxPos) return err(usageError(format("%s 最多接受 %d 个参数，收到 %d 个", row.name, row.maxPos, n)));
  if (n < row.minPos) return err(usageError(format("%s 需要 %d 个参数，收到 %d 个", row.name, row.minPos, n)));
  for (const std::string& p : pos)
    if (p.empty()) return err(usageError(format("%s 的参数不能是空的", row.name)));
  return {};
}

}  // namespace

std::string_view groupOf(std::string_view name) { return name.substr(0, name.find(' ')); }

bool worksOnProject(const infraCmd& row) { return listed(row.values, "project"); }

std::vector<std::string_view> infraSubcommands(std::string_view group) {
  std::vector<std::string_view> subs;
  for (const infraCmd& row : infraCommands()) {
    auto words = fields(row.name);
    if (words.size() == 2 && words[0] == group && !listed(subs, words[1])) subs.push_back(words[1]);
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
    if (n && (!candidate || *n > taken)) {
      candidate = &row;
      taken = *n;
    }
  }
  if (candidate) return infraMatch{candidate, args.subspan(taken)};
  const std::string subs = joinSubcommands(infraSubcommands(group));
  if (args.empty()) return err(usageError(format("%s 需要子命令：%s", group, subs)));
  return err(usageError(format("%s 没有子命令 %q（有：%s）", group, args.front(), subs)));
}

result<options> parseInfra(const infraCmd& row, argList args) {
  options opts;
  if (row.op.empty()) {
    opts.wait = std::chrono::nanoseconds{0};
    opts.waitText = "0";
  }
  std::vector<std::string> pos;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].empty() || !args[i].starts_with('-')) {
      pos.push_back(args[i]);
      continue;
    }
    if (auto ok = parseOption(row, args, i, opts); !ok) return err(ok.error());
  }
  if (opts.noWait && opts.waitGiven) return err(usageError("--wait 和 --no-wait 不能一起用"));
  if (auto ok = checkPositionals(row, pos); !ok) return err(ok.error());
  for (std::string_view name : row.required)
    if (opts.value(name).empty()) return err(usageError(format("%s 需要 --%s", row.name, name)));
  opts.pos = std::move(pos);
  if (row.check) {
    if (auto ok = row.check(opts); !ok) return err(ok.error());
  }
  return opts;
}

result<std::string> encodeBody(const apiwire::json& body) {
  try {
    return body.dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return err(fail(1, format("无法编码请求：%v", e.what())));
  }
}

}  // namespace tovi::cli
