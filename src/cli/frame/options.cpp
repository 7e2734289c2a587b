/*
 * Turns an argument list into given options and positionals in one pass that stops at the first
 * refusal. parseOptions owns the index; readOption and readValue get it by reference, so a value
 * taken from the next argument is stepped over by the loop. Each givenOption points at its entry
 * in the caller's table, and the lookups read names through those pointers, so the table must
 * outlive the parsedOptions.
 */
#include "cli/frame/options.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"

namespace tovi::cli {
namespace {

failure missingValue(const optionDef& def) {
  if (!def.missing.empty()) return usageError(std::string(def.missing));
  return usageError(format("选项 %s 需要一个值", def.name));
}

// For "--x=1", argument shows "--x=1" and nameOnly shows "--x". With nothing, g.unknown is used
// without formatting, so such a grammar needs its own text in place of the default, which holds a
// %q.
failure unknownOption(const optionGrammar& g, std::string_view arg, std::string_view name) {
  switch (g.unknownShows) {
    case unknownNames::argument:
      return usageError(format(g.unknown, arg));
    case unknownNames::nameOnly:
      return usageError(format(g.unknown, name));
    case unknownNames::nothing:
      break;
  }
  return usageError(std::string(g.unknown));
}

bool givenBefore(const parsedOptions& p, const optionDef& def) {
  return std::ranges::any_of(p.given, [&](const givenOption& o) { return o.def == &def; });
}

// Whether the argument after a value option may be its value.
bool takesNext(const optionGrammar& g, const optionDef& def, std::string_view next) {
  // A lone "-" begins with a dash too, so "--file -" is taken only with dashValues or verbatim;
  // "--file=-" never comes through here.
  if (!next.starts_with('-')) return true;
  if (def.kind == optionKind::optionalValue) return false;
  return g.dashValues || def.verbatim;
}

// The value of a value option at args[i]; advances i past a value taken from
// the next argument.
result<givenOption> readValue(const optionGrammar& g, const optionDef& def, argList args, std::size_t& i,
                              std::optional<std::string_view> inlineValue) {
  givenOption o{&def, {}, true};
  if (inlineValue) {
    o.value = std::string(*inlineValue);
  } else if (i + 1 < args.size() && takesNext(g, def, args[i + 1])) {
    o.value = args[++i];
  } else if (def.kind == optionKind::optionalValue) {
    // Returns ahead of the tests below: a value left out is neither refused as empty nor passed to
    // check.
    o.hasValue = false;
    return o;
  } else {
    return err(missingValue(def));
  }
  // Tests the value before trimming; a value of blanks alone is for blankRefused to catch.
  if (o.value.empty() && !def.emptyOK) return err(missingValue(def));
  if (def.blankRefused && trimSpace(o.value).empty()) return err(missingValue(def));
  if (def.trim) o.value = std::string(trimSpace(o.value));
  if (def.check)
    if (auto ok = def.check(o.value); !ok) return err(ok.error());
  return o;
}

// The option at args[i].
result<givenOption> readOption(const optionGrammar& g, argList args, std::size_t& i, const parsedOptions& sofar) {
  const std::string& arg = args[i];
  // Only the first "=" splits: "--kind=a=b" gives "--kind" and "a=b". "--kind=" gives an inline
  // value that is present but empty, so the next argument is not taken in its place.
  const std::size_t eq = arg.find('=');
  const std::string_view name = std::string_view(arg).substr(0, eq);
  const std::optional<std::string_view> inlineValue =
      eq == std::string::npos ? std::nullopt : std::optional(std::string_view(arg).substr(eq + 1));
  const optionDef* def = findOption(g.options, name);
  if (!def) return err(unknownOption(g, arg, name));
  if (def->kind == optionKind::refused) return err(missingValue(*def));
  if (def->noInline && inlineValue) return err(unknownOption(g, arg, name));
  // Returns before the once test, so once has no effect on a bareFlag.
  if (def->kind == optionKind::bareFlag) {
    if (inlineValue || (i + 1 < args.size() && !args[i + 1].starts_with('-'))) return err(missingValue(*def));
    return givenOption{def, {}, false};
  }
  // Tested before the value is read, so a repeated option is reported as such even when its value
  // is missing too.
  if (def->once && givenBefore(sofar, *def)) return err(usageError(format("选项 %s 写了两次", def->name)));
  if (def->kind != optionKind::flag) return readValue(g, *def, args, i, inlineValue);
  if (inlineValue) {
    if (g.flagValue.empty()) return err(unknownOption(g, arg, name));
    return err(usageError(format(g.flagValue, def->name)));
  }
  return givenOption{def, {}, false};
}

}  // namespace

const optionDef* findOption(optionTable table, std::string_view name) {
  for (const optionDef& def : table)
    if (def.name == name) return &def;
  return nullptr;
}

bool parsedOptions::has(std::string_view name) const {
  return std::ranges::any_of(given, [&](const givenOption& o) { return o.def->name == name; });
}

std::optional<std::string> parsedOptions::maybe(std::string_view name) const {
  // Searches backwards so that the last one given wins. A flag, or an optional value left out,
  // yields an empty string rather than nullopt; nullopt means the option was not given.
  for (auto it = given.rbegin(); it != given.rend(); ++it)
    if (it->def->name == name) return it->value;
  return std::nullopt;
}

std::string parsedOptions::value(std::string_view name) const { return maybe(name).value_or(std::string()); }

std::vector<std::string> parsedOptions::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const givenOption& o : given)
    if (o.def->name == name) out.push_back(o.value);
  return out;
}

std::vector<std::string> parsedOptions::items(std::string_view name) const {
  std::vector<std::string> out;
  for (const std::string& v : values(name))
    for (std::string& item : splitItems(v)) out.push_back(std::move(item));
  return out;
}

result<parsedOptions> parseOptions(const optionGrammar& g, argList args, const optionVisitor& visit) {
  parsedOptions p;
  bool optionsOn = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only the first "--" is dropped; a second one arrives with optionsOn false and is collected
    // as a positional. Without dashDashEnds, "--" is looked up like an option name.
    if (optionsOn && g.dashDashEnds && arg == "--") {
      optionsOn = false;
      continue;
    }
    if (!optionsOn || !arg.starts_with('-')) {
      if (g.pos == positionals::refuse) return err(usageError(format(g.posRefusal, arg)));
      p.pos.push_back(arg);
      continue;
    }
    auto o = readOption(g, args, i, p);
    if (!o) return err(o.error());
    // The visitor runs while the option is still whole; the push below moves it away.
    if (visit)
      if (auto ok = visit(*o); !ok) return err(ok.error());
    p.given.push_back(std::move(*o));
  }
  return p;
}

}  // namespace tovi::cli
