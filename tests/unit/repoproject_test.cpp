// Project choice from the option, the environment and the repository, the
// option-file reader and the control-character filter.
#include "cli/frame/repoproject.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>

#include "apiwire/json.h"
#include "base/format.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::harness;
using testing::reply;
using testing::tempDir;

// An app over the harness, with its streams kept alive.
struct appUnderTest {
  // The initialiser list passes in, out and errout to makeApp, so the three streams must be
  // declared above a. Members are built in declaration order and destroyed in reverse, which keeps
  // the streams valid for the whole life of the app.
  explicit appUnderTest(harness& h, std::string input = {}) : in(std::move(input)), a(h.makeApp(in, out, errout)) {}
  stringReader in;
  stringWriter out, errout;
  app a;
};

// Sets projectSet along with the value, because an empty value must still count as an option that
// was given. The "" row in RefusalsAreUsageErrors is refused only through that flag; parsedArgs{}
// stands for no option at all.
parsedArgs withProject(std::string value) {
  parsedArgs p;
  p.project = std::move(value);
  p.projectSet = true;
  return p;
}

// Runs one table through both the hand-written check and the regular expression, so that a change
// to one without the other fails here. The rows mark the edges: 63 characters pass and 64 fail, a
// trailing hyphen passes and a leading one fails, and a final newline is not overlooked.
TEST(ProjectName, HandCheckAgreesWithThePattern) {
  const RE2 pattern{std::string(projectNamePattern)};
  ASSERT_TRUE(pattern.ok());
  const std::pair<std::string, bool> rows[] = {
      {"shop", true},
      {"0", true},
      {"123", true},
      {"a-", true},
      {std::string(63, 'a'), true},
      {std::string(64, 'a'), false},
      {"", false},
      {"-a", false},
      {"Shop", false},
      {"a_b", false},
      {"a.b", false},
      {"a b", false},
      {"shop\n", false},
      {"é", false},
  };
  for (const auto& [name, ok] : rows) {
    EXPECT_EQ(validProjectName(name), ok) << name;
    // FullMatch needs the whole text to match, so "shop\n" cannot pass on its first four
    // characters.
    EXPECT_EQ(RE2::FullMatch(name, pattern), ok) << name;
  }
}

// The option wins while both are set. The variable is changed after the app is built and the next
// call sees the new value, so projectFor reads the environment at call time. An empty variable
// counts as no project and gives a successful empty result.
TEST(ProjectFor, OptionThenEnvironment) {
  harness h;
  h.env["TOVI_PROJECT"] = "from-env";
  appUnderTest t(h);
  EXPECT_EQ(projectFor(t.a, withProject("opt")).value(), "opt");
  EXPECT_EQ(projectFor(t.a, parsedArgs{}).value(), "from-env");
  h.env["TOVI_PROJECT"] = "";
  EXPECT_EQ(projectFor(t.a, parsedArgs{}).value(), "");
}

// Covers both sources of a bad name. The message names the option or the variable, so the user
// knows which one to correct, and both end with code 2. Unlike an empty variable, an empty option
// value is an error.
TEST(ProjectFor, RefusalsAreUsageErrors) {
  const std::string hint = "只能用小写字母、数字和连字符，以字母或数字开头，最长 63 个字符";
  harness h;
  appUnderTest t(h);
  for (const std::string& bad : std::vector<std::string>{"Shop", "a_b", "-a", std::string(64, 'x'), ""}) {
    auto r = projectFor(t.a, withProject(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, 2);
    EXPECT_EQ(r.error().msg, "--project 的项目名 " + quote(bad) + " 不合法，" + hint);
  }
  h.env["TOVI_PROJECT"] = " shop";  // not trimmed
  auto r = projectFor(t.a, parsedArgs{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, 2);
  EXPECT_EQ(r.error().msg, "环境变量 TOVI_PROJECT 的项目名 \" shop\" 不合法，" + hint);
}

// C0 controls, DEL and the C1 range U+0080 to U+009F are removed, while the next code point,
// U+00A0, is kept. Only the escape byte of a colour sequence goes, so "[31m" stays as
// harmless-looking text. Each undecodable byte becomes one U+FFFD: \xff and the cut-off \xc3 give
// two. The NUL row passes its length, since a plain literal would end at the NUL.
TEST(Printable, DropsControlCharacters) {
  const std::pair<std::string, std::string> rows[] = {
      {"plain text", "plain text"},
      {"a\tb\nc\r", "abc"},
      {"\x1b[31mred\x1b[0m", "[31mred[0m"},
      {"del\x7f", "del"},
      {"c1\xc2\x85\xc2\x9f", "c1"},
      {"nbsp\xc2\xa0kept", "nbsp\xc2\xa0kept"},
      {"zero\xe2\x80\x8bwidth", "zero\xe2\x80\x8bwidth"},
      {"项目", "项目"},
      {"bad\xff\xc3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("nul\0x", 5), "nulx"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(printable(in), want) << in;
  // printableLines differs from printable in keeping the newline; tab, carriage return and escape
  // are still dropped, so "b\r\n" becomes "b\n".
  EXPECT_EQ(printableLines("a\x1b[2J\tb\r\nc\n"), "a[2Jb\nc\n");
}

// After the app, the arguments are the inline text and whether it was given, the file name and
// whether it was given, then the two option names used in messages. Text comes back untrimmed from
// either source, and giving neither is a successful empty text.
TEST(ReadTextArg, InlineFileAndStandardInput) {
  tempDir t;
  harness h;
  // Standard input holds exactly kTextArgLimit bytes, matching the "exact" file. The limit is
  // inclusive: this many bytes are accepted and one more is refused.
  appUnderTest t1(h, std::string(kTextArgLimit, 's'));
  const std::string exact = t.write("exact", std::string(kTextArgLimit, 'x') + "");
  const std::string over = t.write("over", std::string(kTextArgLimit + 1, 'x'));
  const std::string small = t.write("small", "  keep\n");

  EXPECT_EQ(readTextArg(t1.a, " v ", true, "", false, "--summary", "--summary-file").value(), " v ");
  EXPECT_EQ(readTextArg(t1.a, "", false, "", false, "--summary", "--summary-file").value(), "");
  EXPECT_EQ(readTextArg(t1.a, "", false, small, true, "--summary", "--summary-file").value(), "  keep\n");
  EXPECT_EQ(readTextArg(t1.a, "", false, exact, true, "--summary", "--summary-file").value().size(), kTextArgLimit);
  // The file name "-" selects standard input. This read uses up the input of t1, so later standard
  // input cases need an app of their own.
  EXPECT_EQ(readTextArg(t1.a, "", false, "-", true, "--summary", "--summary-file").value().size(), kTextArgLimit);

  struct refusal {
    std::string file;
    bool inlineToo;
    int code;
    std::string msg;
  };
  // Conflicting options, oversized content and a directory are usage errors with code 2. A file
  // that cannot be opened gives code 1 and carries the system's reason.
  const refusal rows[] = {
      {small, true, 2, "--summary 和 --summary-file 不能同时使用"},
      {over, false, 2, "--summary-file 内容超过 128 KiB 上限"},
      {t.path(), false, 2, "--summary-file 不能是目录：" + t.path()},
      {t.file("none"), false, 1,
       "无法读取 --summary-file（" + t.file("none") + "）：open " + t.file("none") + ": No such file or directory"},
  };
  // The inline text is "x" in each row, even where inlineToo is false, so the conflict must be
  // decided by the flag and not by whether the text is empty.
  for (const auto& r : rows) {
    auto got = readTextArg(t1.a, "x", r.inlineToo, r.file, true, "--summary", "--summary-file");
    ASSERT_FALSE(got) << r.msg;
    EXPECT_EQ(got.error().code, r.code);
    EXPECT_EQ(got.error().msg, r.msg);
  }
  // One byte over the limit on standard input gives the same refusal as an oversized file. Other
  // option names are passed here to show that the message uses the caller's name and not a fixed
  // one.
  appUnderTest t2(h, std::string(kTextArgLimit + 1, 's'));
  auto big = readTextArg(t2.a, "", false, "-", true, "--notes", "--notes-file");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().msg, "--notes-file 内容超过 128 KiB 上限");
}

// ---- the repository lookup, over the socket broker -----------------------

// A checkout whose origin and other remotes are the given addresses.
std::string checkout(const tempDir& t, const std::vector<std::string>& urls) {
  t.write("repo/.git/HEAD", "ref: refs/heads/main\n");
  std::string config = "[remote \"origin\"]\n";
  // The addresses become repeated url lines within the single origin section, so a reader that
  // kept just the first or last url would fail the tests that expect several keys.
  for (const auto& u : urls) config += "\turl = " + u + "\n";
  t.write("repo/.git/config", config);
  std::filesystem::create_directories(t.file("repo/sub"));
  // The working directory returned is below the repository root, so a lookup has to climb to the
  // parent to find .git.
  return t.file("repo/sub");
}

// Pairs the outcome with what the broker recorded, because several tests must show that nothing
// was asked as well as what was chosen.
struct resolveRun {
  result<projectChoice> choice;
  std::vector<testing::recordedRequest> requests;
};

// Builds a new harness and app for each call, so no state passes from one lookup to the next. The
// requests are read after resolveProject has returned; reading them earlier would miss the lookup
// itself.
resolveRun resolveIn(broker& b, const std::string& cwd, bool allowRepo = true, parsedArgs p = {}) {
  harness h;
  h.cwd = cwd;
  appUnderTest t(h);
  const client c = b.client();
  auto choice = resolveProject(t.a, c, allowRepo, p);
  return {std::move(choice), b.requests()};
}

// The ssh form and the https form of the same repository reduce to one key, so three addresses
// send two keys in first-seen order. Two matches naming the same project are not ambiguous: the
// first one supplies the remote, with its escape character removed.
TEST(ResolveProject, OneMatchComesFromTheRepository) {
  tempDir t;
  broker b;
  b.on("POST", "/v1/project/resolve",
       reply::json(R"({"matches":[{"project":"shop","remote":"h.io/acme/shop\u001b[2J"},)"
                   R"({"project":"shop","remote":"h.io/other/shop"}]})"));
  auto r = resolveIn(b, checkout(t, {"git@h.io:acme/shop.git", "https://h.io/acme/shop", "h.io/b/c"}));
  ASSERT_TRUE(r.choice) << r.choice.error().msg;
  EXPECT_EQ(r.choice->project, "shop");
  EXPECT_TRUE(r.choice->fromRepo);
  EXPECT_EQ(r.choice->remote, "h.io/acme/shop[2J");
  EXPECT_TRUE(r.choice->ambiguous.empty());
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(r.requests[0].body, R"({"remotes":["h.io/acme/shop","h.io/b/c"]})");
  EXPECT_EQ(r.requests[0].header("Content-Type"), "application/json");
  // The lookup is what finds the project, so it must go out without a project header.
  EXPECT_FALSE(r.requests[0].hasHeader("X-Tovi-Project"));
}

// Of four matches, Bad_Name is dropped and the second blog is a duplicate, which leaves blog and
// shop. Two distinct names leave the project empty and fill ambiguous. The result is still a
// success, and the caller turns the list into a message.
TEST(ResolveProject, SeveralProjectsAreReportedInTheBrokersOrder) {
  tempDir t;
  broker b;
  b.on("POST", "/v1/project/resolve",
       reply::json(R"({"Matches":[{"project":"blog","remote":"a"},{"project":"Bad_Name","remote":"b"},)"
                   R"({"project":"shop","remote":"c"},{"project":"blog","remote":"d"}]})"));
  auto r = resolveIn(b, checkout(t, {"h.io/a/b"}));
  ASSERT_TRUE(r.choice);
  EXPECT_EQ(r.choice->project, "");
  EXPECT_FALSE(r.choice->fromRepo);
  EXPECT_EQ(r.choice->ambiguous, (std::vector<std::string>{"blog", "shop"}));
  EXPECT_EQ(msgAmbiguous(r.choice->ambiguous), "这个仓库的远程地址对应多个项目：blog、shop；用 --project 指定");
}

// Names are checked before matches are counted. With "../etc" dropped, one candidate remains, so
// shop is chosen with its own remote "y" and the answer is not treated as ambiguous.
TEST(ResolveProject, AnInvalidNameIsIgnored) {
  tempDir t;
  broker b;
  b.on("POST", "/v1/project/resolve",
       reply::json(R"({"matches":[{"project":"../etc","remote":"x"},{"project":"shop","remote":"y"}]})"));
  auto r = resolveIn(b, checkout(t, {"h.io/a/b"}));
  ASSERT_TRUE(r.choice);
  EXPECT_EQ(r.choice->project, "shop");
  EXPECT_EQ(r.choice->remote, "y");
}

TEST(ResolveProject, NoMatchAndRefusals) {
  struct row {
    reply answer;
    int code;  // 0: the empty choice
    std::string msg;
  };
  // Statuses 400, 404 and 405 count as no match, as do an empty list and a null body, so the
  // command goes on without a project. A 403, a 423 or a body of the wrong shape is passed on as
  // an error with its own code.
  const row rows[] = {
      {reply::json(R"({"matches":[]})"), 0, ""},
      {reply::json("null"), 0, ""},
      {reply::error(400, "bad_request", "no"), 0, ""},
      {reply::error(404, "", ""), 0, ""},
      {reply::json("", 405), 0, ""},
      {reply::error(403, "forbidden", "不许"), 1, "不许"},
      {reply::error(423, "frozen", ""), 4, "broker 已冻结，暂不下发凭证"},
      {reply::json(R"({"matches":"shop"})"), 1,
       "broker 返回的内容无法解析：json: cannot unmarshal string into field ProjectResolveResponse.matches of type "
       "list"},
  };
  // A new broker for each row keeps the request count per row. Exactly one request is expected
  // even after a refusal, so the lookup does not retry.
  for (const auto& r : rows) {
    tempDir t;
    broker b;
    b.on("POST", "/v1/project/resolve", r.answer);
    auto got = resolveIn(b, checkout(t, {"h.io/a/b"}));
    if (r.code == 0) {
      ASSERT_TRUE(got.choice) << got.choice.error().msg;
      EXPECT_EQ(got.choice->project, "");
      EXPECT_TRUE(got.choice->ambiguous.empty());
    } else {
      ASSERT_FALSE(got.choice);
      EXPECT_EQ(got.choice.error().code, r.code);
      EXPECT_EQ(got.choice.error().msg, r.msg);
    }
    EXPECT_EQ(got.requests.size(), 1u);
  }
}

// The first address makes a key of 607 bytes (5 + 600 + 2). It is left out whole, not shortened,
// and takes none of the sixteen places: keys 0 to 15 are sent and 16 to 19 are cut.
TEST(ResolveProject, AtMostSixteenKeysOfAtMost512Bytes) {
  tempDir t;
  std::vector<std::string> urls = {"h.io/" + std::string(600, 'l') + "/x"};
  std::vector<std::string> want;
  for (int i = 0; i < 20; ++i) {
    urls.push_back("h.io/r/" + std::to_string(i));
    if (i < 16) want.push_back("h.io/r/" + std::to_string(i));
  }
  broker b;
  b.on("POST", "/v1/project/resolve", reply::json("{}"));
  auto r = resolveIn(b, checkout(t, urls));
  ASSERT_EQ(r.requests.size(), 1u);
  const auto sent = apiwire::json::parse(r.requests[0].body).at("remotes").get<std::vector<std::string>>();
  EXPECT_EQ(sent, want);
}

TEST(ResolveProject, NothingIsAskedWithoutAUsableRepository) {
  struct row {
    std::string name;
    std::function<std::string(const tempDir&)> cwd;
    bool allowRepo = true;
    parsedArgs p;
  };
  // Each row ends in a successful empty choice with no request sent. Where the setup could hide a
  // mistake, the config still names the usable remote h.io/a/b, so a lookup that wrongly went
  // ahead would show up as a recorded request.
  const row rows[] = {
      {"no work tree", [](const tempDir& t) { return t.path(); }},
      {"no usable remote", [](const tempDir& t) { return checkout(t, {"/srv/git/x", "file:///y"}); }},
      {"lookup not allowed", [](const tempDir& t) { return checkout(t, {"h.io/a/b"}); }, false},
      {"config planted as a link",
       [](const tempDir& t) {
         const auto dir = checkout(t, {"h.io/a/b"});
         t.write("elsewhere", "[remote \"origin\"]\nurl = h.io/a/b\n");
         std::filesystem::remove(t.file("repo/.git/config"));
         // The link target is a well-formed config with a usable remote, so following the link
         // would send a request.
         std::filesystem::create_symlink(t.file("elsewhere"), t.file("repo/.git/config"));
         return dir;
       }},
      {"huge config",
       [](const tempDir& t) {
         const auto dir = checkout(t, {"h.io/a/b"});
         // The remote stands before 2 MiB of comment characters. A reader that cut the file at its
         // limit would still find it, so the empty request list shows that an oversized file is
         // rejected as a whole.
         t.write("repo/.git/config", "[remote \"origin\"]\nurl = h.io/a/b\n" + std::string(2 << 20, ';'));
         return dir;
       }},
      {"malformed .git pointer",
       [](const tempDir& t) {
         t.write("wt/.git", "gitdir: ../../../../etc\n");
         return t.file("wt");
       }},
  };
  for (const auto& r : rows) {
    tempDir t;
    broker b;
    auto got = resolveIn(b, r.cwd(t), r.allowRepo, r.p);
    ASSERT_TRUE(got.choice) << r.name;
    EXPECT_EQ(got.choice->project, "") << r.name;
    EXPECT_TRUE(got.requests.empty()) << r.name;
  }
}

// The checkout has a usable remote and the lookup is allowed, so the option alone explains why no
// request is made and fromRepo stays false.
TEST(ResolveProject, AnExplicitProjectWinsWithoutAsking) {
  tempDir t;
  broker b;
  auto r = resolveIn(b, checkout(t, {"h.io/a/b"}), true, withProject("mine"));
  ASSERT_TRUE(r.choice);
  EXPECT_EQ(r.choice->project, "mine");
  EXPECT_FALSE(r.choice->fromRepo);
  EXPECT_TRUE(r.requests.empty());
}

TEST(OpenWithProject, AllAndProjectTogetherFailBeforeConnecting) {
  harness h;
  h.realFiles = false;  // no broker anywhere: a connection attempt would be code 3
  appUnderTest t(h);
  parsedArgs p = withProject("shop");
  auto r = openWithProject(t.a, openOptions{true, true, false}, p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, 2);
  EXPECT_EQ(r.error().msg, "--all 和 --project 不能同时使用");
}

// Opens three times against one broker: with the variable set, with --all, and with the variable
// erased. The app is built once, and changes to h.env reach it between the calls.
TEST(OpenWithProject, OverTheSocket) {
  broker b;
  harness h;
  b.pointAt(h);
  h.env["TOVI_PROJECT"] = "shop";
  appUnderTest t(h);
  auto withEnv = openWithProject(t.a, openOptions{true, false, true}, parsedArgs{});
  ASSERT_TRUE(withEnv) << withEnv.error().msg;
  EXPECT_EQ(withEnv->c.project, "shop");
  EXPECT_FALSE(withEnv->c.projectFromRepo);
  EXPECT_FALSE(t.a.remoteCaller);
  // --all reads no TOVI_PROJECT; over the socket no project is no error.
  auto all = openWithProject(t.a, openOptions{true, true, false}, parsedArgs{});
  ASSERT_TRUE(all) << all.error().msg;
  EXPECT_EQ(all->c.project, "");
  h.env.erase("TOVI_PROJECT");
  auto none = openWithProject(t.a, openOptions{true, false, false}, parsedArgs{});
  ASSERT_TRUE(none) << none.error().msg;
  EXPECT_EQ(none->c.project, "");
  // Covers all three opens together: none sent a request or printed a notice, so opening a client
  // did not trigger a repository lookup here.
  EXPECT_TRUE(b.requests().empty());
  EXPECT_EQ(t.errout.str(), "");
}

// The remote is filtered again when it is printed, so the notice does not depend on the caller
// having cleaned it. It goes to the error stream, which keeps standard output for the command's
// own result.
TEST(RepoNotice, NamesTheRemoteAndTheProject) {
  harness h;
  appUnderTest t(h);
  repoNotice(t.a, projectChoice{"shop", true, "h.io/a\x1b/b", {}});
  EXPECT_EQ(t.errout.str(), "按仓库 h.io/a/b 认出项目 shop\n");
}

}  // namespace
}  // namespace tovi::cli
