// record set, list and get through the whole frame over the test broker:
// the exact request bodies and queries, the texts and exit codes, and no
// secret value anywhere in the output.
#include <gtest/gtest.h>

#include "support/binary.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;
using testing::runResult;

// A distinctive text, so one search through the output is enough to find a leaked secret.
constexpr std::string_view kCanary = "CANARY-s3cr3t-7f1c";

// The answer to a PUT whatever was sent, unless a test sets another. Printed results therefore
// reflect this reply and not the arguments: it always says version 2 and a secret field named
// pass.
const std::string kStored =
    R"({"id":"r1","project":"shop","env":"prod","slug":"db","category":"database",)"
    R"("title":"主库","visibility":"leader","version":2,"url":"https://b/r1",)"
    R"("plain_fields":[{"key":"host","value":"db"}],"secret_fields":[{"key":"pass","set":true}]})";

// The broker is declared before the harness that is pointed at it, so it is destroyed after it.
// Tests change the environment, standard input or routes between construction and set().
struct brokerRun {
  broker b;
  harness h;
  brokerRun() {
    b.pointAt(h);
    b.on("PUT", "/v1/records", reply::json(kStored));
  }
  runResult set(std::vector<std::string> args) {
    args.insert(args.begin(), {"record", "set"});
    return h.run(args);
  }
  std::string body() const {
    const auto reqs = b.requests();
    return reqs.empty() ? std::string("<none>") : reqs.back().body;
  }
};

TEST(RecordCommand, RoutesItsSubcommands) {
  harness h;
  auto none = h.run({"record"});
  EXPECT_EQ(none.code, 2);
  // Only the beginning is compared, because the usage text follows the message.
  EXPECT_TRUE(none.err.starts_with("tovi: record 需要子命令：set、list 或 get\n用法：")) << none.err;
  auto odd = h.run({"record", "lst"});
  EXPECT_EQ(odd.code, 2);
  EXPECT_TRUE(odd.err.starts_with("tovi: record 没有子命令 \"lst\"（可选：set、list、get）\n")) << odd.err;
}

// Bodies are compared as whole strings, so key order and left-out keys count as much as the values
// do.
TEST(RecordSet, RequestBodies) {
  struct row {
    // An option takes the next word as its value even if that word looks like an option: --title
    // --json sets the title to "--json".
    std::vector<std::string> args;
    // Empty and absent differ. --notes "" sends "notes":"" and --expires CLEAR sends
    // "expires_at":"", while a blank --category sends no key. Spaces around the title are kept,
    // but those around the visibility, environment and expiry are trimmed.
    std::string body;
  };
  // A field splits at its first equals sign, so a=b=c is key a with value b=c, and "e:显示 名 =" is
  // key e with a trimmed label and an empty value. In --gen-secret=key2:Key=+128 the first sign
  // ends the option name and the next starts the length, 128. Without a length it is 32. Setting
  // and unsetting the same key in one call is accepted, and both are sent.
  const row rows[] = {
      {{"prod/db", "--title", " 主库 ", "--category", "database", "--visibility", " leader "},
       R"({"project":"shop","env":"prod","slug":"db","category":"database","title":" 主库 ","visibility":"leader"})"},
      {{"--env", " staging ", "--slug", "admin-panel", "--title", "--json", "--notes", ""},
       R"({"project":"shop","env":"staging","slug":"admin-panel","title":"--json","notes":""})"},
      {{"staging/admin-panel", "--env", "staging", "--expires", "CLEAR", "--replace-fields"},
       R"({"project":"shop","env":"staging","slug":"admin-panel","expires_at":"","replace_fields":true})"},
      {{"dev/x", "--expires", "2025-06-30T00:00:00+08:00", "--category", "  "},
       R"({"project":"shop","env":"dev","slug":"x","expires_at":"2025-06-30T00:00:00+08:00"})"},
      {{"dev/x", "--expires", " 2400-02-29T23:59:59.5-12:00 "},
       R"({"project":"shop","env":"dev","slug":"x","expires_at":"2400-02-29T23:59:59.5-12:00"})"},
      {{"dev/x", "--expires", "9999-12-31"}, R"({"project":"shop","env":"dev","slug":"x","expires_at":"9999-12-31"})"},
      {{"dev/x", "--field", "a=b=c", "--field", "e:显示 名 =", "--unset-field", " old ", "--field", "a2=-v"},
       R"({"project":"shop","env":"dev","slug":"x","plain_fields":[{"key":"a","value":"b=c"},)"
       R"({"key":"e","label":"显示 名","value":""},{"key":"a2","value":"-v"}],"unset_plain_keys":["old"]})"},
      {{"dev/x", "--gen-secret", "tok", "--gen-secret=key2:Key=+128", "--unset-secret", "tok", "--field", "tok2=1"},
       R"({"project":"shop","env":"dev","slug":"x","plain_fields":[{"key":"tok2","value":"1"}],)"
       R"("secret_fields":[{"key":"tok","generate":true,"length":32},)"
       R"({"key":"key2","label":"Key","generate":true,"length":128}],"unset_secret_keys":["tok"]})"},
      {{"dev/x", "--unset-field", "k", "--field", "k=1"},
       R"({"project":"shop","env":"dev","slug":"x","plain_fields":[{"key":"k","value":"1"}],"unset_plain_keys":["k"]})"},
  };
  for (const auto& r : rows) {
    brokerRun t;
    // No row passes --project, so the project in every body comes from this variable.
    t.h.env["TOVI_PROJECT"] = "shop";
    auto got = t.set(r.args);
    EXPECT_EQ(got.code, 0) << ::testing::PrintToString(r.args) << got.err;
    EXPECT_EQ(t.body(), r.body) << ::testing::PrintToString(r.args);
    const auto reqs = t.b.requests();
    // Exactly one request shows that set writes directly, without a lookup or a second attempt.
    // The assertion also guards the index below.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "PUT");
    EXPECT_EQ(reqs[0].target, "/v1/records");
  }
}

TEST(RecordSet, NoProjectOnTheSocketLeavesTheKeyOut) {
  brokerRun t;
  auto r = t.set({"shared/x", "--title", "t"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Without a project the command still goes through on the socket, and the key is left out
  // instead of being sent empty.
  EXPECT_EQ(t.body(), R"({"env":"shared","slug":"x","title":"t"})");
  EXPECT_FALSE(t.b.requests().at(0).hasHeader("X-Tovi-Project"));
  // Unlike --json, --help is honoured even where --title would take it as a value. Help is printed
  // and nothing is sent, so the request count stays at one.
  auto help = t.h.run({"record", "set", "--title", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--secret-stdin"), std::string::npos);
  EXPECT_EQ(t.b.requests().size(), 1u);
}

TEST(RecordSet, SecretsFromEveryRoadInOrderAndNeverPrinted) {
  brokerRun t;
  // Each source gets its own suffix, so the body shows which value came from where.
  t.h.env["DB_PASS"] = std::string(kCanary) + "-env";
  t.h.env["OTHER"] = std::string(kCanary) + "-other";
  // The file ends in CRLF, but the expected value stops at "-file": the line ending is not part of
  // the secret.
  const std::string file = t.h.home().write("secret.txt", std::string(kCanary) + "-file\r\n");
  // Standard input may hold a JSON object. The keys are given as zeta, Alpha and are expected in
  // the body as Alpha, zeta.
  t.h.stdinData = "{\"zeta\":\"" + std::string(kCanary) + "-z\",\"Alpha\":\"" + std::string(kCanary) + "-a\"}";
  // The options are given as generate, stdin, file, environment, the reverse of the order expected
  // in the body. A bare db_pass reads the variable DB_PASS, while "api:API = OTHER " names key,
  // label and variable, with the spaces trimmed.
  auto r = t.set({"prod/db", "--project", "shop", "--gen-secret", "gen", "--secret-stdin", "--secret-file",
                  "cert:证书=" + file, "--secret-env", "db_pass", "--secret-env", "api:API = OTHER "});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string c(kCanary);
  EXPECT_EQ(t.body(), R"({"project":"shop","env":"prod","slug":"db","secret_fields":[)"
                      R"({"key":"db_pass","value":")" +
                          c +
                          R"(-env"},)"
                          R"({"key":"api","label":"API","value":")" +
                          c +
                          R"(-other"},)"
                          R"({"key":"cert","label":"证书","value":")" +
                          c +
                          R"(-file"},)"
                          R"({"key":"Alpha","value":")" +
                          c + R"(-a"},{"key":"zeta","value":")" + c +
                          R"(-z"},)"
                          R"({"key":"gen","generate":true,"length":32}]})");
  // The summary is made from the broker's reply, so it names the stored field pass and none of the
  // keys just sent. Secrets appear by key only.
  EXPECT_EQ(r.out,
            "项目资料：r1\n项目：shop\n标识：prod/db（v2）\n分类：database（数据库）\n标题：主库\n"
            "可见性：leader（仅组长与管理员）\n普通字段：1 项\n敏感字段：pass（已加密保存，CLI 不输出明文）\n"
            "链接：https://b/r1\n");
  EXPECT_EQ(r.err, "");
}

// Every refusal that comes after a secret was read names keys and variables
// only: the canary value never reaches standard output or error.
TEST(RecordSet, FailuresNeverQuoteASecret) {
  const std::string c(kCanary);
  struct row {
    std::vector<std::string> args;
    std::string stdinData;
    int code;
    std::string err;
  };
  // Keys are compared without regard to case, so a and A, or K and k, are duplicates. The bad
  // UTF-8 comes in several forms: a lead byte with nothing after it, the byte FF, and an encoded
  // surrogate. Stdin errors may name the line and the key but not the text found there, and
  // --secret= must not repeat the value that was attached to it.
  const row rows[] = {
      {{"dev/x", "--field", "token=1", "--secret-env", "token"}, "", 2, "普通字段与敏感字段的键名 \"token\" 重复"},
      {{"dev/x", "--secret-env", "a=CANARY", "--secret-env", "A=CANARY"}, "", 2, "敏感字段键名 \"A\" 重复"},
      {{"dev/x", "--secret-stdin"}, "K=" + c + "\nk=" + c + "\n", 2, "--secret-stdin 中字段键名 \"k\" 重复"},
      {{"dev/x", "--secret-stdin"}, "K=\"" + c + "\\\"\n", 2, "--secret-stdin 第 1 行字段 \"K\" 的值引号格式无效"},
      {{"dev/x", "--secret-stdin"}, "{\"K\":\"" + c + "\",}", 2, "--secret-stdin 的 JSON 格式无效"},
      {{"dev/x", "--secret-stdin"}, "{\"K\":\"" + c + "\"} " + c, 2, "--secret-stdin 的 JSON 包含多余内容"},
      {{"dev/x", "--secret-env", "big=HUGE"}, "", 2, "敏感字段 \"big\" 的值超过 8192 字节上限"},
      {{"dev/x", "--secret-env", "k=BADUTF8"}, "", 2, "敏感字段 \"k\" 的值不是有效的 UTF-8 文本"},
      {{"dev/x", "--secret-file", "k=-"}, c + "\xff\n", 2, "敏感字段 \"k\" 的值不是有效的 UTF-8 文本"},
      {{"dev/x", "--secret-stdin"}, "K=" + c + "\xed\xa0\x80\n", 2, "敏感字段 \"K\" 的值不是有效的 UTF-8 文本"},
      {{"dev/x", "--secret-env", "k=UNSET"},
       "",
       2,
       "环境变量 UNSET 未设置或为空（--secret-env 传入的是环境变量名，而非明文值）"},
      {{"dev/x", "--secret=" + c},
       "",
       2,
       "为防止明文泄露到命令行历史与进程列表，不支持 --secret；请改用 --secret-env、--secret-file、--secret-stdin 或 "
       "--gen-secret"},
  };
  for (const auto& r : rows) {
    brokerRun t;
    t.h.env["TOVI_PROJECT"] = "shop";
    // The variable's name is only a part of its value. A message may therefore name the variable
    // without matching the search for the full secret.
    t.h.env["CANARY"] = c;
    t.h.env["TOKEN"] = c;
    // The 18 bytes of the canary plus 8192 more give 8210, over the limit of 8192.
    t.h.env["HUGE"] = c + std::string(8192, 'x');
    t.h.env["BADUTF8"] = c + "\xc3";
    t.h.stdinData = r.stdinData;
    auto got = t.set(r.args);
    EXPECT_EQ(got.code, r.code) << ::testing::PrintToString(r.args);
    EXPECT_TRUE(got.err.starts_with("tovi: " + r.err + "\n")) << got.err;
    // The check above covers only how the message begins. This one searches everything after it
    // too.
    EXPECT_EQ(got.err.find(c), std::string::npos) << got.err;
    EXPECT_EQ(got.out.find(c), std::string::npos);
    // The refusal must come before anything is sent, or the secret would already have left the
    // process.
    EXPECT_TRUE(t.b.requests().empty());
  }
}

// The real executable, with the secret on a pipe: it reaches the broker and
// nothing else.
TEST(RecordSet, TheExecutableNeverEchoesASecret) {
  const std::string c(kCanary);
  broker b;
  b.on("PUT", "/v1/records", reply::json(kStored));
  testing::tempDir home;
  testing::binaryRun run;
  // The socket is passed directly because no harness is involved. Home and config directory lie in
  // a temporary directory, and no project is set, so the body below has none.
  run.env = {{"TOVI_SOCKET", b.socketPath()},
             {"TOVI_NO_UPDATE", "1"},
             {"HOME", home.path()},
             {"TOVI_CONFIG_DIR", home.file("cfg")},
             {"TOVI_EGRESS_TRACE_URL", "http://127.0.0.1:9/"}};
  run.args = {"record", "set", "prod/db", "--secret-stdin"};
  // The single quotes belong to the line format and are missing from the value the broker
  // receives.
  run.stdinData = "PASS='" + c + "'\n";
  auto ok = testing::runBinary(run);
  EXPECT_EQ(ok.code, 0) << ok.err;
  ASSERT_EQ(b.requests().size(), 1u);
  EXPECT_EQ(b.requests()[0].body,
            R"({"env":"prod","slug":"db","secret_fields":[{"key":"PASS","value":")" + c + R"("}]})");
  // The same key in another case makes the input invalid after both secrets have been read, which
  // is when an error message could leak them.
  run.stdinData = "PASS='" + c + "'\npass=" + c + "\n";
  auto dup = testing::runBinary(run);
  EXPECT_EQ(dup.code, 2);
  for (const auto& r : {ok, dup}) {
    EXPECT_EQ(r.out.find(c), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(c), std::string::npos) << r.err;
  }
  // The count is unchanged, so the refused run sent nothing.
  EXPECT_EQ(b.requests().size(), 1u);
}

TEST(RecordSet, UsageErrorsBeforeAnythingIsRead) {
  struct row {
    std::vector<std::string> args;
    // Written without the "tovi: " prefix and the line end, which the check below adds.
    std::string err;
  };
  // Refused values are quoted as typed, so " db" keeps its space. An unknown option is reported by
  // name alone: --secret-value=hunter2 must not repeat hunter2. Standard input can be read only
  // once, so any two options that both want it conflict. Dates must exist: 2101 is not a leap
  // year, so its 29 February is refused, whereas 29 February 2400 is accepted above.
  const row rows[] = {
      {{"prod/db", "--env", "staging", "--title", "t"}, "位置参数中的环境 \"prod\" 与 --env \"staging\" 冲突"},
      {{"prod/db", "--slug", "db2", "--title", "t"}, "位置参数中的短键 \"db\" 与 --slug \"db2\" 冲突"},
      {{"--slug", "db", "--title", "t"}, "record set 需要指定 <env>/<slug>（或同时指定 --env 和 --slug）"},
      {{"prod/db", "dev/x"}, "record set 最多接受一个位置参数 <env>/<slug>，收到多余参数 \"dev/x\""},
      {{"prod/ db", "--title", "t"},
       "资料短键 \" db\" 不合法（仅允许小写字母、数字及 ._-，以字母或数字开头，最长 64 字符）"},
      {{"prod/Db", "--title", "t"},
       "资料短键 \"Db\" 不合法（仅允许小写字母、数字及 ._-，以字母或数字开头，最长 64 字符）"},
      {{"", "--title", "t"}, "目标格式应为 <env>/<slug>（例如 staging/admin-panel），收到 \"\""},
      {{"Prod/db", "--title", "t"}, "环境 \"Prod\" 无效，可选：prod、staging、dev、shared"},
      {{"--env", "qa", "--slug", "db", "--title", "t"}, "环境 \"qa\" 无效，可选：prod、staging、dev、shared"},
      {{"prod/db"}, "record set 至少需要指定一个要设置或更新的选项（如 --title、--field、--secret-env 等）"},
      {{"prod/db", "--title", "   "}, "--title 不能为空且不能超过 120 个字符"},
      {{"prod/db", "--visibility", "admin"},
       "仅管理员可见（admin）的资料只能在 Web 管理端创建或管理，CLI 仅支持 member 或 leader"},
      {{"prod/db", "--visibility", "Member"}, "--visibility 只能是 member 或 leader，不是 \"Member\""},
      {{"prod/db", "--category", "misc"},
       "--category 只能是 account、endpoint、database、secret 或 config，不是 \"misc\""},
      {{"prod/db", "--expires", "2025-02-30"},
       "--expires 格式应为 YYYY-MM-DD、RFC3339 时间或 clear，收到 \"2025-02-30\""},
      {{"prod/db", "--expires", "2101-02-29T00:00:00Z"},
       "--expires 格式应为 YYYY-MM-DD、RFC3339 时间或 clear，收到 \"2101-02-29T00:00:00Z\""},
      {{"prod/db", "--expires", "2025-06-30 00:00:00Z"},
       "--expires 格式应为 YYYY-MM-DD、RFC3339 时间或 clear，收到 \"2025-06-30 00:00:00Z\""},
      {{"prod/db", "--notes", "a", "--notes-file", "f"}, "--notes 和 --notes-file 不能同时使用"},
      {{"prod/db", "--secret-file", "a=-", "--secret-stdin"},
       "--secret-stdin 和 --secret-file a=- 不能同时从标准输入读取"},
      {{"prod/db", "--secret-file", "a=-", "--secret-file", "b=-"},
       "--secret-file a=- 和 --secret-file b=- 不能同时从标准输入读取"},
      {{"prod/db", "--secret-stdin", "--notes-file", "-"}, "--notes-file - 和 --secret-stdin 不能同时从标准输入读取"},
      {{"prod/db", "--gen-secret", "k=15"}, "--gen-secret \"k\" 的长度必须是 16 到 128 之间的整数，不是 \"15\""},
      {{"prod/db", "--gen-secret", "k= abc"}, "--gen-secret \"k\" 的长度必须是 16 到 128 之间的整数，不是 \" abc\""},
      {{"prod/db", "--field", "A=1", "--field", "a=2"}, "普通字段键名 \"a\" 重复"},
      {{"prod/db", "--field", "novalue"}, "--field 格式为 key=value，收到 \"novalue\""},
      {{"prod/db", "--field", "a:=1"}, "--field 中字段 \"a\" 的显示名称不能为空"},
      {{"prod/db", "--field", ".a=1"},
       "--field 的字段键名 \".a\" 不合法（仅允许字母、数字及 ._-，以字母或数字开头，最长 64 字符）"},
      {{"prod/db", "--secret-env", "k= "}, "--secret-env \"k\" 的环境变量名不能为空"},
      {{"prod/db", "--secret-file", "k= "}, "--secret-file 格式为 key=路径（或 key=- 从标准输入读取），收到 \"k= \""},
      {{"prod/db", "--unset-secret", "a b"}, "--unset-secret 的字段键名 \"a b\" 不合法"},
      {{"prod/db", "--title"}, "选项 --title 需要一个值"},
      {{"prod/db", "--env="}, "选项 --env 需要一个值"},
      {{"prod/db", "--slug", ""}, "选项 --slug 需要一个值"},
      {{"prod/db", "--json=1"}, "选项 --json 不接受值"},
      {{"prod/db", "--replace-fields=yes"}, "选项 --replace-fields 不接受值"},
      {{"prod/db", "--secret-stdin=x"}, "选项 --secret-stdin 不接受值"},
      {{"prod/db", "--"}, "不认识的选项 \"--\""},
      {{"prod/db", "--titel=x"}, "不认识的选项 \"--titel\""},
      {{"prod/db", "--secret-value=hunter2"}, "不认识的选项 \"--secret-value\""},
  };
  for (const auto& r : rows) {
    harness h;  // no broker: nothing may be sent
    // An attempt to connect would fail with a different message, so the expected text also shows
    // that the arguments were checked first.
    h.env["TOVI_SOCKET"] = "/nonexistent/tovi.sock";
    // The input is valid, so a row that uses --secret-stdin cannot fail because of what it would
    // read.
    h.stdinData = "K=v\n";
    std::vector<std::string> args{"record", "set"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    auto got = h.run(args);
    EXPECT_EQ(got.code, 2) << ::testing::PrintToString(r.args) << got.err;
    EXPECT_TRUE(got.err.starts_with("tovi: " + r.err + "\n")) << ::testing::PrintToString(r.args) << "\n" << got.err;
  }
}

TEST(RecordSet, LimitsOfFieldsSecretsTitleAndNotes) {
  // Builds n options with different keys, since repeated keys would be refused as duplicates. For
  // n = 2 and suffix "=v" the result is prod/db --field k0=v --field k1=v.
  auto many = [](std::string_view option, int n, std::string_view suffix) {
    std::vector<std::string> args{"prod/db"};
    for (int i = 0; i < n; ++i)
      args.insert(args.end(), {std::string(option), "k" + std::to_string(i) + std::string(suffix)});
    return args;
  };
  // One byte more than the 4096 allowed for notes.
  std::string title120, notes4097(4097, 'n');
  // The character takes three bytes in UTF-8, so the title is 360 bytes long but 120 characters.
  // That it is accepted shows the limit counts characters.
  for (int i = 0; i < 120; ++i) title120 += "题";
  struct row {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // Field count, secret count and title are tried both at the limit and one past it. Notes and the
  // field value are tried only one past it.
  const row rows[] = {
      {many("--field", 30, "=v"), 0, ""},
      {many("--field", 31, "=v"), 2, "普通字段最多 30 个"},
      {many("--gen-secret", 20, ""), 0, ""},
      {many("--gen-secret", 21, ""), 2, "敏感字段最多 20 个"},
      {{"prod/db", "--title", title120}, 0, ""},
      {{"prod/db", "--title", title120 + "题"}, 2, "--title 不能为空且不能超过 120 个字符"},
      {{"prod/db", "--notes", notes4097}, 2, "备注内容不能超过 4096 字节"},
      {{"prod/db", "--field", "k=" + std::string(8193, 'v')}, 2, "普通字段 \"k\" 的值超过 8192 字节上限"},
  };
  for (const auto& r : rows) {
    brokerRun t;
    t.h.env["TOVI_PROJECT"] = "shop";
    auto got = t.set(r.args);
    EXPECT_EQ(got.code, r.code) << r.args.size() << got.err;
    if (r.code != 0) {
      EXPECT_TRUE(got.err.starts_with("tovi: " + r.err + "\n")) << got.err;
    }
  }
}

TEST(RecordSet, NotesFromStandardInputAndJSONReply) {
  brokerRun t;
  t.h.env["TOVI_PROJECT"] = "shop";
  // The final line end stays in the notes, whereas a secret read from a file loses it.
  t.h.stdinData = "line 1\nline 2\n";
  auto r = t.set({"dev/x", "--notes-file", "-", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(t.body(), R"({"project":"shop","env":"dev","slug":"x","notes":"line 1\nline 2\n"})");
  // With --json the reply is printed again, indented by two spaces. The id comes from the stored
  // reply, not from the request.
  EXPECT_TRUE(r.out.starts_with("{\n  \"id\": \"r1\",\n  \"project\": \"shop\",\n")) << r.out;
}

TEST(RecordSet, BrokerRefusalsKeepTheirCodes) {
  struct row {
    reply answer;
    int code;
    std::string err;
  };
  // A locked record exits with 5 and a forbidden one with 1. The broker's own message is used when
  // it has one, and a built-in text when it is empty. An array is valid JSON but not a record, so
  // it is reported as unreadable and exits with 1.
  const row rows[] = {
      {reply::error(409, "record_locked", ""), 5, "tovi: 该资料已锁定，请前往 Web 端修改或解锁\n"},
      {reply::error(409, "record_locked", "已锁定"), 5, "tovi: 已锁定\n"},
      {reply::error(403, "forbidden", "无权写入"), 1, "tovi: 无权写入\n"},
      {reply::json("[1]"), 1,
       "tovi: broker 返回的内容无法解析：json: cannot unmarshal array into value of type RecordView\n"},
  };
  for (const auto& r : rows) {
    brokerRun t;
    t.h.env["TOVI_PROJECT"] = "shop";
    // Set after the fixture's own PUT answer, and expected to take its place.
    t.b.on("PUT", "/v1/records", r.answer);
    auto got = t.set({"dev/x", "--title", "t"});
    EXPECT_EQ(got.code, r.code);
    EXPECT_EQ(got.err, r.err);
    // A failed write leaves standard output empty, so a script reading it gets no partial result.
    EXPECT_EQ(got.out, "");
  }
}

// The first item only resembles prod/db, so a lookup that took the first item, or matched by
// prefix, would return r1. The unknown key "extra" in the second shows what happens to fields the
// program does not know.
const std::string kList =
    R"({"items":[{"id":"r1","env":"prod","slug":"db-old","title":"旧"},)"
    R"({"id":"r2","project":"shop","env":"prod","slug":"db","title":"新","version":1,"extra":"gone",)"
    R"("created_at":"2025-01-02T03:04:05Z","updated_at":"2025-01-02T03:04:05Z"}]})";

TEST(RecordList, QueriesAndTexts) {
  struct row {
    std::vector<std::string> args;
    std::string target;
  };
  // Parameters are sent in alphabetical order whatever the order of the options. The search text
  // is trimmed and encoded, so " a b&c " becomes a+b%26c. The last --env wins, and because it is
  // blank no environment is sent. --project overrides the variable, and --q takes "--json" as its
  // text, so that run still prints plain text.
  const row rows[] = {
      {{}, "/v1/records?project=shop"},
      {{"--env", "prod", "--category=config", "--q", " a b&c ", "--limit", "200", "--env", " "},
       "/v1/records?category=config&limit=200&project=shop&q=a+b%26c"},
      {{"--project", "other", "--q", "--json"}, "/v1/records?project=other&q=--json"},
  };
  for (const auto& r : rows) {
    brokerRun t;
    t.h.env["TOVI_PROJECT"] = "shop";
    t.b.on("GET", "/v1/records", reply::json(R"({"items":[]})"));
    std::vector<std::string> args{"record", "list"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    auto got = t.h.run(args);
    EXPECT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.out, "没有项目资料\n");
    ASSERT_EQ(t.b.requests().size(), 1u);
    EXPECT_EQ(t.b.requests()[0].target, r.target);
  }
  // A new fixture without the project variable: the target then has no query string at all.
  brokerRun t;
  t.b.on("GET", "/v1/records", reply::json(R"({"items":[]})"));
  auto json = t.h.run({"record", "list", "--json"});
  EXPECT_EQ(json.out, "{\n  \"items\": []\n}\n");
  EXPECT_EQ(t.b.requests().at(0).target, "/v1/records");
}

TEST(RecordList, UsageErrors) {
  // The limit must be a plain number from 1 to 200. It is not trimmed, so " 5" is refused, unlike
  // the search text. The environment is matched by exact case.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"prod"}, "record list 不接受参数 \"prod\""},
      {{"--limit", "0"}, "--limit 必须是 1 到 200 之间的整数，不是 \"0\""},
      {{"--limit", "201"}, "--limit 必须是 1 到 200 之间的整数，不是 \"201\""},
      {{"--limit", "ten"}, "--limit 必须是 1 到 200 之间的整数，不是 \"ten\""},
      {{"--limit", " 5"}, "--limit 必须是 1 到 200 之间的整数，不是 \" 5\""},
      {{"--env="}, "选项 --env 需要一个值"},
      {{"--q"}, "选项 --q 需要一个值"},
      {{"--env", "Prod"}, "--env 只能是 prod、staging、dev 或 shared，不是 \"Prod\""},
      {{"--category", "x"}, "--category 只能是 account、endpoint、database、secret 或 config，不是 \"x\""},
      {{"--json=true"}, "选项 --json 不接受值"},
      {{"--all"}, "不认识的选项 \"--all\""},
  };
  for (const auto& [args, msg] : rows) {
    harness h;
    // A row that got past the argument check would fail to connect and show another message.
    h.env["TOVI_SOCKET"] = "/nonexistent/tovi.sock";
    std::vector<std::string> full{"record", "list"};
    full.insert(full.end(), args.begin(), args.end());
    auto got = h.run(full);
    EXPECT_EQ(got.code, 2) << msg;
    EXPECT_TRUE(got.err.starts_with("tovi: " + msg + "\n")) << got.err;
  }
}

TEST(RecordGet, ByIdAndByEnvSlug) {
  {
    brokerRun t;
    t.b.on("GET", "/v1/records/a%2Fb", reply::json(R"({"id":"x","unknown":1})"));
    // The id is trimmed and then percent-encoded as a path segment, so " r x " asks for r%20x.
    t.b.on("GET", "/v1/records/r%20x", reply::json(R"({"id":"r x","env":"dev","slug":"k","odd":[1]})"));
    auto raw = t.h.run({"record", "get", " r x ", "--json"});
    EXPECT_EQ(raw.code, 0) << raw.err;
    // Fetched by id, the JSON keeps what the broker sent: the unknown key odd is still there and
    // no missing fields are filled in.
    EXPECT_EQ(raw.out, "{\n  \"id\": \"r x\",\n  \"env\": \"dev\",\n  \"slug\": \"k\",\n  \"odd\": [\n    1\n  ]\n}\n");
    auto text = t.h.run({"record", "get", "r x"});
    // The text form prints a missing version as v0 and a missing title as an empty line entry,
    // while project and category are left out altogether.
    EXPECT_EQ(text.out, "项目资料：r x\n标识：dev/k（v0）\n标题：\n");
  }
  {
    brokerRun t;
    t.h.env["TOVI_PROJECT"] = "shop";
    t.b.on("GET", "/v1/records", reply::json(kList));
    auto got = t.h.run({"record", "get", "prod/db", "--json"});
    EXPECT_EQ(got.code, 0) << got.err;
    // A slash in the argument turns the lookup into a list query by environment and slug. The
    // project variable narrows it as well.
    EXPECT_EQ(t.b.requests().at(0).target, "/v1/records?env=prod&project=shop&slug=db");
    // Fetched by slug, the record is rebuilt from known fields. Missing ones appear with empty
    // values, and "extra" is gone, unlike in the lookup by id.
    EXPECT_EQ(got.out,
              "{\n  \"id\": \"r2\",\n  \"project\": \"shop\",\n  \"env\": \"prod\",\n  \"slug\": \"db\",\n"
              "  \"category\": \"\",\n  \"title\": \"新\",\n  \"visibility\": \"\",\n  \"source\": \"\",\n"
              "  \"plain_fields\": [],\n  \"secret_fields\": [],\n  \"locked\": false,\n  \"version\": 1,\n"
              "  \"created_by\": \"\",\n  \"updated_by\": \"\",\n  \"created_at\": \"2025-01-02T03:04:05Z\",\n"
              "  \"updated_at\": \"2025-01-02T03:04:05Z\"\n}\n");
    auto text = t.h.run({"record", "get", "prod/db"});
    EXPECT_TRUE(text.out.starts_with("项目资料：r2\n项目：shop\n标识：prod/db（v1）\n标题：新\n")) << text.out;
  }
}

TEST(RecordGet, MissesAndUsageErrors) {
  brokerRun t;
  // The slug differs from the requested one only in case. Slugs are matched exactly, so this
  // counts as not found even though the broker returned an item.
  t.b.on("GET", "/v1/records", reply::json(R"({"items":[{"id":"r","env":"prod","slug":"DB"}]})"));
  t.b.on("GET", "/v1/records/gone", reply::error(404, "not_found", ""));
  auto exact = t.h.run({"record", "get", "prod/db"});
  EXPECT_EQ(exact.code, 5);
  EXPECT_EQ(exact.err, "tovi: 未找到该资料或无权访问\n");
  auto gone = t.h.run({"record", "get", "gone"});
  // A 404 from the broker and a list without a match end in the same exit code, but with different
  // messages.
  EXPECT_EQ(gone.code, 5);
  EXPECT_EQ(gone.err, "tovi: 找不到\n");
  // A blank id, no id and two ids get the same message. With a slash, the environment is checked
  // before any query is made.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"  "}, "record get 需要一个资料 ID 或 <env>/<slug>"},
      {{"a", "b"}, "record get 需要一个资料 ID 或 <env>/<slug>"},
      {{}, "record get 需要一个资料 ID 或 <env>/<slug>"},
      {{"qa/db"}, "环境 \"qa\" 无效，可选：prod、staging、dev、shared"},
      {{"x", "--format", "sh"}, "不认识的选项 \"--format\""},
  };
  for (const auto& [args, msg] : rows) {
    std::vector<std::string> full{"record", "get"};
    full.insert(full.end(), args.begin(), args.end());
    auto got = t.h.run(full);
    EXPECT_EQ(got.code, 2) << msg;
    EXPECT_TRUE(got.err.starts_with("tovi: " + msg + "\n")) << got.err;
  }
  // The rows share the fixture with the two lookups above, so a count of two shows that no row
  // reached the broker.
  EXPECT_EQ(t.b.requests().size(), 2u);
}

}  // namespace
}  // namespace tovi::cli
