// The broker client over the local socket, against the test broker: error
// replies, the standard headers, caps, time limits, transport failures,
// and locating the broker.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "base/format.h"
#include "base/text.h"
#include "cli/frame/app.h"
#include "cli/frame/connect.h"
#include "support/broker.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using namespace tovi::broker;

using testing::broker;
using testing::reply;
using namespace std::chrono_literals;

// ---- error replies ---------------------------------------------------------

struct replyCase {
  // Also becomes the suffix of the test name, so it must be unique and consist of letters and
  // digits only.
  const char* name;
  int status;
  std::string body;
  int code;  // 0: success, the body is the result
  std::string msg;
  // The code expected from the reply's body, empty when the body carries none. It is kept even
  // when the status decides the outcome, as in the 426 row.
  std::string apiCode;
};

// The test list shows a case by its name, not by its bytes.
void PrintTo(const replyCase& c, std::ostream* os) { *os << c.name; }

class ErrorReplies : public ::testing::TestWithParam<replyCase> {};

TEST_P(ErrorReplies, StatusAndBodyDecideTheOutcome) {
  const replyCase& tc = GetParam();
  broker b;
  // Every row sends a Location header, and a followed redirect would get a valid answer from
  // /elsewhere. So following one would show up as a wrong result and as a second request.
  b.on("GET", "/x", reply::json(tc.body, tc.status).withHeader("Location", "http://tovi/elsewhere"));
  b.on("GET", "/elsewhere", reply::json("{\"followed\":true}"));
  auto got = b.client().get("/x");
  if (tc.code == 0) {
    ASSERT_TRUE(got) << got.error().msg;
    EXPECT_EQ(*got, tc.body);
  } else {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, tc.code);
    EXPECT_EQ(got.error().msg, tc.msg);
    EXPECT_EQ(got.error().status, tc.status);
    EXPECT_EQ(got.error().apiCode, tc.apiCode);
    EXPECT_EQ(got.error().kind, failureKind::record);
  }
  EXPECT_EQ(b.requests().size(), 1u) << "redirects are never followed";
}

// Expected for a 426 whose body has an empty message. A message from the broker takes its place
// when there is one.
const std::string kOutdatedDefault = "当前 tovi 客户端版本过旧，服务端已不再支持，请运行 tovi update 升级";

// Builds the usual error envelope. Both values are written as quoted strings, so an empty message
// is present but empty, which is how the rows ask for a default text.
std::string errorBody(std::string_view code, std::string_view msg) {
  return format(R"({"error":{"code":%q,"message":%q}})", code, msg);
}

// The rows fix what wins. A 200 is a success even with an error body, while 204 and 302 are
// errors. Status 426 beats a not_found code: the result is code 1, not 5. On a 400 the body's code
// decides, so frozen gives 4. Control characters are dropped from messages but the printable rest
// stays, which is why "[2J]0;xok" remains. An outdated-client message gets the upgrade hint only
// if it does not already speak of upgrading.
INSTANTIATE_TEST_SUITE_P(
    Client, ErrorReplies,
    ::testing::Values(replyCase{"ok200", 200, R"({"name":"ann"})", 0, "", ""},
                      replyCase{"created201", 201, R"({"id":"r1"})", 0, "", ""},
                      replyCase{"errorBodyOn200", 200, errorBody("frozen", "冻结了"), 0, "", ""},
                      replyCase{"noContent204", 204, "", 1, "broker 返回了错误（HTTP 204）", ""},
                      replyCase{"redirect302", 302, "", 1, "broker 返回了错误（HTTP 302）", ""},
                      replyCase{"lockedOn404", 404, errorBody("record_locked", ""), 5,
                                "该资料已锁定，请前往 Web 端修改或解锁", "record_locked"},
                      replyCase{"outdatedOn426", 426, errorBody("not_found", ""), 1, kOutdatedDefault, "not_found"},
                      replyCase{"frozen423Empty", 423, "", 4, "broker 已冻结，暂不下发凭证", ""},
                      replyCase{"frozenCode", 400, errorBody("frozen", "维护中"), 4, "维护中", "frozen"},
                      replyCase{"notJSON500", 500, "<html>oops</html>", 1, "broker 返回了错误（HTTP 500）", ""},
                      replyCase{"notFound404", 404, "", 5, "找不到", ""},
                      replyCase{"escapesDropped", 400,
                                R"({"error":{"code":"bad","message":"\u001b[2J\u001b]0;x\u0007ok\r\n\u009b"}})", 1,
                                "[2J]0;xok", "bad"},
                      replyCase{"notFoundMessage", 400, errorBody("not_found", "没有这个凭证"), 5, "没有这个凭证",
                                "not_found"},
                      replyCase{"outdatedSaysUpgrade", 400, errorBody("client_unsupported", "请先升级到 2.14"), 1,
                                "请先升级到 2.14", "client_unsupported"},
                      replyCase{"outdatedGetsHint", 400, errorBody("client_unsupported", "too old"), 1,
                                "too old（请运行 tovi update 升级）", "client_unsupported"},
                      replyCase{"brokerMessage403", 403, errorBody("forbidden", "不允许"), 1, "不允许", "forbidden"},
                      replyCase{"keysAnyCase", 400, R"({"Error":{"CODE":"frozen","Message":""}})", 4,
                                "broker 已冻结，暂不下发凭证", "frozen"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the standard headers --------------------------------------------------

TEST(ClientHeaders, EveryRequestCarriesTheStandardHeaders) {
  // One call each of GET, POST and PUT on the same client, so a header set for only one method
  // would be noticed.
  broker b;
  b.otherwise(reply::json("{}"));
  client c = b.client();
  // Non-ASCII path characters have to arrive unchanged, neither escaped nor dropped.
  c.cwd = "/home/ann/项目";
  c.project = "shop";
  c.projectFromRepo = true;
  ASSERT_TRUE(c.get("/v1/credentials"));
  ASSERT_TRUE(c.post("/v1/ops/x", R"({"a":1})", 5s));
  ASSERT_TRUE(c.put("/v1/y", "", 5s));

  const auto reqs = b.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("X-Tovi-Client-Version"), "2.13.0");
    EXPECT_EQ(r.header("X-Tovi-Cwd"), "/home/ann/项目");
    EXPECT_EQ(r.header("X-Tovi-Project"), "shop");
    EXPECT_EQ(r.header("X-Tovi-Project-Source"), "repo");
    EXPECT_EQ(r.header("Host"), "tovi");
    // Matches the rule that each request has its own connection, checked further down.
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_FALSE(r.hasHeader("Proxy-Authorization"));
  }
  EXPECT_EQ(reqs[0].method, "GET");
  // Without a body there is no type and no length. The PUT below has an empty body, which is
  // different: it sends both, with length 0.
  EXPECT_FALSE(reqs[0].hasHeader("Content-Type"));
  EXPECT_FALSE(reqs[0].hasHeader("Content-Length"));
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[1].body, R"({"a":1})");
  // An empty body is still a body.
  EXPECT_EQ(reqs[2].method, "PUT");
  EXPECT_EQ(reqs[2].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[2].header("Content-Length"), "0");
}

// The source header describes the project header and makes no sense alone. The second request has
// the repository flag set but no project, and so carries neither.
TEST(ClientHeaders, ProjectSourceOnlyWhenTheProjectCameFromTheRepository) {
  broker b;
  b.otherwise(reply::json("{}"));
  client c = b.client();
  c.project = "shop";
  ASSERT_TRUE(c.get("/a"));
  c.project.clear();
  c.projectFromRepo = true;
  ASSERT_TRUE(c.get("/b"));
  const auto reqs = b.requests();
  EXPECT_EQ(reqs[0].header("X-Tovi-Project"), "shop");
  EXPECT_FALSE(reqs[0].hasHeader("X-Tovi-Project-Source"));
  EXPECT_FALSE(reqs[1].hasHeader("X-Tovi-Project"));
  EXPECT_FALSE(reqs[1].hasHeader("X-Tovi-Project-Source"));
}

struct valueCase {
  std::string value;
  bool sent;
};

// A strange directory name must not stop the user's command: the request goes out and only this
// header is missing.
TEST(ClientHeaders, WorkingDirectoryWithAControlCharacterIsLeftOut) {
  // Tab, line feed, carriage return, DEL and NUL each rule the value out, while blanks and UTF-8
  // text do not. The last value gives its length, 6, because a plain literal would end before the
  // NUL and leave the harmless "/srv/".
  const valueCase cases[] = {{"/srv/app", true},
                             {"/srv/中文 目录", true},
                             {"/srv/a\tb", false},
                             {"/srv/a\nb", false},
                             {"/srv/a\rb", false},
                             {"/srv/a\x7f", false},
                             {std::string("/srv/\0", 6), false}};
  broker b;
  b.otherwise(reply::json("{}"));
  for (const auto& tc : cases) {
    client c = b.client();
    c.cwd = tc.value;
    ASSERT_TRUE(c.get("/x")) << tc.value;
    const auto r = b.requests().back();
    EXPECT_EQ(r.hasHeader("X-Tovi-Cwd"), tc.sent) << quote(tc.value);
    EXPECT_EQ(r.header("X-Tovi-Cwd"), tc.sent ? tc.value : "");
  }
}

// An empty version stands for the built-in one. A version with a control character is left out,
// not replaced by the default. An empty second value in a row means that no header is expected.
TEST(ClientHeaders, VersionHeaderDefaultsAndIsLeftOutWhenUnsafe) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "2.13.0"}, {"2.14.1", "2.14.1"}, {"2.13.0\x01", ""}, {"2.13\x7f", ""}};
  broker b;
  b.otherwise(reply::json("{}"));
  for (const auto& [version, sent] : cases) {
    client c = b.client();
    c.clientVersion = version;
    ASSERT_TRUE(c.get("/x"));
    const auto r = b.requests().back();
    EXPECT_EQ(r.hasHeader("X-Tovi-Client-Version"), !sent.empty()) << quote(version);
    EXPECT_EQ(r.header("X-Tovi-Client-Version"), sent);
  }
}

// The caller's header must replace the standard one however its name is spelled.
TEST(ClientHeaders, CallerHeadersComeLastAndReplaceEarlierOnes) {
  // Header names are the same in any letter case.
  for (const std::string name : {"Accept", "accept", "ACCEPT"}) {
    broker b;
    b.otherwise(reply::json("{}"));
    ASSERT_TRUE(b.client().get("/x", {{name, "text/plain"}, {"X-Extra", "1"}}));
    const auto r = b.requests().back();
    int accepts = 0;
    // Counted over the raw list, because looking the header up by name would not reveal a second
    // one.
    for (const auto& [n, v] : r.headers) accepts += equalFoldASCII(n, "Accept");
    EXPECT_EQ(accepts, 1) << name;
    EXPECT_EQ(r.header("Accept"), "text/plain") << name;
    EXPECT_EQ(r.header("X-Extra"), "1");
  }
}

// Unlike the working directory, which is quietly left out, a bad header or path given by the
// caller fails the request before anything is sent. The broker's request list stays empty, and
// mayHaveArrived is false, so a caller knows the request had no effect.
TEST(ClientHeaders, AHeaderThatWouldSplitTheRequestIsNeverSent) {
  const std::pair<std::string, headerList> cases[] = {
      {"/x", {{"X-Extra", "a\r\nX-Injected: 1"}}},
      {"/x\r\nX-Injected: 1", {}},
      {"/x\ty", {}},
  };
  for (const auto& [path, headers] : cases) {
    broker b;
    auto got = b.client().get(path, headers);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().code, 1);
    EXPECT_TRUE(got.error().msg.starts_with("无法构造请求：")) << got.error().msg;
    EXPECT_FALSE(got.error().mayHaveArrived);
    EXPECT_TRUE(b.requests().empty());
  }
}

// The path is not tidied up: the ".." segment, the escaped slash and the query go out exactly as
// given. Whoever builds a path has to escape its parts first.
TEST(ClientRequest, PathIsSentAsBuilt) {
  broker b;
  b.otherwise(reply::json("{}"));
  ASSERT_TRUE(b.client().get("/v1/credentials/../x/%2F?q=a%20b&r=1"));
  EXPECT_EQ(b.requests().back().target, "/v1/credentials/../x/%2F?q=a%20b&r=1");
}

// The same client is used three times on purpose, since only then could a connection be reused.
TEST(ClientRequest, EveryRequestUsesAFreshConnection) {
  broker b;
  b.otherwise(reply::json("{}"));
  client c = b.client();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.get("/x"));
  const auto reqs = b.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) EXPECT_TRUE(r.freshConnection);
}

// ---- caps -------------------------------------------------------------------

TEST(ClientCap, AReplyIsCutAtTheCapWithoutError) {
  broker b;
  b.on("GET", "/x", reply::json("abcdefghij"));
  // The cap is 4, so ten bytes become "abcd" and the call still succeeds. Nothing in the result
  // tells a cut reply from a whole one.
  auto got = b.client().doCapped("GET", "/x", nullptr, 5s, 4);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "abcd");
}

TEST(ClientCap, AJSONReplyOverEightMiBFailsToDecode) {
  broker b;
  // Valid JSON one byte longer than the cap (blanks keep the decoder quick).
  const std::string big = "{\"a\":" + std::string(kReplyCap - 6, ' ') + "1}";
  // The text is 5 bytes, then kReplyCap - 6 blanks, then 2 bytes, which makes kReplyCap + 1. The
  // cut takes away the closing brace.
  b.on("GET", "/x", reply::json(big));
  // The cut itself is silent, so the loss only shows when the JSON is decoded. That is why this is
  // code 1 with a decoding message and not a connection failure.
  auto got = b.client().getJSON("/x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, 1);
  EXPECT_TRUE(got.error().msg.starts_with("broker 返回的内容无法解析：")) << got.error().msg;

  // A reply of exactly the cap is whole.
  b.on("GET", "/x", reply::json("{\"a\":" + std::string(kReplyCap - 7, ' ') + "1}"));
  auto whole = b.client().get("/x");
  // Here 5 + (kReplyCap - 7) + 2 is exactly kReplyCap, so nothing may be cut.
  ASSERT_TRUE(whole) << whole.error().msg;
  EXPECT_EQ(whole->size(), kReplyCap);
}

// Every byte of a reply counts, framing included: a chunk-size line, a chunk
// extension, a header or trailer section that never ends, or framing that
// outweighs the body, ends the request instead of growing without bound.
TEST(ClientCap, FramingCountsAgainstTheCap) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // In the last row each chunk has one byte of body and 1006 bytes of framing. About 66 chunks use
  // up the 65536 bytes allowed for framing while the body is still far below its own cap of 1000.
  const std::pair<std::string, reply> cases[] = {
      {"chunk-size line", reply::endless(chunked, "0000")},
      {"chunk extension", reply::endless(chunked + "1;a=", "bbbb")},
      {"trailers", reply::endless(chunked + "1\r\nx\r\n0\r\n", "X-T: 1\r\n")},
      {"header section", reply::endless("HTTP/1.1 200 OK\r\n", "X-H: 1\r\n")},
      {"extensions outweigh the body", reply::endless(chunked, "1;" + std::string(1000, 'e') + "\r\nx\r\n")},
  };
  for (const auto& [name, r] : cases) {
    SCOPED_TRACE(name);
    broker b;
    b.on("GET", "/x", r);
    // The body cap is 1000, yet the message names 65536, so framing is counted against a limit of
    // its own. The 20 s are only a backstop: running into them would give the time-limit message
    // instead.
    auto got = b.client().doCapped("GET", "/x", nullptr, 20s, 1000);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, 3);
    EXPECT_EQ(got.error().msg, format("连不上 broker（%s）：read unix %s: %s", b.socketPath(), b.socketPath(),
                                      "the reply's header, chunk framing or trailers exceed 65536 bytes"));
  }
}

// ---- transport failures -------------------------------------------------------

TEST(ClientTransport, NoAnswerWithinTheLimitIsCodeThree) {
  // Three ways to miss the limit of one second: no answer, a body that stops after 3 bytes, and an
  // answer that is ready only after five seconds. All must read the same to the user.
  broker b;
  b.on("GET", "/held", reply::held());
  b.on("GET", "/stalled", reply::json(R"({"name":"ann"})").stallAfter(3));
  b.on("GET", "/slow", reply::json("{}").after(5s));
  for (const char* path : {"/held", "/stalled", "/slow"}) {
    auto got = b.client().doCapped("GET", path, nullptr, 1s, kReplyCap);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().code, 3);
    EXPECT_EQ(got.error().msg, format("连不上 broker（%s）：%s", b.socketPath(), "1 秒内没有回应"));
    // The broker may have acted on the request although no answer came, so a caller must not
    // assume that repeating it is harmless.
    EXPECT_TRUE(got.error().mayHaveArrived);
  }
}

TEST(ClientTransport, TimeLimitIsReportedInWholeSeconds) {
  broker b;
  b.on("GET", "/held", reply::held());
  // 1900 ms is reported as 1 second: the fraction is cut off, not rounded.
  auto got = b.client().doCapped("GET", "/held", nullptr, 1900ms, kReplyCap);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().msg, format("连不上 broker（%s）：%s", b.socketPath(), "1 秒内没有回应"));
}

// A socket file nobody listens on.
std::string deadSocket(const testing::tempDir& dir) {
  const std::string path = dir.file("dead.sock");
  // Binding creates the socket file, and closing the descriptor does not remove it. As listen is
  // not called, a later connect finds the file and is refused.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // copy adds no terminating NUL. The zeroed structure supplies it, which is why the last byte of
  // the field is left alone.
  path.copy(sa.sun_path, sizeof(sa.sun_path) - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  ::close(fd);
  return path;
}

// The rows are a missing file, a file without a listener, and a name of more than 120 characters,
// which does not fit into a Unix socket address. In each case no connection existed, so the
// request cannot have arrived.
TEST(ClientTransport, ASocketThatCannotBeReachedIsCodeThreeAndNeverArrived) {
  testing::tempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("missing.sock"), "connect: no such file or directory"},
      {deadSocket(dir), "connect: connection refused"},
      {dir.file(std::string(120, 'a')), "connect: file name too long"},
  };
  for (const auto& [path, cause] : cases) {
    // Built by hand because no test broker is running. The path goes both into where, which the
    // message shows, and into the transport, which dials it, so the two must agree.
    client c;
    c.base = "http://tovi";
    c.where = path;
    c.http = newSocketTransport(path);
    auto got = c.get("/v1/whoami");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, 3);
    EXPECT_EQ(got.error().msg, format("连不上 broker（%s）：%s", path, format("dial unix %s: %s", path, cause)));
    EXPECT_FALSE(got.error().mayHaveArrived);
  }
}

// The reply breaks off after 4 bytes of its body. Those bytes are not handed out as a result, and
// since the broker had begun to answer, the request counts as possibly arrived.
TEST(ClientTransport, ConnectionClosedMidReplyIsCodeThree) {
  broker b;
  b.on("GET", "/x", reply::json(R"({"name":"ann"})").closeAfter(4));
  auto got = b.client().get("/x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, 3);
  EXPECT_TRUE(got.error().msg.starts_with(format("连不上 broker（%s）：", b.socketPath()))) << got.error().msg;
  EXPECT_TRUE(got.error().mayHaveArrived);
}

TEST(ClientTransport, CancellingTheContextEndsTheRequest) {
  broker b;
  b.on("GET", "/held", reply::held());
  client c = b.client();
  c.ctx = std::make_shared<cancelContext>();
  std::thread canceller([&] {
    // Waits until the broker has the request, so the cancellation hits one that is under way and
    // not one still to be sent.
    b.waitForRequests(1);
    c.ctx->cancel();
  });
  auto got = c.doCapped("GET", "/held", nullptr, 60s, kReplyCap);
  // Joined before the first assertion: a failing ASSERT returns from the test at once, and
  // destroying a thread that is still joinable would end the whole program.
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, 3);
  // The limit was 60 s, so the error must not claim that time ran out.
  EXPECT_EQ(got.error().msg.find("秒内没有回应"), std::string::npos) << got.error().msg;
  EXPECT_TRUE(got.error().mayHaveArrived);
}

// Goes below the client and uses the transport directly. The trace must tell an attempt that never
// got a connection from one that wrote its headers. Started is true in both cases.
TEST(ClientTransport, TraceFollowsTheRequest) {
  broker b;
  b.on("GET", "/x", reply::json("{}"));
  testing::tempDir dir;
  struct traceCase {
    std::string path;
    bool obtained;
  };
  for (const auto& tc : {traceCase{b.socketPath(), true}, traceCase{dir.file("none.sock"), false}}) {
    auto t = newSocketTransport(tc.path);
    requestTrace trace;
    responseSink sink;
    // Accepts the body and discards it. The result of the round trip is ignored as well, because
    // only the trace matters here.
    sink.onBody = [](std::string_view) { return true; };
    httpRequest req{"GET", "http://tovi/x", {}, std::nullopt};
    (void)t->roundTrip(req, requestLimits{}, nullptr, trace, sink);
    EXPECT_TRUE(trace.started);
    EXPECT_EQ(trace.obtained, tc.obtained);
    EXPECT_EQ(trace.headersWritten, tc.obtained);
  }
}

// ---- locating the broker -----------------------------------------------------

constexpr std::string_view kSocketsTried =
    "找不到 broker 的 socket（试过 $TOVI_SOCKET、/run/tovi/tovi.sock、/var/lib/tovi-sock/host/tovi.sock）";

// All three spellings of the directory must lead to the same file name in the message, so
// "/etc//tovi/./" is cleaned to /etc/tovi before remote.json is added.
TEST(ClientLocate, NoSocketAndNoRemoteConfigurationNamesEverything) {
  // The directory as given, the path of remote.json in clean form.
  for (const std::string dir : {"/etc/tovi", "/etc/tovi/", "/etc//tovi/./"}) {
    testing::harness h;
    // Real files are switched off so that a broker installed on the machine running the tests
    // cannot be found.
    h.realFiles = false;
    h.env["TOVI_CONFIG_DIR"] = dir;
    auto r = h.run({"whoami"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, format("tovi: 连不上 broker：%s；也没有接入远程 broker（没有 %s，用 tovi enroll 接入）\n",
                            kSocketsTried, "/etc/tovi/remote.json"));
  }
}

TEST(ClientLocate, NoConfigurationDirectoryEither) {
  testing::harness h;
  h.realFiles = false;
  // All three variables have to go: any one left in place could still yield a configuration
  // directory and lead to the other message.
  h.env.erase("HOME");
  h.env.erase("TOVI_CONFIG_DIR");
  h.env.erase("XDG_CONFIG_HOME");
  auto r = h.run({"whoami"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.err.starts_with(format("tovi: 连不上 broker：%s；也找不到远程接入的配置目录（", kSocketsTried)))
      << r.err;
  EXPECT_TRUE(r.err.ends_with("，可以用 $TOVI_CONFIG_DIR 指定）\n")) << r.err;
}

// The rows take away the best candidate one at a time: first the socket under /run, then the one
// under /var/lib, and last the remote configuration, which is used only when neither socket
// exists.
TEST(ClientLocate, SocketWinsOverRemoteConfiguration) {
  struct locateCase {
    // The paths that are to exist for this row.
    std::set<std::string, std::less<>> files;
    std::string socket;  // expected; empty: the configuration directory
  };
  testing::harness h;
  const std::string remote = h.env["TOVI_CONFIG_DIR"] + "/remote.json";
  const locateCase cases[] = {
      {{"/run/tovi/tovi.sock", "/var/lib/tovi-sock/host/tovi.sock", remote}, "/run/tovi/tovi.sock"},
      {{"/var/lib/tovi-sock/host/tovi.sock", remote}, "/var/lib/tovi-sock/host/tovi.sock"},
      {{remote}, ""},
  };
  for (const auto& tc : cases) {
    h.realFiles = false;
    h.files = tc.files;
    stringReader in;
    stringWriter out, errs;
    app a = h.makeApp(in, out, errs);
    // Called directly rather than through a command, so the choice can be examined without
    // connecting to anything.
    auto where = locate(a);
    ASSERT_TRUE(where) << where.error().msg;
    EXPECT_EQ(where->socketPath, tc.socket);
    // Only one of the two results is filled. With a socket found, the configuration directory
    // stays empty even though remote.json exists.
    EXPECT_EQ(where->configDir, tc.socket.empty() ? h.env["TOVI_CONFIG_DIR"] : "");
  }
}

// A socket that does exist is offered at the usual place and must be ignored. The variable is
// final: its path is not tested beforehand and there is no fallback, so a wrong value shows up as
// a failed connection that names that path.
TEST(ClientLocate, TOVISocketIsTakenWithoutChecking) {
  testing::harness h;
  h.realFiles = false;
  h.files = {"/run/tovi/tovi.sock"};
  h.env["TOVI_SOCKET"] = "/nowhere/tovi.sock";
  auto r = h.run({"whoami"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.err.starts_with("tovi: 连不上 broker（/nowhere/tovi.sock）：")) << r.err;
}

}  // namespace
}  // namespace tovi::cli
