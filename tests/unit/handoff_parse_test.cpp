// The option grammars of the handoff sub-words: what each accepts, what it
// refuses with which message, and the form schema that create builds.
#include <gtest/gtest.h>

#include "cli/handoff/handoff.h"

namespace tovi::cli {
namespace {

using strings = std::vector<std::string>;

// A command line and the exact message it must be refused with.
struct refusal {
  strings args;
  std::string msg;
};

// Gives back the refusal message after checking for exit code 2. An accepted line yields a marker
// text instead, so it shows up as a message mismatch in the table and the missing error is never
// read.
std::string createError(const strings& args) {
  auto r = parseHandoffCreateArgs(args);
  if (r) return "<accepted>";
  EXPECT_EQ(r.error().code, 2) << r.error().msg;
  return r.error().msg;
}

// Puts a valid title in front, so that a case cannot be refused for a missing title when another
// rule is under test.
strings withTitle(strings more) {
  strings out{"--title", "t"};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

TEST(HandoffCreateParse, Refusals) {
  // The loop adds f0 to f30, which is 31 fields and one past the limit of 30.
  strings thirty = withTitle({});
  for (int i = 0; i < 31; ++i) thirty.push_back("--field=f" + std::to_string(i) + ":text:L");
  // Seven paths against a limit of six. The expected refusal is about the count and not about a
  // file that cannot be read.
  strings seven = withTitle({});
  for (int i = 0; i < 7; ++i) seven.push_back("--attach=/nonexistent/" + std::to_string(i));
  // Field keys are compared without case, so "aB" repeats "Ab", and the message quotes the later
  // spelling. A plain --choice fills the field "decision", which is why a --field of that name
  // collides with it.
  const refusal cases[] = {
      {{}, "handoff create 需要 --title 指定标题"},
      {{"--title", "   "}, "handoff create 需要 --title 指定标题"},
      {{"x"}, "handoff create 不接受位置参数 \"x\""},
      {{""}, "handoff create 不接受位置参数 \"\""},
      {{"--nope=1"}, "不认识的选项 \"--nope=1\""},
      {{"--title="}, "选项 --title 需要一个值"},
      {{"--title"}, "选项 --title 需要一个值"},
      {{"--instructions"}, "选项 --instructions 需要一个值"},
      {{"--json=1"}, "选项 --json 不接受值"},
      {{"--multi-choice=x"}, "选项 --multi-choice 不接受值"},
      {withTitle({"--kind", "QA"}), "--kind 只能是 config、qa、decision 或 general，不是 \"QA\""},
      {withTitle({"--wait=0s"}), "--wait 需要正的时长（如 30s、3m），不是 \"0s\""},
      {withTitle({"--wait="}), "--wait 需要正的时长（如 30s、3m），不是 \"\""},
      {withTitle({"--wait", ""}), "--wait 需要正的时长（如 30s、3m），不是 \"\""},
      {withTitle({"--field", "a:text"}), "--field 格式为 key:type:label[:required|optional]，收到 \"a:text\""},
      {withTitle({"--field", "_a:text:L"}),
       "--field 的字段 key \"_a\" 不合法（仅允许字母、数字、_、.、-，以字母或数字开头）"},
      {withTitle({"--field", "a:secret:L"}), "密钥字段请使用 --secret <ENV:凭证名:说明>"},
      {withTitle({"--field", "a:choice:L"}),
       "--field 不直接接受 choice 类型；请使用 --choice / --choice-field（多选加 --multi-choice）"},
      {withTitle({"--field", "a:date:L"}), "--field 的类型 \"date\" 无效（可选 text、textarea、confirm）"},
      {withTitle({"--field", "a:text::required"}), "--field \"a\" 的说明不能为空"},
      {withTitle({"--field", "Ab:text:L", "--field", "aB:text:M"}), "字段 key \"aB\" 重复"},
      {withTitle({"--field", "decision:text:L", "--choice", "a:A"}), "字段 key \"decision\" 重复"},
      {withTitle({"--choice", "a:A", "--choice", "a:B"}), "选项字段 \"decision\" 的选项 key \"a\" 重复"},
      {withTitle({"--choice", "a:"}), "--choice 格式为 key:label，收到 \"a:\""},
      {withTitle({"--choice-field", "f:a"}), "--choice-field 格式为 field_key:opt_key:opt_label，收到 \"f:a\""},
      {withTitle({"--choice-field", "-f:a:A"}), "--choice-field 的字段 key \"-f\" 不合法"},
      {withTitle({"--multi-choice"}), "--multi-choice 需要配合 --choice 或 --choice-field 使用"},
      {withTitle({"--secret", "DB_URL:db"}), "--secret 格式为 ENV:凭证名:说明，收到 \"DB_URL:db\""},
      {withTitle({"--secret", "PATH:db:L"}), "--secret 的环境变量名 PATH 为系统保留名，不能使用"},
      {withTitle({"--secret", "db-url:db:L"}), "--secret 的环境变量名 \"db-url\" 不合法"},
      {withTitle({"--secret", "DB:d b:L"}),
       "--secret 的目标凭证名 \"d b\" 不合法（仅允许字母、数字、_、-，最长 63 字符）"},
      {withTitle({"--secret", "DB:db: :optional"}), "--secret DB 的说明不能为空"},
      {withTitle({"--secret", "DB:db:L", "--secret", "DB:db2:M"}), "密钥环境变量 DB 重复"},
      {thirty, "表单字段最多 30 个"},
      {seven, "单条人工待办最多上传 6 个附件"},
  };
  for (const auto& c : cases) EXPECT_EQ(createError(c.args), c.msg) << testing::PrintToString(c.args);
}

TEST(HandoffCreateParse, ValuesAndDefaults) {
  // An argument is split at its first "=", so the title is "a=b " with its trailing space kept,
  // while kind and work id are trimmed.
  auto r = parseHandoffCreateArgs(strings{"--title=a=b ", "--kind", " qa ", "--work", " w1 ",
                                          "--instructions=", "--resume", "-x", "--wait", "--json"});
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->title, "a=b ");
  EXPECT_EQ(r->kind, "qa");
  EXPECT_EQ(r->workID, "w1");
  // The flag tells an empty --instructions= from an option that was not given; --title= is refused
  // instead.
  EXPECT_TRUE(r->instructionsSet);
  EXPECT_EQ(r->instructions, "");
  EXPECT_EQ(r->resume, "-x");  // a next argument that begins with "-" is a value
  EXPECT_TRUE(r->wait);
  // --wait has an optional value: the "--json" after it is left to be parsed as an option, and the
  // default applies. --resume must have a value and so takes "-x".
  EXPECT_EQ(r->waitText, "3m");
  EXPECT_TRUE(r->p.asJSON);

  auto w = parseHandoffCreateArgs(strings{"--title", "t", "--wait", "90s"});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->waitText, "90s");
  EXPECT_EQ(w->waitFor, std::chrono::seconds(90));
  // With no argument left at all, --wait falls back to the same default.
  auto last = parseHandoffCreateArgs(strings{"--title", "t", "--wait"});
  ASSERT_TRUE(last);
  EXPECT_EQ(last->waitFor, std::chrono::minutes(3));
}

TEST(HandoffCreateParse, SchemaFromTheOptions) {
  // --choice and --choice-field feed one field here, because "Decision" matches "decision" without
  // case. --multi-choice comes last on the line and still changes the type of that field.
  auto r = parseHandoffCreateArgs(strings{"--title", "t", "--field", "db_url:text:required", "--field",
                                          "note:textarea:a:b:required", "--choice", "a:甲", "--choice-field",
                                          "Decision:A:乙", "--secret", "DB_URL:db-cred:库地址", "--secret",
                                          "_TOKEN:tok:令牌:optional", "--multi-choice"});
  ASSERT_TRUE(r) << r.error().msg;
  const auto& s = r->schema;
  // Two plain fields, one merged choice field and two secrets. The ASSERT guards the indexing
  // below.
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].label, "required");  // the bare word, not the suffix
  EXPECT_FALSE(s[0].required);
  // Only a final ":required" is cut off, so the label may itself hold colons.
  EXPECT_EQ(s[1].label, "a:b");
  EXPECT_TRUE(s[1].required);
  EXPECT_EQ(s[2].key, "decision");
  EXPECT_EQ(s[2].label, "选择方案");
  EXPECT_EQ(s[2].type, "multi_choice");
  EXPECT_TRUE(s[2].required);
  ASSERT_EQ(s[2].options.size(), 2u);  // keys differ in case: two options
  EXPECT_EQ(s[2].options[1].key, "A");
  // A secret's key is its variable name in lower case. "db_url" is already a field here, so the
  // secret gets "_2" while env keeps the original name.
  EXPECT_EQ(s[3].key, "db_url_2");
  EXPECT_EQ(s[3].env, "DB_URL");
  EXPECT_EQ(s[3].credential, "db-cred");
  // Secrets are required unless marked optional, the reverse of plain fields.
  EXPECT_TRUE(s[3].required);
  // A key must begin with a letter or digit, so "_token" gets the prefix "s_", which gives two
  // underscores.
  EXPECT_EQ(s[4].key, "s__token");
  EXPECT_FALSE(s[4].required);
}

TEST(HandoffCreateParse, SecretKeys) {
  // Seventy characters are cut to 64, which is taken. The base is then cut to 62 to make room for
  // a suffix; "_2" is taken as well, so "_3" is used and the length stays 64.
  std::set<std::string> used{std::string(64, 'a'), std::string(62, 'a') + "_2"};
  EXPECT_EQ(makeSecretFieldKey(std::string(70, 'A'), used), std::string(62, 'a') + "_3");
  EXPECT_EQ(makeSecretFieldKey("9X", {}), "9x");
  EXPECT_EQ(makeSecretFieldKey("", {}), "s_");
}

TEST(HandoffListParse, RefusalsAndQuery) {
  // When both --status and --kind are wrong, the status is the one reported.
  const refusal cases[] = {
      {{"x"}, "handoff list 不接受参数 \"x\""},
      {{"--all=1"}, "选项 --all 不接受值"},
      {{"--json=1"}, "选项 --json 不接受值"},
      {{"--status"}, "选项 --status 需要一个值"},
      {{"--limit", "0"}, "--limit 必须是 1 到 500 之间的整数，不是 \"0\""},
      {{"--limit", "501"}, "--limit 必须是 1 到 500 之间的整数，不是 \"501\""},
      {{"--status", "open", "--kind", "x"}, "--status 只能是 pending、completed、rejected 或 canceled，不是 \"open\""},
      {{"--kind", "x"}, "--kind 只能是 config、qa、decision 或 general，不是 \"x\""},
      {{"--x"}, "不认识的选项 \"--x\""},
  };
  for (const auto& c : cases) {
    auto r = parseHandoffListArgs(c.args);
    ASSERT_FALSE(r) << testing::PrintToString(c.args);
    EXPECT_EQ(r.error().msg, c.msg);
  }
  // The blank --q drops out of the query and the status is trimmed. Parameters come out sorted by
  // name, whatever their order on the command line, and the space in "w 1" is encoded as "+".
  auto r = parseHandoffListArgs(
      strings{"--limit", "500", "--q", "  ", "--project", "p1", "--status", " pending ", "--kind=qa", "--work", "w 1"});
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(handoffListQuery(*r), "kind=qa&limit=500&project=p1&status=pending&work_id=w+1");
  auto all = parseHandoffListArgs(strings{"--all"});
  ASSERT_TRUE(all);
  EXPECT_EQ(handoffListQuery(*all), "all=1");
  // Default arguments send nothing, so a limit that was not given does not appear in the query.
  EXPECT_EQ(handoffListQuery(handoffListArgs{}), "");
}

TEST(HandoffIDParse, GetWaitCancel) {
  struct idCase {
    char which;  // g, w, c
    strings args;
    std::string msg;  // empty: accepted
  };
  // Each sub-word accepts only its own options: get refuses --timeout and cancel refuses
  // --download-attachments, both as unknown. A blank id or directory counts as missing.
  const idCase cases[] = {
      {'g', {}, "handoff get 需要一个待办 ID"},
      {'g', {"a", "b"}, "handoff get 需要一个待办 ID"},
      {'g', {"  "}, "handoff get 需要一个待办 ID"},
      {'g', {"a", "--download-attachments"}, "选项 --download-attachments 需要一个目录路径"},
      {'g', {"a", "--download-attachments= "}, "选项 --download-attachments 需要一个目录路径"},
      {'g', {"a", "--timeout=1s"}, "不认识的选项 \"--timeout=1s\""},
      {'w', {}, "handoff wait 需要一个待办 ID"},
      {'w', {"a", "--timeout"}, "选项 --timeout 需要一个时长（如 5m）"},
      {'w', {"a", "--timeout", "0s"}, "--timeout 需要正的时长（如 30s、5m），不是 \"0s\""},
      {'w', {"a", "--json=x"}, "选项 --json 不接受值"},
      {'c', {"a", "--reason"}, "选项 --reason 需要一个值"},
      {'c', {"a", "--download-attachments", "d"}, "不认识的选项 \"--download-attachments\""},
      {'c', {}, "handoff cancel 需要一个待办 ID"},
  };
  for (const auto& c : cases) {
    // The chained conditional compiles only while the three parsers' results share a common type.
    auto r = c.which == 'g'   ? parseHandoffGetArgs(c.args)
             : c.which == 'w' ? parseHandoffWaitArgs(c.args)
                              : parseHandoffCancelArgs(c.args);
    ASSERT_FALSE(r) << testing::PrintToString(c.args);
    EXPECT_EQ(r.error().code, 2);
    EXPECT_EQ(r.error().msg, c.msg);
  }
  // The id is trimmed, and a directory that begins with "-" is taken as the value.
  auto g = parseHandoffGetArgs(strings{" h1 ", "--download-attachments", "-dir"});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->id, "h1");
  EXPECT_EQ(g->dir, "-dir");
  auto w = parseHandoffWaitArgs(strings{"h1", "--timeout=2m"});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->timeout, std::chrono::minutes(2));
  // The default here is five minutes, not the three of create --wait.
  EXPECT_EQ(parseHandoffWaitArgs(strings{"h1"})->timeout, std::chrono::minutes(5));
  auto c = parseHandoffCancelArgs(strings{"h1", "--reason", ""});
  ASSERT_TRUE(c);
  // An empty reason is a value when it stands as its own argument; only a missing argument is
  // refused.
  EXPECT_EQ(c->reason, "");
  // --reason takes the next argument whatever it is, so "--json" becomes the reason and not an
  // option.
  EXPECT_EQ(parseHandoffCancelArgs(strings{"h1", "--reason", "--json"})->reason, "--json");
}

}  // namespace
}  // namespace tovi::cli
