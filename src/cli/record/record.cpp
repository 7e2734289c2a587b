// The `record` word: its routing, the record vocabulary, and the two reading
// subcommands `record list` and `record get`.
#include "cli/record/record.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <map>

#include "base/format.h"
#include "base/text.h"
#include "base/urlpath.h"
#include "cli/frame/app.h"
#include "cli/frame/repoproject.h"

namespace tovi::cli {
namespace {

using apiwire::RecordListResponse;
using apiwire::RecordView;

// The help text of --limit in kListOptions spells out the range by hand, so a new maximum has to
// be changed there too; the message of checkListLimit takes it from here.
constexpr int kListLimitMax = 200;

bool oneOf(std::string_view v, std::span<const std::string_view> values) {
  return std::ranges::find(values, v) != values.end();
}

// The keys of a list query; those left empty are not sent.
using queryKeys = std::map<std::string_view, std::string_view>;

// The map holds views, not strings, so what the caller puts in must outlive this call.
std::string recordsPath(const queryKeys& q) { return withQuery("/v1/records", q); }

struct listArgs {
  std::string env, category, q;
  std::optional<int> limit;
  std::optional<std::string> project;
  bool asJSON = false;
};

// The range is tested on the 64-bit number before the cast, so the narrowing to int loses nothing:
// "200" gives 200, "0" and "201" give nullopt. checkListLimit and parseListArgs both come here and
// so agree on what a valid limit is.
std::optional<int> listLimit(std::string_view v) {
  const auto n = parseInt64(v);
  if (!n || *n < 1 || *n > kListLimitMax) return std::nullopt;
  return static_cast<int>(*n);
}

outcome checkListLimit(std::string_view v) {
  if (listLimit(v)) return {};
  return err(usageError(format("--limit 必须是 1 到 %d 之间的整数，不是 %q", kListLimitMax, v)));
}

constexpr optionDef kListOptions[] = {
    {.name = "--project", .placeholder = "项目", .helpText = "指定项目"},
    {.name = "--env",
     .trim = true,
     .choices = kRecordEnvChoices.view(),
     .placeholder = "环境",
     .helpText = kRecordEnvList.view()},
    {.name = "--category",
     .trim = true,
     .choices = kRecordCategoryChoices.view(),
     .placeholder = "分类",
     .helpText = kRecordCategoryList.view()},
    {.name = "--q", .trim = true, .placeholder = "关键词", .helpText = "搜索"},
    {.name = "--limit", .check = checkListLimit, .placeholder = "N", .helpText = "最多列出 N 条（1 到 200）"},
    {.name = "--json", .kind = optionKind::flag, .helpText = kJSONHelp},
};

constexpr optionGrammar kListGrammar{
    .options = kListOptions, .dashValues = true, .pos = positionals::refuse, .posRefusal = "record list 不接受参数 %q"};

result<listArgs> parseListArgs(argList args) {
  auto parsed = parseOptions(kListGrammar, args);
  if (!parsed) return err(parsed.error());
  listArgs p;
  p.env = parsed->value("--env");
  p.category = parsed->value("--category");
  p.q = parsed->value("--q");
  p.project = parsed->maybe("--project");
  if (auto limit = parsed->maybe("--limit")) p.limit = listLimit(*limit);
  p.asJSON = parsed->has("--json");
  return p;
}

// projectSet keeps a --project given with an empty value apart from one not given, since both
// leave project empty.
parsedArgs projectArgs(bool asJSON, const std::optional<std::string>& project) {
  parsedArgs p;
  p.asJSON = asJSON;
  p.project = project.value_or("");
  p.projectSet = project.has_value();
  return p;
}

constexpr openOptions kReadOpen{.required = false, .all = false, .notice = false};

result<RecordListResponse> decodeList(std::string_view body) {
  auto list = apiwire::decodeRecord<RecordListResponse>(body);
  if (!list) return err(undecodable(list.error()));
  return std::move(*list);
}

// With --json the reply is printed undecoded; the text view alone needs a RecordView. The id is
// escaped because it becomes part of the URL path.
outcome getById(app& a, const parsedArgs& p, const std::string& id) {
  auto opened = openWithProject(a, kReadOpen, p);
  if (!opened) return err(opened.error());
  auto body = opened->c.getJSON("/v1/records/" + pathEscape(id));
  if (!body) return err(body.error());
  if (p.asJSON) return printJSON(a, *body);
  auto view = apiwire::decodeRecord<RecordView>(*body);
  if (!view) return err(undecodable(view.error()));
  return a.print(renderRecordDetail(*view));
}

// Finds the record through the list query, with env, slug and project as its keys. The target is
// split and checked first, so a malformed one is reported before a project is opened.
outcome getByEnvSlug(app& a, const parsedArgs& p, std::string_view text) {
  auto es = splitEnvSlug(text);
  if (!es) return err(es.error());
  auto opened = openWithProject(a, kReadOpen, p);
  if (!opened) return err(opened.error());
  const queryKeys q{{"env", es->first}, {"project", opened->choice.project}, {"slug", es->second}};
  auto body = opened->c.getJSON(recordsPath(q));
  if (!body) return err(body.error());
  auto list = decodeList(*body);
  if (!list) return err(list.error());
  // The reply is searched for the exact pair instead of taking its first item, so a list that
  // holds just other records still ends in notFound.
  const auto it = std::ranges::find_if(list->items,
                                       [&](const RecordView& r) { return r.env == es->first && r.slug == es->second; });
  if (it == list->items.end()) return err(fail(exitCode::notFound, "未找到该资料或无权访问"));
  if (!p.asJSON) return a.print(renderRecordDetail(*it));
  // The body is a list, so the matching record is encoded again by itself; --json then prints one
  // record here, not a list with one item.
  auto encoded = apiwire::encodeRecordView(*it);
  if (!encoded) return err(fail(exitCode::failed, format("无法编码输出：%v", encoded.error())));
  return printJSON(a, *encoded);
}

}  // namespace

// The pattern is compiled on the first call and kept for later ones. It allows 1 to 64 characters,
// so an empty key fails, as does one with a space inside.
bool validFieldKey(std::string_view key) {
  static const RE2 re{std::string(recordFieldKeyPattern)};
  return RE2::FullMatch(key, re);
}

// Stricter than a field key: "Admin-panel" fails and "admin-panel" passes. The pattern has no '/',
// which splitEnvSlug relies on.
bool validSlug(std::string_view slug) {
  static const RE2 re{std::string(recordSlugPattern)};
  return RE2::FullMatch(slug, re);
}

// An empty rest differs from a missing one, and callers depend on it: "token=" gives "token" and
// "", while "token" gives "token" and nullopt. Later separators stay in the rest, so "a=b=c" gives
// "a" and "b=c". Both parts are views into s.
std::pair<std::string_view, std::optional<std::string_view>> cutAt(std::string_view s, char c) {
  const auto at = s.find(c);
  if (at == std::string_view::npos) return {s, std::nullopt};
  return {s.substr(0, at), s.substr(at + 1)};
}

// "token: API key" gives the key "token" and the label "API key"; option is used just to name the
// culprit in messages.
result<keyLabel> parseRecordKeyLabel(std::string_view spec, std::string_view option) {
  auto [rawKey, rawLabel] = cutAt(spec, ':');
  keyLabel kl{std::string(trimSpace(rawKey)), {}};
  if (!validFieldKey(kl.key))
    return err(usageError(
        format("%s 的字段键名 %q 不合法（仅允许字母、数字及 ._-，以字母或数字开头，最长 64 字符）", option, kl.key)));
  // Without a colon the label stays empty, but a colon with nothing after it is an error.
  if (rawLabel) {
    kl.label = std::string(trimSpace(*rawLabel));
    if (kl.label.empty()) return err(usageError(format("%s 中字段 %q 的显示名称不能为空", option, kl.key)));
  }
  return kl;
}

// The cut is at the first '/', so "staging/a/b" yields the slug "a/b", which validSlug then
// refuses. Outer spaces are dropped; spaces around the '/' are not and fail the checks below.
result<std::pair<std::string, std::string>> splitEnvSlug(std::string_view text) {
  auto [env, slug] = cutAt(trimSpace(text), '/');
  if (!slug || env.empty() || slug->empty())
    return err(usageError(format("目标格式应为 <env>/<slug>（例如 staging/admin-panel），收到 %q", text)));
  if (!validRecordEnv(env)) return err(unknownRecordEnv(env));
  if (!validSlug(*slug))
    return err(
        usageError(format("资料短键 %q 不合法（仅允许小写字母、数字及 ._-，以字母或数字开头，最长 64 字符）", *slug)));
  return std::pair{std::string(env), std::string(*slug)};
}

bool validRecordEnv(std::string_view env) { return oneOf(env, kRecordEnvs); }
bool validRecordCategory(std::string_view category) { return oneOf(category, kRecordCategories); }

failure unknownRecordEnv(std::string_view env) {
  static constexpr vocabularyText kList = joinWords(kRecordEnvs, "、", "、");
  return usageError(format("环境 %q 无效，可选：%s", env, kList.view()));
}

failure unknownRecordCategory(std::string_view category) {
  return usageError(format("--category 只能是 %s，不是 %q", kRecordCategoryList.view(), category));
}

// The switches given for `get` must match those recordGet hands to parseArgsEx, or the listed
// options and the accepted ones drift apart.
std::vector<subcommandEntry> recordSubcommands() {
  return {{"set", recordSet, recordSetOptions(), "tovi record set <env>/<slug> [选项...]"},
          {"list", recordList, kListOptions,
           "tovi record list [--env 环境] [--category 分类] [--q 关键词] [--limit N] [--project 项目] [--json]"},
          {"get", recordGet, simpleOptionTable({.json = true, .project = true}),
           "tovi record get <ID|env/slug> [--project 项目] [--json]"}};
}

outcome recordList(app& a, std::string_view, argList args) {
  auto p = parseListArgs(args);
  if (!p) return err(p.error());
  // An empty filter means no filter, so just a non-empty value is held against the vocabulary.
  if (!p->env.empty() && !validRecordEnv(p->env))
    return err(usageError(format("--env 只能是 %s，不是 %q", kRecordEnvList.view(), p->env)));
  if (!p->category.empty() && !validRecordCategory(p->category)) return err(unknownRecordCategory(p->category));
  auto opened = openWithProject(a, kReadOpen, projectArgs(p->asJSON, p->project));
  if (!opened) return err(opened.error());
  // A named local, because q keeps a view of it until recordsPath has run.
  const std::string limit = p->limit ? std::to_string(*p->limit) : std::string();
  const queryKeys q{
      {"category", p->category}, {"env", p->env}, {"limit", limit}, {"project", opened->choice.project}, {"q", p->q}};
  auto body = opened->c.getJSON(recordsPath(q));
  if (!body) return err(body.error());
  // Decoded even for --json, so a reply that is not a record list becomes an error; what is
  // printed is still the body as received.
  auto list = decodeList(*body);
  if (!list) return err(list.error());
  if (p->asJSON) return printJSON(a, *body);
  return a.print(renderRecordList(*list));
}

outcome recordGet(app& a, std::string_view, argList args) {
  auto p = parseArgsEx(args, {.json = true, .project = true});
  if (!p) return err(p.error());
  if (p->pos.size() != 1 || trimSpace(p->pos[0]).empty())
    return err(usageError("record get 需要一个资料 ID 或 <env>/<slug>"));
  const std::string target(trimSpace(p->pos[0]));
  // A slug target must contain '/', so a target without one is taken as an ID.
  if (target.find('/') == std::string::npos) return getById(a, *p, target);
  return getByEnvSlug(a, *p, target);
}

}  // namespace tovi::cli
