// The broker-managed SES, S3 and Rekognition keys through the whole frame:
// the routes and their fallback, the variable sets, creds, env and run of
// the three services, and run --with-s3/--with-ses/--with-rekognition.
#include <gtest/gtest.h>

#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using testing::broker;
using testing::reply;

// Checks how managed keys travel from the broker into printed variables or a child process. The
// canned answers below are served by a fixture, which also records the requests, so a test can
// compare both the output and the exact order of calls. Variable names depend on the command and
// on how many key sets are asked for together, and several tables pin those names. Other tests
// cover redaction, the second route used when the direct one is missing, and the refusals that
// come before any request.
constexpr std::string_view kBucketA =
    R"({"project":"demo","name":"a","bucket":"demo-a-1","region":"us-west-2","aws_access_key_id":"AKIAA1",)"
    R"("aws_secret_access_key":"secret-a","rotated_at":"2026-01-01T00:00:00Z"})";
// Differs from the first bucket in each value that becomes a variable, so keys swapped between the
// two show up in the output.
constexpr std::string_view kBucketB =
    R"({"project":"demo","name":"b","bucket":"demo-b-1","region":"eu-west-1","aws_access_key_id":"AKIAB1",)"
    R"("aws_secret_access_key":"secret-b"})";
// The port is a JSON number and must come out as the text 587. The empty from_domain must produce
// no SES_FROM_DOMAIN variable at all.
constexpr std::string_view kSES =
    R"({"project":"demo","domain":"mail.example.com","region":"us-east-1","from_domain":"","smtp_host":"smtp.example",)"
    R"("smtp_port":587,"smtp_user":"AKIASMTP","smtp_pass":"smtp-pass","aws_access_key_id":"AKIASES",)"
    R"("aws_secret_access_key":"ses-secret"})";
constexpr std::string_view kFaces =
    R"({"project":"demo","collection":"faces","region":"eu-west-1","aws_access_key_id":"AKIAREK",)"
    R"("aws_secret_access_key":"rek-secret"})";

// Sets up a broker that answers each key route with success. A test changes one answer by
// registering the same route again, which replaces the earlier reply.
struct keysFixture {
  broker b;
  testing::harness h;
  keysFixture() {
    // The run command with --with options asks for the project's credentials before any managed
    // key; an empty set keeps them out of the child's variables.
    b.on("GET", "/v1/env", reply::json(R"({"env":{}})"));
    b.on("GET", "/v1/managed/s3/a", reply::json(std::string(kBucketA)));
    b.on("GET", "/v1/managed/s3/b", reply::json(std::string(kBucketB)));
    b.on("GET", "/v1/managed/ses", reply::json(std::string(kSES)));
    b.on("GET", "/v1/managed/rekognition", reply::json(std::string(kFaces)));
    b.pointAt(h);
    // Gives commands without --project their project, which the client sends in the X-Tovi-Project
    // header.
    h.env["TOVI_PROJECT"] = "demo";
  }
  // Lists requests in the order they arrived, as "GET /v1/env", so one comparison checks the
  // number, order and route of the calls.
  std::vector<std::string> targets() const {
    std::vector<std::string> t;
    for (const auto& r : b.requests()) t.push_back(r.method + " " + r.target);
    return t;
  }
  // The child's variables of the given names, one "NAME=value" line each.
  testing::runResult show(std::vector<std::string> args, std::string names) {
    // The shell loops over the names and builds each echo in two steps: for S3_BUCKET, eval sees
    // echo S3_BUCKET=${S3_BUCKET-unset}. The form with a plain "-" prints "unset" only for a
    // variable that does not exist; one that is set but empty prints nothing after the equals
    // sign, so the two cases stay apart.
    args.insert(args.end(), {"--", "sh", "-c", "for n in " + names + "; do eval \"echo $n=\\${$n-unset}\"; done"});
    return h.run(args);
  }
};

// The lists "a,a" and "b" add up across both options and the repeated name is dropped, leaving two
// buckets. With more than one, each gets its own prefix, and the plain names stay unset because
// they could not say which bucket they mean.
TEST(RunManagedKeys, TwoBucketsArePrefixedOneRequestEach) {
  keysFixture f;
  auto r = f.show({"run", "--with-s3", "a,a", "--with-s3=b"},
                  "S3_A_BUCKET S3_A_REGION S3_A_ACCESS_KEY_ID S3_B_SECRET_ACCESS_KEY AWS_ACCESS_KEY_ID S3_BUCKET");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "S3_A_BUCKET=demo-a-1\nS3_A_REGION=us-west-2\nS3_A_ACCESS_KEY_ID=AKIAA1\nS3_B_SECRET_ACCESS_KEY=secret-b\n"
            "AWS_ACCESS_KEY_ID=unset\nS3_BUCKET=unset\n");
  EXPECT_EQ(f.targets(), (std::vector<std::string>{"GET /v1/env", "GET /v1/managed/s3/a", "GET /v1/managed/s3/b"}));
  // Index 1 is the first key request, after the one for credentials.
  EXPECT_EQ(f.b.requests()[1].header("X-Tovi-Project"), "demo");
}

// A lone bucket or SES uses the plain AWS names, while the two together switch to S3_A_ and SES_
// names so that neither overwrites the other's AWS keys. Rekognition uses its own prefix even when
// alone. SMTP names do not change, since only SES supplies them.
TEST(RunManagedKeys, SetsByCombination) {
  struct combo {
    std::vector<std::string> args;
    std::string names, want;
  };
  const combo cases[] = {
      {{"--with-s3", "a"},
       "S3_BUCKET AWS_REGION AWS_SECRET_ACCESS_KEY S3_A_BUCKET",
       "S3_BUCKET=demo-a-1\nAWS_REGION=us-west-2\nAWS_SECRET_ACCESS_KEY=secret-a\nS3_A_BUCKET=unset\n"},
      {{"--with-s3", "a", "--with-ses"},
       "S3_A_BUCKET SES_REGION SES_ACCESS_KEY_ID SMTP_PORT AWS_REGION SES_FROM_DOMAIN",
       "S3_A_BUCKET=demo-a-1\nSES_REGION=us-east-1\nSES_ACCESS_KEY_ID=AKIASES\nSMTP_PORT=587\nAWS_REGION=unset\n"
       "SES_FROM_DOMAIN=unset\n"},
      {{"--with-ses"},
       "SMTP_USER AWS_ACCESS_KEY_ID SES_REGION",
       "SMTP_USER=AKIASMTP\nAWS_ACCESS_KEY_ID=AKIASES\nSES_REGION=unset\n"},
      {{"--with-rekognition", " faces "},
       "REKOGNITION_COLLECTION REKOGNITION_SECRET_ACCESS_KEY AWS_ACCESS_KEY_ID",
       "REKOGNITION_COLLECTION=faces\nREKOGNITION_SECRET_ACCESS_KEY=rek-secret\nAWS_ACCESS_KEY_ID=unset\n"},
  };
  for (const auto& c : cases) {
    // A new fixture per case, so requests from one combination do not show up in the next.
    keysFixture f;
    std::vector<std::string> args{"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = f.show(args, c.names);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.want) << ::testing::PrintToString(c.args);
  }
  keysFixture f;
  auto r = f.show({"run", "--with-rekognition", "faces"}, "X");
  // The collection named on the command line reaches the broker as a query; it is the last request
  // because credentials are fetched first.
  EXPECT_EQ(f.targets().back(), "GET /v1/managed/rekognition?collection=faces");
}

// Upper-casing and turning "-" into "_" maps both "a-b" and "A_B" to S3_A_B, so one bucket's keys
// would overwrite the other's. The credentials request has already gone out by then, but no key
// has been fetched.
TEST(RunManagedKeys, PrefixClashFailsBeforeAnyKeyRequest) {
  keysFixture f;
  auto r = f.show({"run", "--with-s3", "a-b,A_B"}, "X");
  EXPECT_EQ(r.code, 2);
  // Only the start is compared, so whatever follows the first line is left open here.
  EXPECT_TRUE(r.err.starts_with("tovi: S3 桶 \"a-b\" 和 \"A_B\" 的环境变量前缀冲突（均为 S3_A_B）\n")) << r.err;
  EXPECT_EQ(f.targets(), std::vector<std::string>{"GET /v1/env"});
}

// Metadata names are injected in the clear; a credential of such a name
// stays masked even after a managed value replaced it.
TEST(RunManagedKeys, RedactionSparesOnlyManagedMetadata) {
  keysFixture f;
  // This credential deliberately shares its name with a managed variable, and its value differs
  // from the bucket's so that the two can be told apart in the output.
  f.b.on("GET", "/v1/env", reply::json(R"({"env":{"S3_BUCKET":"cred-bucket","TOKEN":"tok-1"}})"));
  // The text holds both $S3_BUCKET, which the managed value has replaced with demo-a-1, and the
  // literal word cred-bucket, the value it replaced.
  auto r = f.h.run({"run", "--redact", "--with-s3", "a", "--", "sh", "-c",
                    "echo \"$S3_BUCKET $S3_REGION $AWS_SECRET_ACCESS_KEY cred-bucket $TOKEN\""});
  ASSERT_EQ(r.code, 0) << r.err;
  // The literal is masked under the name S3_BUCKET although that variable now holds something
  // else: masking goes by the credential's value, and dropping it once replaced would let the old
  // value through.
  EXPECT_EQ(r.out, "demo-a-1 us-west-2 [REDACTED:AWS_SECRET_ACCESS_KEY] [REDACTED:S3_BUCKET] [REDACTED:TOKEN]\n");
}

// ---- fetching and the fallback ---------------------------------------------------

constexpr std::string_view kS3CredsDone =
    R"({"id":"r1","op":"s3.creds","status":"succeeded","result":{"project":"other","name":"b","bucket":"bk",)"
    R"("region":"r1","aws_access_key_id":"AK","aws_secret_access_key":"SK"}})";

// The fallback answer says project "other", but the output says "demo": on this path the project
// comes from the request, not from the result.
TEST(ManagedKeyFetch, MissingRouteFallsBackToTheKeyOperation) {
  // Three shapes of a route the broker does not have: a 405, a 404 whose code is "route", and a
  // 404 with an empty body.
  const reply missing[] = {reply::error(405, "", ""), reply::error(404, "route", "接口不存在"), reply::json("", 404)};
  for (const auto& m : missing) {
    keysFixture f;
    f.b.on("GET", "/v1/managed/s3/b", m);
    f.b.on("POST", "/v1/ops/s3.creds", reply::json(std::string(kS3CredsDone)));
    auto r = f.h.run({"s3", "creds", "b", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n  \"project\": \"demo\",\n  \"name\": \"b\",\n  \"bucket\": \"bk\",\n  \"region\": \"r1\",\n"
              "  \"aws_access_key_id\": \"AK\",\n  \"aws_secret_access_key\": \"SK\"\n}\n");
    // The direct route is tried first and the operation is filed once. This has to be an assertion
    // that stops, since the next line reads the second request.
    ASSERT_EQ(f.targets(), (std::vector<std::string>{"GET /v1/managed/s3/b", "POST /v1/ops/s3.creds"}));
    EXPECT_EQ(f.b.requests()[1].body, R"({"project":"demo","name":"b"})");
  }
}

// Here the 404 speaks about the bucket, not the route, so asking again by operation would only
// hide the answer. It ends with code 5 and the broker's own message.
TEST(ManagedKeyFetch, ANotFoundWithItsOwnCodeDoesNotFallBack) {
  keysFixture f;
  f.b.on("GET", "/v1/managed/s3/b", reply::error(404, "not_found", "没有这个桶"));
  auto r = f.h.run({"s3", "env", "b"});
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.err, "tovi: 没有这个桶\n");
  EXPECT_EQ(f.targets(), std::vector<std::string>{"GET /v1/managed/s3/b"});
}

// A pending request is reported with its status, a failed one with the broker's error text, and a
// succeeded one without a result as unreadable. All three end with code 1.
TEST(ManagedKeyFetch, FallbackThatDidNotSucceed) {
  struct outcomeCase {
    std::string request;
    std::string message;
  };
  const outcomeCase cases[] = {
      {R"({"id":"r1","status":"pending"})", "获取 SES 凭证失败（状态 pending）"},
      {R"({"id":"r1","status":"failed","error":"SES 域名还没有配置"})", "SES 域名还没有配置"},
      {R"({"id":"r1","status":"succeeded"})", "broker 返回的结果无法解析：没有结果"},
  };
  for (const auto& c : cases) {
    keysFixture f;
    // The 405 is what pushes the client off the direct route in each case.
    f.b.on("GET", "/v1/managed/ses", reply::error(405, "", ""));
    f.b.on("POST", "/v1/ops/ses.creds", reply::json(c.request));
    auto r = f.h.run({"ses", "creds", "--zone", "example.com"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tovi: " + c.message + "\n");
    // The zone that would have been a query on the direct route moves into the JSON body. A region
    // was not given, so the body has no such key.
    EXPECT_EQ(f.b.requests().at(1).body, R"({"project":"demo","zone":"example.com"})");
    EXPECT_EQ(f.targets().size(), 2u);  // nothing is waited for
  }
}

// Query keys come out in alphabetical order whatever the order of the options: --zone before
// --region still gives region first. In a query a space becomes "+" and "&" becomes %26; in the
// path a slash becomes %2F, so "a/b" stays one segment.
TEST(ManagedKeyFetch, QueriesAndPaths) {
  struct queryCase {
    std::vector<std::string> args;
    std::string target;
  };
  const queryCase cases[] = {
      {{"ses", "env"}, "/v1/managed/ses"},
      {{"ses", "env", "--region", "us east"}, "/v1/managed/ses?region=us+east"},
      {{"ses", "env", "--zone=z.example", "--region=r"}, "/v1/managed/ses?region=r&zone=z.example"},
      {{"rekognition", "env", "--region", "r", "--collection", "c&d"},
       "/v1/managed/rekognition?collection=c%26d&region=r"},
      {{"s3", "env", "a/b"}, "/v1/managed/s3/a%2Fb"},
  };
  for (const auto& c : cases) {
    keysFixture f;
    // Answers targets the fixture has not registered, such as a%2Fb. The body suits only S3, which
    // does no harm as the test looks at the target alone.
    f.b.otherwise(reply::json(std::string(kBucketA)));
    (void)f.h.run(c.args);
    ASSERT_FALSE(f.b.requests().empty());
    EXPECT_EQ(f.b.requests()[0].target, c.target);
  }
}

// ---- creds, env and run of the three services ------------------------------------

TEST(ManagedKeyCommands, EnvAndCreds) {
  struct printCase {
    std::vector<std::string> args;
    std::string out;
  };
  // The env rows are sorted by variable name, while the creds text keeps a fixed order with a
  // heading line. Options may stand before the bucket name, as in "--json a".
  const printCase cases[] = {
      {{"ses", "env"},
       "export AWS_ACCESS_KEY_ID='AKIASES'\nexport AWS_REGION='us-east-1'\nexport AWS_SECRET_ACCESS_KEY='ses-secret'\n"
       "export SMTP_HOST='smtp.example'\nexport SMTP_PASS='smtp-pass'\nexport SMTP_PORT='587'\n"
       "export SMTP_USER='AKIASMTP'\n"},
      {{"rekognition", "env", "--collection", "faces"},
       "export REKOGNITION_ACCESS_KEY_ID='AKIAREK'\nexport REKOGNITION_COLLECTION='faces'\n"
       "export REKOGNITION_REGION='eu-west-1'\nexport REKOGNITION_SECRET_ACCESS_KEY='rek-secret'\n"},
      {{"s3", "env", "--json", "a"},
       "{\n  \"env\": {\n    \"AWS_ACCESS_KEY_ID\": \"AKIAA1\",\n    \"AWS_REGION\": \"us-west-2\",\n"
       "    \"AWS_SECRET_ACCESS_KEY\": \"secret-a\",\n    \"S3_BUCKET\": \"demo-a-1\",\n    \"S3_REGION\": "
       "\"us-west-2\"\n"
       "  }\n}\n"},
      {{"s3", "creds", "a"},
       "S3 桶：a（demo-a-1，区域 us-west-2）\nS3_BUCKET=demo-a-1\nS3_REGION=us-west-2\nAWS_REGION=us-west-2\n"
       "AWS_ACCESS_KEY_ID=AKIAA1\nAWS_SECRET_ACCESS_KEY=secret-a\n"},
      {{"ses", "creds"},
       "SES 域名：mail.example.com（区域 us-east-1）\nSMTP_HOST=smtp.example\nSMTP_PORT=587\nSMTP_USER=AKIASMTP\n"
       "SMTP_PASS=smtp-pass\nAWS_ACCESS_KEY_ID=AKIASES\nAWS_SECRET_ACCESS_KEY=ses-secret\nAWS_REGION=us-east-1\n"},
      {{"rekognition", "creds", "--json"},
       "{\n  \"project\": \"demo\",\n  \"collection\": \"faces\",\n  \"region\": \"eu-west-1\",\n"
       "  \"aws_access_key_id\": \"AKIAREK\",\n  \"aws_secret_access_key\": \"rek-secret\"\n}\n"},
  };
  for (const auto& c : cases) {
    keysFixture f;
    auto r = f.h.run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
  }
  keysFixture f;  // every key is written, even an empty one
  f.b.on("GET", "/v1/managed/s3/e", reply::json(R"({"name":"e"})"));
  auto r = f.h.run({"s3", "creds", "e", "--json"});
  // The project is empty although the command ran for demo: an answer from the direct route is
  // printed as received, unlike one from the fallback.
  EXPECT_EQ(r.out,
            "{\n  \"project\": \"\",\n  \"name\": \"e\",\n  \"bucket\": \"\",\n  \"region\": \"\",\n"
            "  \"aws_access_key_id\": \"\",\n  \"aws_secret_access_key\": \"\"\n}\n");
}

// The separator is checked before the positional count: "s3 run a" without "--" gets the format
// line, while "s3 run -- true" has a separator and is told that the name is missing. A bare "--"
// with no command after it is treated like no separator.
TEST(ManagedKeyCommands, GrammarRefusals) {
  struct refusal {
    std::vector<std::string> args;
    std::string message;
  };
  const refusal cases[] = {
      {{"s3", "run", "a"}, "s3 run 的格式是 tovi s3 run <名字> [--project p] [--redact] -- <命令> [参数...]"},
      {{"s3", "run", "a", "--"}, "s3 run 的格式是 tovi s3 run <名字> [--project p] [--redact] -- <命令> [参数...]"},
      {{"ses", "run", "true"},
       "ses run 的格式是 tovi ses run [--zone 域名] [--region r] [--project p] [--redact] -- <命令> [参数...]"},
      {{"rekognition", "run"},
       "rekognition run 的格式是 tovi rekognition run [--collection 名字] [--region r] [--project p] [--redact] -- "
       "<命令> [参数...]"},
      {{"s3", "run", "--", "true"}, "s3 run 需要 1 个参数，收到 0 个"},
      {{"ses", "run", "--json", "--", "true"}, "ses run 不支持 --json 或 --no-wait"},
      {{"s3", "run", "a", "--no-wait", "--", "true"}, "s3 run 不支持 --json 或 --no-wait"},
      {{"ses", "creds", "--redact"}, "不认识的选项 \"--redact\""},
      {{"s3", "env", "a", "b"}, "s3 env 需要 1 个参数，收到 2 个"},
      {{"ses", "env", "--"}, "不认识的选项 \"--\""},
  };
  for (const auto& c : cases) {
    keysFixture f;
    auto r = f.h.run(c.args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(r.err.starts_with("tovi: " + c.message + "\n")) << r.err;
    // Refusals come before any contact with the broker, so a mistyped line never fetches a key.
    EXPECT_TRUE(f.b.requests().empty());
  }
}

// The service's own run command sets the REKOGNITION_ names and the plain AWS names together; env
// and --with-rekognition give only the prefixed ones.
TEST(ManagedKeyCommands, RunGivesTheChildTheKeys) {
  keysFixture f;
  auto r = f.show({"rekognition", "run", "--collection", "faces", "--wait", "30s"},
                  "REKOGNITION_ACCESS_KEY_ID REKOGNITION_SECRET_ACCESS_KEY REKOGNITION_REGION REKOGNITION_COLLECTION "
                  "AWS_ACCESS_KEY_ID AWS_SECRET_ACCESS_KEY AWS_REGION");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "REKOGNITION_ACCESS_KEY_ID=AKIAREK\nREKOGNITION_SECRET_ACCESS_KEY=rek-secret\nREKOGNITION_REGION=eu-west-1\n"
      "REKOGNITION_COLLECTION=faces\nAWS_ACCESS_KEY_ID=AKIAREK\nAWS_SECRET_ACCESS_KEY=rek-secret\n"
      "AWS_REGION=eu-west-1\n");
  // The child's exit code becomes the client's own, so 3 here comes from the shell and not from a
  // failed connection.
  EXPECT_EQ(f.h.run({"ses", "run", "--", "sh", "-c", "exit 3"}).code, 3);
  // The secret is masked in the child's output while the region, which is metadata, stays
  // readable.
  auto masked = f.h.run({"s3", "run", "a", "--redact", "--", "sh", "-c", "echo $AWS_SECRET_ACCESS_KEY $S3_REGION"});
  EXPECT_EQ(masked.out, "[REDACTED:AWS_SECRET_ACCESS_KEY] us-west-2\n");
  EXPECT_EQ(masked.err, "");
}

// An empty --project counts as not given and falls back to the environment, and a real value wins
// over the environment.
TEST(ManagedKeyCommands, ProjectChoice) {
  keysFixture f;
  (void)f.h.run({"ses", "env", "--project="});  // empty: TOVI_PROJECT
  (void)f.h.run({"ses", "env", "--project", "other"});
  ASSERT_EQ(f.b.requests().size(), 2u);
  EXPECT_EQ(f.b.requests()[0].header("X-Tovi-Project"), "demo");
  EXPECT_EQ(f.b.requests()[1].header("X-Tovi-Project"), "other");

  // Over the local socket a refusal for want of a project is the broker's own.
  f.b.on("GET", "/v1/managed/ses", reply::error(400, "bad_request", "需要指定项目"));
  // With no project from either source the client still sends the request, and the text shown is
  // the broker's reply.
  f.h.env.erase("TOVI_PROJECT");
  auto r = f.h.run({"ses", "env"});
  // This 400 ends with code 1, whereas the 404 for an unknown bucket ends with 5.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tovi: 需要指定项目\n");
}

}  // namespace
}  // namespace tovi::cli
