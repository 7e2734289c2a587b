// run through the whole frame over the test broker: the grammar, the
// credential and managed-key requests, the child's environment, exit codes
// and redaction.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::reply;

// The shape refusals in Refusals compare against this text plus a newline, as a prefix, so what
// follows it on stderr is left open.
constexpr std::string_view kUsage =
    "run 的格式是 tovi run [--project 项目] [--only c1,c2] [--with-s3 b1,b2] [--with-ses] [--with-rekognition col] "
    "[--redact] -- <命令> [参数...]";

// Members are destroyed in reverse order, so the broker outlives the harness that points at it.
// The constructor plants a default reply for /v1/env; a test that calls b.on again for the same
// method and path gets its own reply instead. The quote in B_VAR shows that a value is passed on
// without shell quoting.
struct runFixture {
  broker b;
  testing::harness h;
  runFixture() {
    b.on("GET", "/v1/env", reply::json(R"({"env":{"API_KEY":"sekrit-123","B_VAR":"it's"}})"));
    b.pointAt(h);
  }
  // Appends the tail first and then puts "run" in front, so sh({"--redact"}, "x") becomes run
  // --redact -- sh -c x. The vector is a copy, so the caller's own list stays as it was.
  testing::runResult sh(std::vector<std::string> before, std::string script) {
    before.insert(before.end(), {"--", "sh", "-c", script});
    before.insert(before.begin(), "run");
    return h.run(before);
  }
  // Gives the requests in the order the broker recorded them, as "GET /v1/env". The target keeps
  // its percent-encoding, so expectations must be written encoded.
  std::vector<std::string> targets() const {
    std::vector<std::string> t;
    for (const auto& r : b.requests()) t.push_back(r.method + " " + r.target);
    return t;
  }
};

TEST(RunGrammar, Refusals) {
  struct refusal {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string usage(kUsage);
  // The cases separate a missing value from an empty list: "--only=" has no value, while " , " has
  // one that holds no name once it is split. An argument that starts with a dash, such as "-p" or
  // "--", is not taken as the value of the option before it.
  const refusal cases[] = {
      {{"run"}, usage},
      {{"run", "true"}, usage},
      {{"run", "--"}, usage},
      {{"run", "x", "--", "true"}, usage},
      {{"run", "--json", "--", "true"}, "不认识的选项 \"--json\""},
      {{"run", "-", "--", "true"}, "不认识的选项 \"-\""},
      {{"run", "--redact=", "--", "true"}, "选项 --redact 不接受值"},
      {{"run", "--with-ses=yes", "--", "true"}, "选项 --with-ses 不接受值"},
      {{"run", "--only", "--", "true"}, "选项 --only 需要一个值"},
      {{"run", "--only=", "--", "true"}, "选项 --only 需要一个值"},
      {{"run", "--project", "-p", "--", "true"}, "选项 --project 需要一个值"},
      {{"run", "--only", " , ", "--", "true"}, "选项 --only 需要至少一个凭证名"},
      {{"run", "--with-s3=,", "--", "true"}, "选项 --with-s3 需要至少一个 S3 桶名"},
      {{"run", "--with-rekognition", "", "--", "true"}, "选项 --with-rekognition 需要一个值"},
      // The first option error wins over a later one and over a positional.
      {{"run", "--bogus", "x", "--redact=1", "--", "true"}, "不认识的选项 \"--bogus\""},
  };
  for (const auto& c : cases) {
    runFixture f;
    auto r = f.h.run(c.args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(r.err.starts_with("tovi: " + c.message + "\n")) << r.err;
    // An empty request list shows that the command line is judged before the broker is asked for
    // anything. Each case has its own fixture, so earlier cases cannot add to the list.
    EXPECT_TRUE(f.b.requests().empty());
  }
}

// Parent entries of an injected name are dropped; the injected ones follow
// all parent entries, sorted.
TEST(RunFrame, ChildEnvironmentIsTheMergedOne) {
  runFixture f;
  f.h.env["API_KEY"] = "old";
  // ZED sorts after both injected names yet must be printed before them, which tells "parent
  // first, injected after" from one sort over everything.
  f.h.env["ZED"] = "z";
  // Runs env directly, since a shell in between could add variables of its own or change their
  // order.
  auto r = f.h.run({"run", "--", "env"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string want;
  for (const auto& [name, value] : f.h.env)
    if (name != "API_KEY") want += name + "=" + value + "\n";
  want += "API_KEY=sekrit-123\nB_VAR=it's\n";
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(f.targets(), std::vector<std::string>{"GET /v1/env"});
}

TEST(RunFrame, ExitCodePassesThroughSilently) {
  struct exitCase {
    std::string script;
    int code;
  };
  // Only the first element names exitCase: the list's element type is deduced from it, and the
  // other braces convert to it. A child ended by SIGTERM gives 128 + 15 = 143. Code 2 is also what
  // run returns for its own grammar errors, so only the empty stderr tells the two apart.
  for (const auto& c : {exitCase{"exit 3", 3}, {"exit 2", 2}, {"kill -TERM $$", 143}, {"exit 0", 0}}) {
    runFixture f;
    auto r = f.sh({}, c.script);
    EXPECT_EQ(r.code, c.code) << c.script;
    EXPECT_EQ(r.err, "") << c.script;  // no message and no usage text
    EXPECT_EQ(r.out, "");
  }
  runFixture f;
  // Here no child ran, so the code 1 and the message are tovi's own.
  auto r = f.h.run({"run", "--", "no-such-program-x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tovi: 无法运行命令：在 $PATH 里找不到可执行文件 \"no-such-program-x\"\n");
}

TEST(RunFrame, ArgumentsReachTheChildUnchanged) {
  runFixture f;
  // printf repeats its format for each argument, so the four arguments give "-h|", "--help|",
  // "--|" and "|". The first "--" ends run's options; the second belongs to the child, as does the
  // empty last argument.
  auto r = f.h.run({"run", "--", "printf", "%s|", "-h", "--help", "--", ""});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "-h|--help|--||");
}

TEST(RunFrame, RedactsStdoutAndStderr) {
  runFixture f;
  // The secret is written by two printf calls, so it can arrive in two pieces, "sek" and
  // "rit-123". Redaction has to match across that split, not just within one read.
  auto r = f.sh({"--redact"}, "printf 'k=sek'; printf 'rit-123\\n'; echo \"e=$API_KEY $B_VAR\" >&2");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "k=[REDACTED:API_KEY]\n");
  EXPECT_EQ(r.err, "e=[REDACTED:API_KEY] [REDACTED:B_VAR]\n");
  // The same variable without --redact comes out in full, which proves that the child holds the
  // real value and only the output is changed.
  auto plain = f.sh({}, "echo $API_KEY");
  EXPECT_EQ(plain.out, "sekrit-123\n");
}

// A refused name stops the command before the child starts.
TEST(RunFrame, RefusedNameMeansTheChildNeverRuns) {
  struct nameCase {
    std::string env;
    std::string message;
  };
  // The first case pairs a good name with a reserved one: a single bad name refuses the whole
  // answer, not just its own entry.
  const nameCase cases[] = {
      {R"({"env":{"OK":"1","LD_PRELOAD":"/x.so"}})", "broker 返回了系统保留的环境变量名 LD_PRELOAD，已拒绝使用"},
      {R"({"env":{"lower":"1"}})", "broker 返回了格式不对的环境变量名 \"lower\"，已拒绝使用"},
      {R"({"env":{"PATH":"/evil"}})", "broker 返回了系统保留的环境变量名 PATH，已拒绝使用"},
  };
  for (const auto& c : cases) {
    runFixture f;
    f.b.on("GET", "/v1/env", reply::json(c.env));
    // The marker's absence is the evidence that the script did not start; an exit code alone could
    // also come from the child.
    const std::string marker = f.h.home().file("ran");
    auto r = f.sh({}, "touch " + marker);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tovi: " + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
}

TEST(RunFrame, OnlyAsksEachCredentialOnceAndTheFirstWins) {
  runFixture f;
  f.b.on("GET", "/v1/credentials/a", reply::json(R"({"name":"a","fields":[{"env":"X","value":"from-a"}]})"));
  f.b.on("GET", "/v1/credentials/b%2Fc",
         reply::json(R"({"name":"b","fields":[{"env":"X","value":"from-b"},{"env":"Y","value":"y"}]})"));
  // The list "a,,b/c" followed by "--only=a" comes down to a and b/c: the empty entry is skipped
  // and the repeat dropped, hence two requests. The slash travels as %2F so that the name stays
  // one path segment. Both answers set X and the first, from-a, is kept; Y comes from the second.
  auto r = f.sh({"--only", "a,,b/c", "--only=a", "--project", "demo"}, "echo \"$X $Y\"");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "from-a y\n");
  EXPECT_EQ(f.targets(), (std::vector<std::string>{"GET /v1/credentials/a", "GET /v1/credentials/b%2Fc"}));
  EXPECT_EQ(f.b.requests()[0].header("X-Tovi-Project"), "demo");
}

TEST(RunFrame, BrokerFailuresEndTheCommand) {
  runFixture f;
  f.b.on("GET", "/v1/credentials/gone", reply::error(404, "not_found", "没有这个凭证"));
  auto r = f.sh({"--only", "gone"}, "echo ran");
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.err, "tovi: 没有这个凭证\n");
  EXPECT_EQ(r.out, "");
  // This body is valid JSON of the wrong shape, an array where an object of variables is expected.
  // It ends with code 1, unlike the 404 above, which gives 5.
  f.b.on("GET", "/v1/env", reply::json(R"({"env":[1]})"));
  auto bad = f.sh({}, "echo ran");
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(bad.err.starts_with("tovi: broker 返回的内容无法解析：")) << bad.err;
}

// No failing run shows a secret value in tovi's own messages, whatever part
// of the broker's answer it sits in.
TEST(RunFrame, SecretsNeverReachToviOwnMessages) {
  // Both constants hold the same value: U+5BC6 is e5 af 86 in UTF-8. The multi-byte ending lets
  // the parser stop right after a non-ASCII character.
  const std::string canary = "s3cr3t-canary-\u5bc6";
  const std::string bytes = "s3cr3t-canary-\xe5\xaf\x86";
  struct leakCase {
    std::string name;
    std::vector<std::string> args;     // before "--"
    std::vector<std::string> command;  // after "--"
    // Runs after the fixture's constructor, so its replies replace the default ones. The lambdas
    // hold references to the two canaries, which outlive the loop.
    std::function<void(broker&)> plant;
  };
  const leakCase cases[] = {
      {"env body cut inside the value",
       {},
       {"true"},
       [&](broker& b) { b.on("GET", "/v1/env", reply::json(R"({"env":{"API_KEY":")" + bytes)); }},
      {"env value then garbage",
       {},
       {"true"},
       [&](broker& b) { b.on("GET", "/v1/env", reply::json(R"({"env":{"API_KEY":")" + bytes + R"("} x)")); }},
      {"bad escape inside the value",
       {},
       {"true"},
       [&](broker& b) { b.on("GET", "/v1/env", reply::json(R"({"env":{"API_KEY":")" + bytes + R"(\q"}})")); }},
      {"credential body cut inside the value",
       {"--only", "db"},
       {"true"},
       [&](broker& b) {
         // The body stops inside the string, with no closing quote, so a parser that quotes its
         // input in the error would show the key.
         b.on("GET", "/v1/credentials/db", reply::json(R"({"name":"db","fields":[{"env":"A","value":")" + bytes));
       }},
      {"reserved name holding the secret",
       {},
       {"true"},
       [&](broker& b) { b.on("GET", "/v1/env", reply::json(R"({"env":{"LD_PRELOAD":")" + canary + R"("}})")); }},
      {"malformed name beside the secret",
       {},
       {"true"},
       [&](broker& b) { b.on("GET", "/v1/env", reply::json(R"({"env":{"OK":")" + canary + R"(","bad name":"x"}})")); }},
      {"program not found",
       {},
       {"no-such-program-x", "s3cr3t-canary-arg"},
       [&](broker& b) { b.on("GET", "/v1/env", reply::json(R"({"env":{"API_KEY":")" + canary + R"("}})")); }},
      {"secret in a variable holding NUL",
       {},
       {"true"},
       [&](broker& b) { b.on("GET", "/v1/env", reply::json(R"({"env":{"API_KEY":")" + canary + R"(\u0000"}})")); }},
      {"managed key fallback answer cut inside the key",
       {"--with-s3", "a"},
       {"true"},
       [&](broker& b) {
         b.on("GET", "/v1/env", reply::json(R"({"env":{}})"));
         // A 405 here leads to the POST below, so the cut body is the one read on the fallback
         // path.
         b.on("GET", "/v1/managed/s3/a", reply::json("", 405));
         b.on("POST", "/v1/ops/s3.creds",
              reply::json(R"({"id":"r1","status":"succeeded","result":{"aws_secret_access_key":")" + bytes));
       }},
      {"managed key record with a field of the wrong type",
       {"--with-s3", "a"},
       {"true"},
       [&](broker& b) {
         b.on("GET", "/v1/env", reply::json(R"({"env":{}})"));
         // The JSON is complete, but region is a number. The failure therefore comes after
         // parsing, while the record's fields are read.
         b.on("GET", "/v1/managed/s3/a", reply::json(R"({"aws_secret_access_key":")" + bytes + R"(","region":5})"));
       }},
  };
  for (const auto& c : cases) {
    runFixture f;
    c.plant(f.b);
    std::vector<std::string> args{"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--");
    args.insert(args.end(), c.command.begin(), c.command.end());
    auto r = f.h.run(args);
    // Without these two checks a case that quietly succeeded would pass the searches below with
    // nothing to search.
    EXPECT_NE(r.code, 0) << c.name;
    EXPECT_FALSE(r.err.empty()) << c.name;
    // Looks for the first six characters only, so a shortened value is caught too, and so is the
    // secret-looking argument of the missing program.
    EXPECT_EQ(r.err.find("s3cr3t"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos) << c.name << ": " << r.out;
  }
}

}  // namespace
}  // namespace tovi::cli
