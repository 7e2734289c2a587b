// The option grammar of handoff create and the form schema it builds.
#include <algorithm>
#include <map>

#include "base/duration.h"
#include "base/format.h"
#include "base/text.h"
#include "cli/handoff/handoff.h"
#include "envname/envname.h"

namespace tovi::cli {
namespace {

using apiwire::HandoffField;
using apiwire::HandoffOption;

// Turns the arguments of handoff create into a handoffCreateArgs. The option parser hands over one
// option at a time: plain values go straight into the result, while the form options go through
// schemaBuilder, which keeps the fields in the order they were given and refuses duplicate keys.
// finalChecks must run after the last option, because it tests what depends on the whole line and
// then moves the fields into the result. The field flag and the secret flag share splitThree and
// splitRequiredSuffix.
bool asciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// ^[a-zA-Z0-9][a-zA-Z0-9_.-]{0,63}$
bool validFieldKey(std::string_view k) {
  // The test for empty comes first, since k[0] must not be read from an empty key.
  if (k.empty() || k.size() > 64 || !asciiAlnum(k[0])) return false;
  return std::ranges::all_of(k, [](char c) { return asciiAlnum(c) || c == '_' || c == '.' || c == '-'; });
}

// ^[A-Za-z0-9][A-Za-z0-9_-]{0,62}$
bool validCredentialName(std::string_view k) {
  // Narrower than a field key: 63 characters instead of 64, and no dot, so "a.b" is a field key
  // but not a credential name.
  if (k.empty() || k.size() > 63 || !asciiAlnum(k[0])) return false;
  return std::ranges::all_of(k, [](char c) { return asciiAlnum(c) || c == '_' || c == '-'; });
}

// The value split at its first two ":"; false with fewer than two.
bool splitThree(std::string_view v, std::string_view& a, std::string_view& b, std::string_view& c) {
  // Later colons stay in the third part: "a:b:c:d" gives "a", "b" and "c:d". This lets a label
  // carry colons and its ":required" ending. On false the three outputs are left untouched.
  const auto first = v.find(':');
  if (first == std::string_view::npos) return false;
  const auto second = v.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  a = v.substr(0, first);
  b = v.substr(first + 1, second - first - 1);
  c = v.substr(second + 1);
  return true;
}

std::string trimmed(std::string_view s) { return std::string(trimSpace(s)); }

// The schema under construction with its three registries.
struct schemaBuilder {
  // Fields are only appended, never moved or removed, because the choice registry refers to them
  // by index.
  std::vector<HandoffField> fields;
  // Covers plain, choice and secret fields alike, so a key is unique across the whole form.
  std::set<std::string> used;                 // lower-cased keys
  // An index stays valid when the vector grows; a pointer to a field would not.
  std::map<std::string, std::size_t> choice;  // lower-cased key -> place
  std::set<std::string> secretEnvs;

  outcome addField(HandoffField f) {
    // Keys that differ only in case collide: after "Name", "name" is refused.
    const std::string low = asciiLower(f.key);
    if (used.contains(low)) return err(usageError(format("字段 key %q 重复", f.key)));
    used.insert(low);
    fields.push_back(std::move(f));
    return {};
  }

  // The first option for a key creates the field, and later ones join it. The field keeps the key
  // spelling and label of that first call.
  outcome addChoice(std::string_view fieldKey, std::string_view fieldLabel, std::string_view optKey,
                    std::string_view optLabel) {
    const std::string low = asciiLower(fieldKey);
    std::size_t at;
    if (auto it = choice.find(low); it != choice.end()) {
      at = it->second;
    } else {
      // The key is in use but not by a choice field, so a plain or secret field holds it, and
      // options cannot be added to that.
      if (used.contains(low)) return err(usageError(format("字段 key %q 重复", fieldKey)));
      HandoffField f;
      f.key = fieldKey;
      f.type = "choice";
      f.label = fieldLabel;
      f.required = true;
      used.insert(low);
      // Taken before the push, the size is the index the new field will get.
      at = fields.size();
      choice[low] = at;
      fields.push_back(std::move(f));
    }
    auto& opts = fields[at].options;
    // Unlike field keys, option keys are compared with their case, so "a" and "A" can stand side
    // by side.
    if (std::ranges::any_of(opts, [&](const HandoffOption& o) { return o.key == optKey; }))
      return err(usageError(format("选项字段 %q 的选项 key %q 重复", fieldKey, optKey)));
    opts.push_back(HandoffOption{std::string(optKey), std::string(optLabel), {}});
    return {};
  }

  outcome addSecret(std::string_view value) {
    std::string_view envPart, credPart, labelPart;
    if (!splitThree(value, envPart, credPart, labelPart))
      return err(usageError(format("--secret 格式为 ENV:凭证名:说明，收到 %q", value)));
    const std::string env = trimmed(envPart);
    if (auto ok = envname::Validate(env); !ok) {
      // A reserved name is well formed but not available, so it gets its own message.
      if (ok.error().reserved) return err(usageError(format("--secret 的环境变量名 %s 为系统保留名，不能使用", env)));
      return err(usageError(format("--secret 的环境变量名 %q 不合法", env)));
    }
    const std::string cred = trimmed(credPart);
    if (!validCredentialName(cred))
      return err(usageError(format("--secret 的目标凭证名 %q 不合法（仅允许字母、数字、_、-，最长 63 字符）", cred)));
    // A secret is required unless its text ends in ":optional"; a plain field has the opposite
    // default.
    auto [label, required] = splitRequiredSuffix(labelPart, true);
    if (label.empty()) return err(usageError(format("--secret %s 的说明不能为空", env)));
    HandoffField f;
    // The key is chosen around those already used, so the order of options matters. After a field
    // "api_key", the secret API_KEY gets "api_key_2"; if the secret comes first, it takes
    // "api_key" and the later field is refused.
    f.key = makeSecretFieldKey(env, used);
    f.type = "secret";
    f.label = std::move(label);
    f.required = required;
    f.env = env;
    f.credential = cred;
    // The derived key cannot reveal a repeat, because the second API_KEY would simply become
    // "api_key_2". The variable names are therefore tracked on their own.
    if (secretEnvs.contains(env)) return err(usageError(format("密钥环境变量 %s 重复", env)));
    secretEnvs.insert(env);
    used.insert(asciiLower(f.key));
    fields.push_back(std::move(f));
    return {};
  }
};

outcome addChoiceFlag(schemaBuilder& s, std::string_view v) {
  // Split at the first colon only, so "a:b:c" gives key "a" and label "b:c".
  const auto colon = v.find(':');
  const std::string key = colon == std::string_view::npos ? "" : trimmed(v.substr(0, colon));
  const std::string label = colon == std::string_view::npos ? "" : trimmed(v.substr(colon + 1));
  if (key.empty() || label.empty()) return err(usageError(format("--choice 格式为 key:label，收到 %q", v)));
  // Every --choice feeds the one field "decision", and --choice-field with that key adds to the
  // same field.
  return s.addChoice("decision", "选择方案", key, label);
}

outcome addChoiceFieldFlag(schemaBuilder& s, std::string_view v) {
  std::string_view a, b, c;
  const bool three = splitThree(v, a, b, c);
  // After a failed split the three views are still empty, so trimming them is harmless and one
  // test below covers both cases.
  const std::string field = trimmed(a), key = trimmed(b), label = trimmed(c);
  if (!three || field.empty() || key.empty() || label.empty())
    return err(usageError(format("--choice-field 格式为 field_key:opt_key:opt_label，收到 %q", v)));
  if (!validFieldKey(field)) return err(usageError(format("--choice-field 的字段 key %q 不合法", field)));
  // The field key also serves as the label, since this option has no part for one.
  return s.addChoice(field, field, key, label);
}

// Ties a row of the option table to its case. A new option needs an enumerator, a row and a case;
// without the case, applyValue accepts it and does nothing.
enum class opt {
  none,
  kind,
  title,
  instructions,
  instructionsFile,
  work,
  parent,
  assignee,
  field,
  choice,
  choiceField,
  multiChoice,
  secret,
  attach,
  resume,
  project,
  wait,
  json
};

constexpr int tagOf(opt o) { return static_cast<int>(o); }

// Zero and negative durations are refused as well as unreadable ones. applyWait uses its own parse
// of the text without testing it, so it relies on this check having passed.
outcome checkWait(std::string_view text) {
  auto d = parseDuration(text);
  if (!d || *d <= std::chrono::nanoseconds::zero())
    return err(usageError(format("--wait 需要正的时长（如 30s、3m），不是 %q", text)));
  return {};
}

// A named constant because the table below keeps a view into this text, which must live as long as
// the table.
constexpr vocabularyText kKindHelp = joinText({kHandoffKindList.view(), "（默认 general）"});

// Feeds both the grammar and handoffCreateOptions, so the two cannot differ. The help texts spell
// out limits and defaults by hand; a change to kMaxHandoffAttachments, kMaxAttachmentBytes or the
// default wait must be repeated here.
constexpr optionDef kCreateOptions[] = {
    {.name = "--project", .tag = tagOf(opt::project), .placeholder = "项目", .helpText = kProjectHelp},
    {.name = "--kind",
     .tag = tagOf(opt::kind),
     .choices = kHandoffKindChoices.view(),
     .placeholder = "类型",
     .helpText = kKindHelp.view()},
    {.name = "--title", .tag = tagOf(opt::title), .placeholder = "标题", .helpText = "标题（必填）"},
    {.name = "--instructions",
     .emptyOK = true,
     .tag = tagOf(opt::instructions),
     .placeholder = "文本",
     .helpText = "给处理人的 Markdown 操作说明"},
    {.name = "--instructions-file",
     .tag = tagOf(opt::instructionsFile),
     .valueIs = valueKind::file,
     .placeholder = "路径",
     .helpText = "从文件读取说明（- 为标准输入，最多 128 KiB）"},
    {.name = "--work", .tag = tagOf(opt::work), .placeholder = "ID", .helpText = "所属的交付记录"},
    {.name = "--parent",
     .tag = tagOf(opt::parent),
     .placeholder = "ID",
     .helpText = "接续的上一条待办（被打回后重新发起）"},
    {.name = "--assignee",
     .tag = tagOf(opt::assignee),
     .placeholder = "名字",
     .helpText = "建议处理人（只用于通知提示）"},
    {.name = "--field",
     .tag = tagOf(opt::field),
     .placeholder = "key:type:label[:required|optional]",
     .helpText = "表单字段，type 为 text、textarea 或 confirm（默认可选）"},
    {.name = "--choice",
     .tag = tagOf(opt::choice),
     .placeholder = "key:label",
     .helpText = "为选择字段 decision（选择方案）添加一个选项"},
    {.name = "--choice-field",
     .tag = tagOf(opt::choiceField),
     .placeholder = "field_key:opt_key:opt_label",
     .helpText = "为指定的选择字段添加一个选项"},
    {.name = "--multi-choice",
     .kind = optionKind::flag,
     .tag = tagOf(opt::multiChoice),
     .helpText = "所有选择字段改为多选"},
    {.name = "--secret",
     .tag = tagOf(opt::secret),
     .placeholder = "ENV:凭证名:说明[:optional]",
     .helpText = "密钥回填字段：值由 broker 直接存为项目凭证（默认必填）"},
    {.name = "--attach",
     .tag = tagOf(opt::attach),
     .valueIs = valueKind::file,
     .placeholder = "图片",
     .helpText = "上传参考图片（最多 6 个，每个不超过 10 MiB）"},
    {.name = "--resume", .tag = tagOf(opt::resume), .placeholder = "文本", .helpText = "回传结果、续跑 agent 时的提示"},
    {.name = "--wait",
     .kind = optionKind::optionalValue,
     .emptyOK = true,
     .check = checkWait,
     .tag = tagOf(opt::wait),
     .placeholder = "时长",
     .helpText = "创建后等待人工处理（默认 3m）"},
    {.name = "--json", .kind = optionKind::flag, .tag = tagOf(opt::json), .helpText = kJSONHelp},
};

constexpr optionGrammar kCreateGrammar{.options = kCreateOptions,
                                       .dashValues = true,
                                       .pos = positionals::refuse,
                                       .posRefusal = "handoff create 不接受位置参数 %q"};

// --wait alone waits three minutes; with a duration, that long.
void applyWait(const givenOption& o, handoffCreateArgs& out) {
  out.wait = true;
  if (!o.hasValue) {
    // Set again, although these are the defaults, so that the bare form does not depend on what
    // the result held before.
    out.waitFor = std::chrono::minutes(3);
    out.waitText = "3m";
    return;
  }
  out.waitFor = *parseDuration(o.value);
  out.waitText = o.value;
}

// Applies one option that takes a value.
outcome applyValue(opt which, const std::string& v, handoffCreateArgs& out, schemaBuilder& s) {
  switch (which) {
    case opt::kind:
      // Kinds, ids and the assignee are trimmed; title, instructions, paths and the resume text
      // are kept as typed.
      out.kind = trimmed(v);
      return {};
    case opt::title:
      out.title = v;
      return {};
    case opt::instructions:
      out.instructions = v;
      // An empty text is allowed for this option, so the flag is what tells "given but empty" from
      // "not given".
      out.instructionsSet = true;
      return {};
    case opt::instructionsFile:
      out.instructionsFile = v;
      out.instructionsFileSet = true;
      return {};
    case opt::work:
      out.workID = trimmed(v);
      return {};
    case opt::parent:
      out.parentID = trimmed(v);
      return {};
    case opt::assignee:
      out.assignee = trimmed(v);
      return {};
    case opt::field: {
      auto f = parseHandoffFieldFlag(v);
      if (!f) return err(f.error());
      return s.addField(std::move(*f));
    }
    case opt::choice:
      return addChoiceFlag(s, v);
    case opt::choiceField:
      return addChoiceFieldFlag(s, v);
    case opt::secret:
      return s.addSecret(v);
    case opt::attach:
      // Paths are only collected here; their number is checked in finalChecks.
      out.attachments.push_back(v);
      return {};
    case opt::resume:
      out.resume = v;
      return {};
    case opt::project:
      out.p.project = v;
      out.p.projectSet = true;
      return {};
    // Reached by the tags that parseHandoffCreateArgs handles itself, which never get this far,
    // and by any tag without a case.
    default:
      return {};
  }
}

outcome finalChecks(handoffCreateArgs& out, schemaBuilder& s, bool multi) {
  if (!apiwire::validHandoffKind(out.kind)) return err(unknownHandoffKind(out.kind));
  if (trimSpace(out.title).empty()) return err(usageError("handoff create 需要 --title 指定标题"));
  // --multi-choice may stand before the choices it affects, so it is applied only now, and to
  // every choice field.
  if (multi) {
    if (s.choice.empty()) return err(usageError("--multi-choice 需要配合 --choice 或 --choice-field 使用"));
    for (const auto& [key, at] : s.choice) s.fields[at].type = "multi_choice";
  }
  // Fields are counted, not options: a choice field with ten options counts once.
  if (s.fields.size() > kMaxHandoffFields) return err(usageError(format("表单字段最多 %d 个", kMaxHandoffFields)));
  if (out.attachments.size() > kMaxHandoffAttachments)
    return err(usageError(format("单条人工待办最多上传 %d 个附件", kMaxHandoffAttachments)));
  // Moves the fields out, so this comes last and the builder must not be used afterwards.
  out.schema = std::move(s.fields);
  return {};
}

}  // namespace

std::pair<std::string, bool> splitRequiredSuffix(std::string_view text, bool required) {
  // Trimmed first, so blanks after the ending do not hide it.
  std::string_view t = trimSpace(text);
  // Both endings are 9 bytes long, and only the last one is taken: "x:required:optional" gives
  // "x:required" and false. An ending alone leaves an empty label, which the callers refuse.
  if (t.ends_with(":required")) return {trimmed(t.substr(0, t.size() - 9)), true};
  if (t.ends_with(":optional")) return {trimmed(t.substr(0, t.size() - 9)), false};
  return {std::string(t), required};
}

// Example: "note:text:Say: why:required" gives key "note", type "text", label "Say: why" and
// required.
result<HandoffField> parseHandoffFieldFlag(std::string_view value) {
  std::string_view keyPart, typePart, labelPart;
  if (!splitThree(value, keyPart, typePart, labelPart))
    return err(usageError(format("--field 格式为 key:type:label[:required|optional]，收到 %q", value)));
  const std::string key = trimmed(keyPart);
  if (!validFieldKey(key))
    return err(usageError(format("--field 的字段 key %q 不合法（仅允许字母、数字、_、.、-，以字母或数字开头）", key)));
  const std::string type = trimmed(typePart);
  // Secret and choice are real field types with options of their own, so they are refused with a
  // pointer to those before the general type error.
  if (type == "secret") return err(usageError("密钥字段请使用 --secret <ENV:凭证名:说明>"));
  if (type == "choice" || type == "multi_choice")
    return err(usageError(
        format("--field 不直接接受 %s 类型；请使用 --choice / --choice-field（多选加 --multi-choice）", type)));
  if (type != "text" && type != "textarea" && type != "confirm")
    return err(usageError(format("--field 的类型 %q 无效（可选 text、textarea、confirm）", type)));
  auto [label, required] = splitRequiredSuffix(labelPart, false);
  if (label.empty()) return err(usageError(format("--field %q 的说明不能为空", key)));
  HandoffField f;
  f.key = key;
  f.type = type;
  f.label = std::move(label);
  f.required = required;
  return f;
}

// Expects the used keys in lower case, as schemaBuilder stores them, because the candidates are
// lower case and compared directly.
std::string makeSecretFieldKey(std::string_view env, const std::set<std::string>& used) {
  std::string base = asciiLower(env);
  // A key must begin with a letter or digit, so "_TOKEN" becomes "s__token".
  if (base.empty() || !((base[0] >= '0' && base[0] <= '9') || (base[0] >= 'a' && base[0] <= 'z'))) base = "s_" + base;
  // 64 is the longest key validFieldKey accepts.
  if (base.size() > 64) base.resize(64);
  if (!used.contains(base)) return base;
  for (int n = 2;; ++n) {
    const std::string suffix = format("_%d", n);
    std::string stem = base;
    // The stem gives way, not the number: a base of 64 characters is cut to 62 for "_2". Each n
    // therefore yields a different candidate, and the loop ends at the first free one.
    if (stem.size() + suffix.size() > 64) stem.resize(64 - suffix.size());
    std::string candidate = stem + suffix;
    if (!used.contains(candidate)) return candidate;
  }
}

optionTable handoffCreateOptions() { return kCreateOptions; }

result<handoffCreateArgs> parseHandoffCreateArgs(std::span<const std::string> args) {
  handoffCreateArgs out;
  schemaBuilder s;
  bool multi = false;
  auto parsed = parseOptions(kCreateGrammar, args, [&](const givenOption& o) -> outcome {
    // The two flags and --wait, whose value may be absent, are handled here; all others carry a
    // value and go to applyValue.
    switch (static_cast<opt>(o.def->tag)) {
      case opt::json:
        out.p.asJSON = true;
        return {};
      case opt::multiChoice:
        multi = true;
        return {};
      case opt::wait:
        applyWait(o, out);
        return {};
      default:
        return applyValue(static_cast<opt>(o.def->tag), o.value, out, s);
    }
  });
  // The checks on the whole line run only when each option was accepted, so an error in a single
  // option is reported first.
  if (!parsed) return err(parsed.error());
  if (auto ok = finalChecks(out, s, multi); !ok) return err(ok.error());
  return out;
}

}  // namespace tovi::cli
