// record set: its own option grammar (a value may begin with "-"), the checks
// in their fixed order, the secret inputs gathered, one PUT and the summary.
#include <chrono>
#include <set>

#include "base/format.h"
#include "base/text.h"
#include "cli/frame/app.h"
#include "cli/frame/repoproject.h"
#include "cli/record/record.h"

namespace tovi::cli {
namespace {

using apiwire::PutRecordRequest;
using apiwire::RecordSecretInput;

// These limits are repeated as plain digits in the help texts of kOptions, which must be changed
// along with them.
constexpr std::size_t kMaxPlainFields = 30;
constexpr std::size_t kMaxSecretFields = 20;
constexpr std::size_t kPlainValueLimit = 8192;
// Notes are limited in bytes but titles in characters, so Chinese text reaches this limit much
// sooner than its character count suggests.
constexpr std::size_t kNotesLimit = 4096;
constexpr std::size_t kTitleLimit = 120;
constexpr int kGenMin = 16, kGenMax = 128, kGenDefault = 32;
constexpr millis kPutTimeout{30000};

constexpr std::string_view kNoSecretOption =
    "为防止明文泄露到命令行历史与进程列表，不支持 --secret；请改用 --secret-env、--secret-file、--secret-stdin 或 "
    "--gen-secret";

// A named constant, since the table below keeps just a view of the joined text.
constexpr vocabularyText kEnvHelp = joinText({kRecordEnvList.view(), "（与 --slug 一起可代替 <env>/<slug>）"});

// An option that takes a value also needs an entry in kSingleOptions or kRepeatOptions, and a flag
// a branch in setFlag; the table by itself stores nothing.
constexpr optionDef kOptions[] = {
    {.name = "--project", .placeholder = "项目", .helpText = kProjectHelp},
    {.name = "--env", .choices = kRecordEnvChoices.view(), .placeholder = "环境", .helpText = kEnvHelp.view()},
    {.name = "--slug", .placeholder = "短键", .helpText = "小写字母、数字及 ._-，以字母或数字开头，最长 64 个字符"},
    {.name = "--category",
     .choices = kRecordCategoryChoices.view(),
     .placeholder = "分类",
     .helpText = kRecordCategoryList.view()},
    {.name = "--title", .placeholder = "标题", .helpText = "标题（1 到 120 个字符）"},
    {.name = "--notes", .emptyOK = true, .placeholder = "文本", .helpText = "备注（最多 4096 字节，空值清空备注）"},
    {.name = "--notes-file",
     .valueIs = valueKind::file,
     .placeholder = "路径",
     .helpText = "从文件读取备注（- 为标准输入）"},
    {.name = "--visibility",
     .choices = "member leader",
     .placeholder = "可见性",
     .helpText = "member 或 leader（admin 只能在 Web 端设置）"},
    {.name = "--expires", .placeholder = "日期", .helpText = "过期时间：YYYY-MM-DD、RFC3339 时间，或 clear 清除"},
    {.name = "--field",
     .placeholder = "key[:label]=value",
     .helpText = "普通字段（可重复，最多 30 个，值最多 8192 字节）"},
    {.name = "--unset-field", .placeholder = "key", .helpText = "删除普通字段（可重复）"},
    {.name = "--replace-fields",
     .kind = optionKind::flag,
     .helpText = "用本次给出的普通字段替换全部普通字段（敏感字段不变）"},
    {.name = "--secret-env",
     .placeholder = "key[:label][=VAR]",
     .helpText = "从环境变量读取敏感字段（默认变量名为 key 的大写）"},
    {.name = "--secret-file",
     .valueIs = valueKind::file,
     .placeholder = "key[:label]=路径",
     .helpText = "从文件读取敏感字段（路径为 - 时读标准输入）"},
    {.name = "--secret-stdin",
     .kind = optionKind::flag,
     .helpText = "从标准输入读取多个敏感字段：JSON 对象或 KEY=VALUE 行（最多 256 KiB）"},
    {.name = "--gen-secret",
     .placeholder = "key[:label][=长度]",
     .helpText = "由 broker 生成敏感字段（长度 16 到 128，默认 32）"},
    {.name = "--unset-secret", .placeholder = "key", .helpText = "删除敏感字段（可重复）"},
    {.name = "--secret", .kind = optionKind::refused, .missing = kNoSecretOption, .hidden = true},
    {.name = "--json", .kind = optionKind::flag, .helpText = kJSONHelp},
};

// An unknown option is named without its inline value: a mistyped secret
// option must not echo the secret.
constexpr optionGrammar kGrammar{.options = kOptions, .dashValues = true, .unknownShows = unknownNames::nameOnly};

// Checks shape and calendar: "2024-02-29" passes, "2023-02-29" and "2024-2-9" do not. The length
// test comes first because the fixed positions are read without further bounds checks.
bool validDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      // A character that is not a digit makes the whole number -1, which the range test below
      // refuses for year, month and day alike.
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (y < 0 || m < 1 || m > 12 || d < 1) return false;
  // The last day depends on the year as well as the month, giving 29 for February 2024 and 28 for
  // February 2023. The month is known to be 1 to 12 here, so the cast to unsigned is sound.
  const std::chrono::year_month_day_last last{std::chrono::year{y} / std::chrono::month{static_cast<unsigned>(m)} /
                                              std::chrono::last};
  return d <= static_cast<int>(static_cast<unsigned>(last.day()));
}

// The parser's state for one run.
struct setParser {
  // Filled option by option through take and setFlag, then moved out whole by parseRecordSetArgs.
  recordSetArgs p;
  // Lower-cased keys of the fields taken so far, so "Port" and "port" count as the same field.
  std::set<std::string> plainKeys;

  // The cut at '=' comes before the one at ':', so a value may hold both: "addr:Address=host:80"
  // gives key "addr", label "Address" and value "host:80". The value is kept untrimmed and may be
  // empty, as in "addr=".
  outcome addField(std::string_view v) {
    auto [spec, value] = cutAt(v, '=');
    if (!value) return err(usageError(format("--field 格式为 key=value，收到 %q", v)));
    auto kl = parseRecordKeyLabel(spec, "--field");
    if (!kl) return err(kl.error());
    if (plainKeys.contains(asciiLower(kl->key))) return err(usageError(format("普通字段键名 %q 重复", kl->key)));
    if (value->size() > kPlainValueLimit)
      return err(usageError(format("普通字段 %q 的值超过 %d 字节上限", kl->key, kPlainValueLimit)));
    // Recorded once the checks have passed; the key itself is stored in the case it was typed.
    plainKeys.insert(asciiLower(kl->key));
    p.fields.push_back({kl->key, kl->label, std::string(*value)});
    return {};
  }

  // What follows '=' is the name of a variable, not the secret. "token" reads TOKEN and
  // "token=MY_VAR" reads MY_VAR. The default changes letters alone, so "db-pass" looks for
  // DB-PASS. Nothing is read yet; secretGatherer does that later.
  outcome addSecretEnv(std::string_view v) {
    auto [spec, var] = cutAt(v, '=');
    auto kl = parseRecordKeyLabel(spec, "--secret-env");
    if (!kl) return err(kl.error());
    std::string name = var ? std::string(trimSpace(*var)) : asciiUpper(kl->key);
    // Reached by "token=": an empty name after '=' is an error and does not fall back to the
    // default.
    if (name.empty()) return err(usageError(format("--secret-env %q 的环境变量名不能为空", kl->key)));
    p.secretEnvs.push_back({kl->key, kl->label, std::move(name)});
    return {};
  }

  outcome addSecretFile(std::string_view v) {
    auto [spec, path] = cutAt(v, '=');
    // Trimming serves just the test for emptiness; the path is stored as typed. Standard input is
    // therefore meant by exactly "-", which is also how checkStdinReaders and readRecordSecretFile
    // compare it.
    if (!path || trimSpace(*path).empty())
      return err(usageError(format("--secret-file 格式为 key=路径（或 key=- 从标准输入读取），收到 %q", v)));
    auto kl = parseRecordKeyLabel(spec, "--secret-file");
    if (!kl) return err(kl.error());
    p.secretFiles.push_back({kl->key, kl->label, std::string(*path)});
    return {};
  }

  // "token" asks for length 32 and "token=64" for 64, while "token=8" is refused. The length is
  // checked as a 64-bit number, so the cast to int further down cannot overflow.
  outcome addGenerated(std::string_view v) {
    auto [spec, length] = cutAt(v, '=');
    auto kl = parseRecordKeyLabel(spec, "--gen-secret");
    if (!kl) return err(kl.error());
    int n = kGenDefault;
    if (length) {
      auto parsed = parseInt64(trimSpace(*length));
      if (!parsed || *parsed < kGenMin || *parsed > kGenMax)
        return err(usageError(
            format("--gen-secret %q 的长度必须是 %d 到 %d 之间的整数，不是 %q", kl->key, kGenMin, kGenMax, *length)));
      n = static_cast<int>(*parsed);
    }
    // The value stays empty: generate and length ask the broker to make it, so the secret does not
    // exist on this side.
    p.generated.push_back({.key = kl->key, .label = kl->label, .value = {}, .generate = true, .length = n});
    return {};
  }

  outcome addUnsetField(std::string_view v) { return addUnset(v, "--unset-field", p.unsetFields); }
  outcome addUnsetSecret(std::string_view v) { return addUnset(v, "--unset-secret", p.unsetSecrets); }

  // Shared by the two unset options, which differ in the list they fill and the name shown in the
  // message. A label is not accepted here, since ':' is no valid key character.
  outcome addUnset(std::string_view v, std::string_view option, std::vector<std::string>& into) {
    std::string key(trimSpace(v));
    if (!validFieldKey(key)) return err(usageError(format("%s 的字段键名 %q 不合法", option, key)));
    into.push_back(std::move(key));
    return {};
  }

  // Defined further down, because it walks tables that hold pointers to members of this struct and
  // so need the struct complete.
  outcome take(std::string_view name, const std::string& v);

  // The last branch stands for --json without testing the name, so a new flag needs its own branch
  // above it or it would switch on JSON output.
  void setFlag(std::string_view name) {
    if (name == "--replace-fields")
      p.replaceFields = true;
    else if (name == "--secret-stdin")
      p.secretStdin = true;
    else
      p.asJSON = true;
  }
};

// How a single-valued option keeps its value; the last one given counts.
enum class keep { asTyped, trimmed, trimmedOrUnset };

// Ties an option name to the member of recordSetArgs that holds it, so a new option of this kind
// is a table row and not another branch in take.
struct singleOption {
  std::string_view name;
  std::optional<std::string> recordSetArgs::* field;
  keep how;
};

// --title, --notes and the paths keep their spaces. An empty --category or --visibility counts as
// not given, whereas an empty --env stays set and fails the later checks.
constexpr singleOption kSingleOptions[] = {
    {"--env", &recordSetArgs::env, keep::trimmed},
    {"--slug", &recordSetArgs::slug, keep::trimmed},
    {"--category", &recordSetArgs::category, keep::trimmedOrUnset},
    {"--title", &recordSetArgs::title, keep::asTyped},
    {"--notes", &recordSetArgs::notes, keep::asTyped},
    {"--notes-file", &recordSetArgs::notesFile, keep::asTyped},
    {"--visibility", &recordSetArgs::visibility, keep::trimmedOrUnset},
    {"--expires", &recordSetArgs::expires, keep::trimmed},
    {"--project", &recordSetArgs::project, keep::asTyped},
};

// The repeatable options, each checked as it is met.
struct repeatOption {
  std::string_view name;
  // A pointer to member, called on the running parser in take, so that the table can be constant
  // and shared between runs.
  outcome (setParser::*add)(std::string_view);
};

constexpr repeatOption kRepeatOptions[] = {
    {"--field", &setParser::addField},          {"--unset-field", &setParser::addUnsetField},
    {"--secret-env", &setParser::addSecretEnv}, {"--secret-file", &setParser::addSecretFile},
    {"--gen-secret", &setParser::addGenerated}, {"--unset-secret", &setParser::addUnsetSecret},
};

// Repeatable options add to their lists, single ones overwrite. A name found in neither table
// falls through to success with nothing stored, so the tables must keep pace with kOptions.
outcome setParser::take(std::string_view name, const std::string& v) {
  for (const auto& o : kRepeatOptions)
    if (o.name == name) return (this->*o.add)(v);
  for (const auto& o : kSingleOptions) {
    if (o.name != name) continue;
    const std::string value = o.how == keep::asTyped ? v : std::string(trimSpace(v));
    // Resets an earlier value too: --category given first with a word and then empty ends up
    // unset.
    if (o.how == keep::trimmedOrUnset && value.empty()) {
      (p.*o.field).reset();
    } else {
      p.*o.field = value;
    }
  }
  return {};
}

// At most one option reads standard input.
outcome checkStdinReaders(const recordSetArgs& p) {
  std::vector<std::string> readers;
  if (p.notesFile && *p.notesFile == "-") readers.push_back("--notes-file -");
  if (p.secretStdin) readers.push_back("--secret-stdin");
  for (const auto& f : p.secretFiles)
    if (f.path == "-") readers.push_back("--secret-file " + f.key + "=-");
  // The first two readers are named even if there are more.
  if (readers.size() > 1) return err(usageError(format("%s 和 %s 不能同时从标准输入读取", readers[0], readers[1])));
  return {};
}

// The record's env and slug, from the positional argument or the options.
result<std::pair<std::string, std::string>> target(const recordSetArgs& p) {
  if (p.pos.size() > 1)
    return err(usageError(format("record set 最多接受一个位置参数 <env>/<slug>，收到多余参数 %q", p.pos[1])));
  if (p.pos.size() == 1) {
    auto es = splitEnvSlug(p.pos[0]);
    if (!es) return es;
    if (p.env && *p.env != es->first)
      return err(usageError(format("位置参数中的环境 %q 与 --env %q 冲突", es->first, *p.env)));
    if (p.slug && *p.slug != es->second)
      return err(usageError(format("位置参数中的短键 %q 与 --slug %q 冲突", es->second, *p.slug)));
    return es;
  }
  // One of --env and --slug by itself is not enough without the positional argument.
  if (!p.env || !p.slug) return err(usageError("record set 需要指定 <env>/<slug>（或同时指定 --env 和 --slug）"));
  if (!validRecordEnv(*p.env)) return err(unknownRecordEnv(*p.env));
  if (!validSlug(*p.slug))
    return err(usageError(
        format("资料短键 %q 不合法（仅允许小写字母、数字及 ._-，以字母或数字开头，最长 64 字符）", *p.slug)));
  return std::pair{*p.env, *p.slug};
}

// The checks of the single-valued options, in their fixed order.
outcome checkOptions(const recordSetArgs& p) {
  if (p.category && !validRecordCategory(*p.category)) return err(unknownRecordCategory(*p.category));
  if (p.title) {
    const auto t = trimSpace(*p.title);
    // Counted in characters after trimming, so 120 Chinese characters pass although they take 360
    // bytes in UTF-8.
    if (t.empty() || runeCount(t) > kTitleLimit)
      return err(usageError(format("--title 不能为空且不能超过 %d 个字符", kTitleLimit)));
  }
  if (p.visibility) {
    // Tested apart from the other wrong values to tell the user where such records can be managed.
    if (*p.visibility == "admin")
      return err(usageError("仅管理员可见（admin）的资料只能在 Web 管理端创建或管理，CLI 仅支持 member 或 leader"));
    if (*p.visibility != "member" && *p.visibility != "leader")
      return err(usageError(format("--visibility 只能是 member 或 leader，不是 %q", *p.visibility)));
  }
  // "clear" is accepted in any case, and buildRecordRequest compares it the same way; the two must
  // stay alike, or the word itself would be sent as a date.
  if (p.expires && !equalFoldASCII(*p.expires, "clear") && !validDate(*p.expires) && !apiwire::validRFC3339(*p.expires))
    return err(usageError(format("--expires 格式应为 YYYY-MM-DD、RFC3339 时间或 clear，收到 %q", *p.expires)));
  if (p.notes && p.notesFile) return err(usageError("--notes 和 --notes-file 不能同时使用"));
  return checkStdinReaders(p);
}

// Every secret input: variables, files, standard input, then the generated ones.
class secretGatherer {
 public:
  // The plain keys go in first, so add can notice a name used for both a plain and a secret field.
  explicit secretGatherer(const recordSetArgs& p) {
    for (const auto& f : p.fields) plainKeys_.insert(asciiLower(f.key));
  }

  // The one door for secrets from each source, so a key given by --secret-env and again by
  // --gen-secret is caught here. Keys are compared in lower case and stored as typed.
  outcome add(RecordSecretInput in) {
    const auto lower = asciiLower(in.key);
    if (secretKeys_.contains(lower)) return err(usageError(format("敏感字段键名 %q 重复", in.key)));
    if (plainKeys_.contains(lower)) return err(usageError(format("普通字段与敏感字段的键名 %q 重复", in.key)));
    // The JSON encoder would turn a stray byte into U+FFFD, so the broker
    // would keep a secret other than the one given.
    if (!validUTF8(in.value)) return err(usageError(format("敏感字段 %q 的值不是有效的 UTF-8 文本", in.key)));
    secretKeys_.insert(lower);
    out_.push_back(std::move(in));
    return {};
  }

  // Stops at the first failure. The result is moved out of the object, so gather is meant to be
  // called once per instance.
  result<std::vector<RecordSecretInput>> gather(const app& a, const recordSetArgs& p) {
    for (const auto& e : p.secretEnvs) {
      auto value = lookupSecretEnv(a, e.envVar);
      if (!value)
        return err(
            usageError(format("环境变量 %s 未设置或为空（--secret-env 传入的是环境变量名，而非明文值）", e.envVar)));
      // lookupSecretEnv has no size limit, unlike the readers for files and standard input, so the
      // check is made here.
      if (value->size() > kSecretValueLimit)
        return err(usageError(format("敏感字段 %q 的值超过 %d 字节上限", e.key, kSecretValueLimit)));
      if (auto ok = add({.key = e.key, .label = e.label, .value = std::move(*value)}); !ok) return err(ok.error());
    }
    for (const auto& f : p.secretFiles) {
      auto value = readRecordSecretFile(a, f.key, f.path);
      if (!value) return err(value.error());
      if (auto ok = add({.key = f.key, .label = f.label, .value = std::move(*value)}); !ok) return err(ok.error());
    }
    if (p.secretStdin) {
      auto batch = readRecordSecretsFromStdin(a);
      if (!batch) return err(batch.error());
      // The batch has been checked for repeats within itself; add compares it with the keys from
      // the other sources.
      for (auto& in : *batch)
        if (auto ok = add(std::move(in)); !ok) return err(ok.error());
    }
    for (const auto& g : p.generated)
      if (auto ok = add(g); !ok) return err(ok.error());
    return std::move(out_);
  }

 private:
  std::set<std::string> plainKeys_, secretKeys_;
  std::vector<RecordSecretInput> out_;
};

// An empty category, title or visibility means untouched. For notes and expiresAt presence is what
// counts, since an empty text there is a request to clear them. Env and slug are left out because
// they name the record and change nothing. A new field of the request must be added here, or
// setting it alone would be refused.
bool nothingToSet(const PutRecordRequest& r) {
  return r.category.empty() && r.title.empty() && !r.notes && r.visibility.empty() && !r.expiresAt &&
         r.plainFields.empty() && r.unsetPlainKeys.empty() && !r.replaceFields && r.secretFields.empty() &&
         r.unsetSecretKeys.empty();
}

}  // namespace

optionTable recordSetOptions() { return kOptions; }

// The callback handles options as they are met, so repeated ones keep their order and the last
// single one wins. Positional arguments come from the parser's result and are judged later, in
// target.
result<recordSetArgs> parseRecordSetArgs(argList args) {
  setParser sp;
  auto parsed = parseOptions(kGrammar, args, [&sp](const givenOption& o) -> outcome {
    if (o.def->kind == optionKind::flag) {
      sp.setFlag(o.def->name);
      return {};
    }
    return sp.take(o.def->name, o.value);
  });
  if (!parsed) return err(parsed.error());
  sp.p.pos = std::move(parsed->pos);
  return std::move(sp.p);
}

// The checks that need nothing but the command line come first, so a mistyped option fails before
// standard input is consumed or a secret is read.
result<PutRecordRequest> buildRecordRequest(const app& a, const recordSetArgs& p) {
  auto es = target(p);
  if (!es) return err(es.error());
  if (auto ok = checkOptions(p); !ok) return err(ok.error());
  PutRecordRequest r;
  r.env = es->first;
  r.slug = es->second;
  r.category = p.category.value_or("");
  r.title = p.title.value_or("");
  r.visibility = p.visibility.value_or("");
  // Three states: no value when --expires is missing, an empty text for "clear", otherwise the
  // date as given.
  if (p.expires) r.expiresAt = equalFoldASCII(*p.expires, "clear") ? std::string() : *p.expires;
  r.plainFields = p.fields;
  r.unsetPlainKeys = p.unsetFields;
  r.unsetSecretKeys = p.unsetSecrets;
  r.replaceFields = p.replaceFields;
  // The has_value flags tell readTextArg which option was given; an empty --notes could not be
  // told from a missing one by its text.
  if (p.notes || p.notesFile) {
    auto notes = readTextArg(a, p.notes.value_or(""), p.notes.has_value(), p.notesFile.value_or(""),
                             p.notesFile.has_value(), "--notes", "--notes-file");
    if (!notes) return err(notes.error());
    if (notes->size() > kNotesLimit) return err(usageError(format("备注内容不能超过 %d 字节", kNotesLimit)));
    r.notes = std::move(*notes);
  }
  auto secrets = secretGatherer(p).gather(a, p);
  if (!secrets) return err(secrets.error());
  r.secretFields = std::move(*secrets);
  // Counted at the end because the number of secrets is known just after the batch on standard
  // input has been read.
  if (r.plainFields.size() > kMaxPlainFields) return err(usageError(format("普通字段最多 %d 个", kMaxPlainFields)));
  if (r.secretFields.size() > kMaxSecretFields) return err(usageError(format("敏感字段最多 %d 个", kMaxSecretFields)));
  if (nothingToSet(r))
    return err(usageError("record set 至少需要指定一个要设置或更新的选项（如 --title、--field、--secret-env 等）"));
  return r;
}

// The request is built in full before the project is opened, so errors in the command line, files
// or variables surface before anything is sent.
outcome recordSet(app& a, std::string_view, argList args) {
  auto p = parseRecordSetArgs(args);
  if (!p) return err(p.error());
  auto request = buildRecordRequest(a, *p);
  if (!request) return err(request.error());
  parsedArgs choice;
  choice.asJSON = p->asJSON;
  choice.project = p->project.value_or("");
  choice.projectSet = p->project.has_value();
  auto opened = openWithProject(a, {.required = true, .all = false, .notice = true}, choice);
  if (!opened) return err(opened.error());
  // The project chosen by openWithProject is used, not the typed text, since --project may be
  // missing. It has to be set before the request is encoded.
  request->project = opened->choice.project;
  auto body = apiwire::encodePutRecordRequest(*request);
  if (!body) return err(fail(exitCode::failed, format("无法编码请求：%v", body.error())));
  auto reply = opened->c.put("/v1/records", *body, kPutTimeout);
  if (!reply) return err(reply.error());
  // With --json the reply is printed as received and not decoded, so a reply that does not fit
  // RecordView is an error just for the text summary.
  if (p->asJSON) return printJSON(a, *reply);
  auto view = apiwire::decodeRecord<apiwire::RecordView>(*reply);
  if (!view) return err(undecodable(view.error()));
  return a.print(renderRecordSetSummary(*view));
}

}  // namespace tovi::cli
