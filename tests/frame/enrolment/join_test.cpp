// tovi join against a test admin site and a TLS 1.3 test broker: the
// dialogue, the pinned probe, the pending request across runs, the wait on
// the test clock and every outcome.
#include "cli/enrolment/join.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "apiwire/json.h"
#include "base/base64.h"
#include "base/format.h"
#include "support/harness.h"
#include "support/join_site.h"

namespace tovi::cli {
namespace {

using testing::joinSite;
using testing::reply;
using testing::runResult;

// The questions run together because stdin is not echoed: the newline ending each answer never
// reaches the captured output. The bracketed name is the suggestion that an empty answer accepts,
// so this text fits only runs whose first two lines are accepted as given and whose machine was
// not enrolled before.
const std::string kPrompts = "你的名字（后台账号；新员工写想用的名字）：这台电脑的主机名 [anns-laptop]：";
// Holds for the fixture's default acceptance, whose code is K7Q2. Tests that set another kind or
// code spell out their own screen.
const std::string kWaitScreen =
    "已提交接入申请，核对码 K7Q2。把核对码告诉管理员，等他批准……\n"
    "中途退出不会撤回申请，再运行 tovi join 会接着等。\n";

TEST(Join, NewMachineJoinsAndThenReachesTheBrokerWithItsIdentity) {
  joinSite s;
  // Each poll takes the next entry, so one pending answer followed by the delivery makes exactly
  // two polls.
  s.status = {R"({"state":"pending"})", joinSite::delivered(R"("password":"pw-Init-1")")};
  // The first line answers the name, and the empty second line accepts the suggested host name
  // anns-laptop.
  s.h.stdinData = "ann\n\n";
  // The harness turns skill installation off through this variable. Removing it is what makes the
  // two SKILL.md paths and skills.json appear below.
  s.h.env.erase("TOVI_NO_SKILL_UPDATE");
  // The added slash must not survive: the login line below is compared with the site's URL without
  // it.
  auto r = s.h.run({"join", s.admin.url() + "/"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The built-in skill is installed for the new identity's broker.
  const std::string home = s.h.home().path();
  EXPECT_EQ(r.out, kPrompts + kWaitScreen +
                       "已接入，主机名 host-7\n"
                       "后台账号 ann，初始密码 pw-Init-1（只显示这一次）\n"
                       "登录 " +
                       s.admin.url() +
                       " 后，建议注册 passkey 或修改密码\n"
                       "已安装员工版技能：" +
                       home + "/.claude/skills/tovi/SKILL.md、" + home +
                       "/.agents/skills/tovi/SKILL.md，新建 agent 会话后生效\n");
  EXPECT_EQ(r.err, "");
  // The harness adds up the requested pauses instead of waiting. Exactly two seconds also shows
  // that nothing is slept before the first poll or after the delivery.
  EXPECT_EQ(s.h.slept, std::chrono::seconds(2)) << "one pause between the two polls";

  // The bootstrap carries none of the broker's headers.
  const auto boot = s.admin.requests();
  ASSERT_EQ(boot.size(), 1u);
  EXPECT_EQ(boot[0].target, "/client/join.json");
  EXPECT_EQ(boot[0].header("accept"), "application/json");
  EXPECT_FALSE(boot[0].hasHeader("x-tovi-client-version"));

  const auto joins = s.joinRequests();
  ASSERT_EQ(joins.size(), 1u);
  const auto body = apiwire::json::parse(joins[0].body, nullptr, false);
  EXPECT_EQ(body.value("employee", std::string()), "ann");
  EXPECT_EQ(body.value("host", std::string()), "anns-laptop");
  EXPECT_EQ(body.value("platform", std::string()), "linux-amd64");
  EXPECT_EQ(body.value("client_version", std::string()), "2.13.0");
  // A first-time request leaves the member out altogether, rather than sending it as false.
  EXPECT_FALSE(body.contains("rejoin"));
  const std::string secret = body.value("secret", std::string());
  // 43 is the length of 32 bytes in base64 without padding: 256 bits at 6 bits a character is
  // 42.67, rounded up. The next check allows only the URL alphabet, so "+", "/" and "=" would
  // fail.
  EXPECT_EQ(secret.size(), 43u);
  EXPECT_EQ(secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // The certificate request travels as base64 inside the JSON, and its common name has to be the
  // host name being asked for.
  EXPECT_EQ(testing::inspectRequest(*base64Decode(body.value("csr", std::string()))).commonName, "anns-laptop");
  EXPECT_FALSE(joins[0].hasHeader("x-tovi-cwd"));
  const auto polls = s.statusRequests();
  ASSERT_EQ(polls.size(), 2u);
  // A poll carries the id that the broker gave and the very secret sent with the submission.
  // Comparing the whole body also fixes the member order and rules out extra members.
  EXPECT_EQ(polls[0].body, format(R"({"id":"j-1","secret":%q})", secret));

  // The identity is saved as enrolment saves it (with the skill's stamp), and
  // nothing of the request stays.
  EXPECT_EQ(s.files(), (std::vector<std::string>{"ca.pem", "cert.pem", "key.pem", "remote.json", "skills.json"}));
  // The saved host is the one the broker delivered, host-7, not the anns-laptop that was asked
  // for.
  EXPECT_EQ(testing::fileText(s.dir + "/remote.json"), format(R"({"url":%q,"host":"host-7"})", s.b.url()) + "\n");
  struct stat st{};
  for (const auto& f : s.files()) {
    ASSERT_EQ(::stat((s.dir + "/" + f).c_str(), &st), 0);
    // The mask drops the file type bits, leaving only permissions. Every file must be closed to
    // group and others, the public certificate included.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }

  // This runs in the same harness home, so it can reach the broker only through the identity just
  // saved.
  auto who = s.h.run({"whoami"});
  ASSERT_EQ(who.code, 0) << who.err;
  EXPECT_NE(who.out.find("host:host-7"), std::string::npos) << who.out;
  // The last certificate seen in a handshake is byte for byte the saved one, which shows that
  // whoami presented it.
  EXPECT_EQ(s.b.peerCertificates().back(), testing::fileText(s.dir + "/cert.pem"));
}

TEST(Join, BrokerWithAnotherCAsChainGetsNoRequest) {
  testing::testCA stranger("stranger CA");
  // The fixture's broker now shows a chain from this CA, while the bootstrap still pins the
  // fingerprint of the fixture's own one.
  joinSite s(&stranger);
  s.h.stdinData = "ann\n\n";
  auto r = s.h.run({"join", s.admin.url()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "tovi: broker 出示的 CA 和接入命令里的指纹不一致，已中止接入：地址或指纹不对，或者连到了别的服务器\n");
  EXPECT_EQ(r.out, "") << "nothing is asked before the broker proved itself";
  // The pin is checked on the connection itself, so no HTTP request, and with it no name or
  // secret, gets as far as the broker.
  EXPECT_TRUE(s.b.requests().empty());
  EXPECT_TRUE(s.files().empty());
}

TEST(Join, ThePendingRequestSurvivesAndIsResumedWithoutQuestions) {
  joinSite s;
  // The kind new_host selects the wording for someone who already has an account and confirms
  // alone, and confirm_path adds the direct link.
  s.accept = R"({"id":"j-1","code":"K7Q2","kind":"new_host","confirm_path":"/hosts/confirm-j1"})";
  // An unreadable poll answer ends the run with code 1 but keeps the pending files. Several tests
  // use it as a quick way to stop in the middle of a wait.
  s.status = {"not json"};
  s.h.stdinData = "ann\nbox-1\n";
  auto first = s.h.run({"join", s.admin.url()});
  EXPECT_EQ(first.code, 1);
  EXPECT_TRUE(first.err.starts_with("tovi: broker 返回的内容无法解析：")) << first.err;
  EXPECT_EQ(first.out, kPrompts + "ann 已有账号。请登录 " + s.admin.url() +
                           "，在“主机”页确认核对码 K7Q2……\n"
                           "也可以直接打开：" +
                           s.admin.url() +
                           "/hosts/confirm-j1\n"
                           "中途退出不会撤回申请，再运行 tovi join 会接着等。\n");
  // The key is kept beside the state because the certificate to come belongs to it; a resumed run
  // could not use the delivery with a fresh key.
  EXPECT_EQ(s.files(), (std::vector<std::string>{"join-key.pem", "join.json"}));
  const std::string state = testing::fileText(s.dir + "/join.json");
  const auto saved = apiwire::json::parse(state, nullptr, false);
  EXPECT_EQ(saved.value("site", std::string()), s.admin.url());
  EXPECT_EQ(saved.value("host", std::string()), "box-1");
  EXPECT_EQ(saved.value("confirm_path", std::string()), "/hosts/confirm-j1");
  EXPECT_TRUE(state.ends_with("}\n"));
  struct stat st{};
  ASSERT_EQ(::stat((s.dir + "/join.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Another admin site does not resume it; the same one does, asking nothing.
  s.status = {joinSite::delivered()};
  // With empty input any question would end the run with an error, so success here proves that
  // none was asked.
  s.h.stdinData = "";
  auto resumed = s.h.run({"join", s.admin.url()});
  ASSERT_EQ(resumed.code, 0) << resumed.err;
  // The account wording comes back although nothing was submitted again, so the kind and the
  // employee must have been read from join.json.
  EXPECT_TRUE(resumed.out.starts_with("接着等上次提交的接入申请。\nann 已有账号。")) << resumed.out;
  EXPECT_TRUE(
      resumed.out.ends_with("已接入，主机名 host-7\n账号和密码不变\n没有安装技能文件（设了 TOVI_NO_SKILL_UPDATE=1）\n"))
      << resumed.out;
  // The fixture counts requests over both runs: the one submission and the one bootstrap both
  // belong to the first.
  EXPECT_EQ(s.joinRequests().size(), 1u);
  EXPECT_EQ(s.admin.requests().size(), 1u) << "a resumed wait needs no bootstrap";
  // The identity has replaced both pending files. There is no skills.json, since skill
  // installation is off in this test.
  EXPECT_EQ(s.files(), (std::vector<std::string>{"ca.pem", "cert.pem", "key.pem", "remote.json"}));
}

TEST(Join, PendingStateIsResumedOnlyWhenWholeAndForTheSameSite) {
  joinSite s;
  s.status = {"not json"};
  s.h.stdinData = "ann\n\n";
  // A real run makes the valid pair of files from which the rows below are derived, so each bad
  // row differs from it in one respect.
  ASSERT_EQ(s.h.run({"join", s.admin.url()}).code, 1);
  const std::string goodState = testing::fileText(s.dir + "/join.json");
  const std::string goodKey = testing::fileText(s.dir + "/join-key.pem");
  auto state = apiwire::json::parse(goodState, nullptr, false);

  // Applies one edit to a copy of the saved state and restores the final newline, leaving the
  // original for the next row.
  auto withState = [&](auto edit) {
    auto copy = state;
    edit(copy);
    return copy.dump() + "\n";
  };
  struct row {
    std::string label, state, key;
    bool resumed;
  };
  // The first row is the control. In the last one the key is still present but follows a
  // certificate, and that is enough to reject the pair.
  const row rows[] = {
      {"as saved", goodState, goodKey, true},
      {"no id", withState([](auto& v) { v.erase("id"); }), goodKey, false},
      {"other site", withState([](auto& v) { v["site"] = "https://other.test"; }), goodKey, false},
      {"damaged json", "{", goodKey, false},
      {"certificate in the key file", goodState, s.brokerCA.certPEM() + goodKey, false},
  };
  for (const auto& w : rows) {
    // Both files are written anew for each row, because the run before may have removed or
    // replaced them. The temporary streams close at the end of their statements, before the run
    // reads the files.
    std::ofstream(s.dir + "/join.json") << w.state;
    std::ofstream(s.dir + "/join-key.pem") << w.key;
    s.h.stdinData = "";
    auto r = s.h.run({"join", s.admin.url()});
    // Only the opening line is compared. A run that does not resume goes on to the questions and
    // stops there, as the input is empty.
    EXPECT_EQ(r.out.starts_with("接着等上次提交的接入申请。"), w.resumed) << w.label << "\n" << r.out;
  }
}

TEST(Join, Outcomes) {
  struct row {
    std::string label;
    // Either a bare JSON body for a normal reply, or "HTTP", a status and the body for any other
    // status.
    std::string answer;
    int code;
    std::string out;  // after the wait screen
    std::string err;
    // True where the answer settles nothing, so a later run can go on waiting; false once the
    // request is denied, expired, gone or delivered.
    bool pendingStays;
  };
  // A 404 with join_gone ends the request, while a 403 ends only this run and keeps the files.
  // "Host_7" breaks the host name rule with its capital and its underscore, so that delivery
  // counts as unreadable.
  const row rows[] = {
      {"denied with reason", R"({"state":"denied","reason":"不认识你"})", 7, "", "tovi: 申请被拒绝：不认识你\n", false},
      {"denied", R"({"state":"denied"})", 7, "", "tovi: 申请被拒绝\n", false},
      {"expired", R"({"state":"expired"})", 1, "", "tovi: 申请已过期，重新运行 tovi join\n", false},
      {"gone", R"(HTTP 404 {"error":{"code":"join_gone","message":"gone"}})", 1, "",
       "tovi: 申请不存在或已失效，重新运行 tovi join\n", false},
      {"no state", R"({"kind":"x"})", 1, "", "tovi: broker 返回了不认识的申请状态 \"\"\n", true},
      {"bad host", R"({"state":"delivered","employee":"ann","host":"Host_7"})", 1, "",
       "tovi: broker 返回的内容无法解析：主机名或账号不对\n", true},
      {"refused poll", R"(HTTP 403 {"error":{"code":"forbidden","message":"不行"}})", 1, "", "tovi: 不行\n", true},
      {"password sent", joinSite::delivered(R"("password_sent":true)"), 0,
       "已接入，主机名 host-7\n后台账号 "
       "ann\n初始密码已经发过一次。没有记下的话，找管理员要注册链接\n没有安装技能文件（设了 TOVI_NO_SKILL_UPDATE=1）\n",
       "", false},
      {"has login", joinSite::delivered(R"("has_login":true)"), 0,
       "已接入，主机名 host-7\n后台账号 ann\n账号已经有登录方式，用你自己的 passkey 或密码登录\n没有安装技能文件（设了 "
       "TOVI_NO_SKILL_UPDATE=1）\n",
       "", false},
  };
  for (const auto& w : rows) {
    // A new site for each row also means a new directory; otherwise a pending request left by one
    // row would be resumed by the next.
    joinSite s;
    s.status = {w.answer};
    s.h.stdinData = "ann\n\n";
    auto r = s.h.run({"join", s.admin.url()});
    EXPECT_EQ(r.code, w.code) << w.label << "\n" << r.err;
    EXPECT_EQ(r.out, kPrompts + kWaitScreen + w.out) << w.label;
    EXPECT_EQ(r.err, w.err) << w.label;
    const auto files = s.files();
    const bool pending = std::find(files.begin(), files.end(), "join.json") != files.end();
    EXPECT_EQ(pending, w.pendingStays) << w.label;
    // The key and the state stay or go as a pair.
    EXPECT_EQ(std::find(files.begin(), files.end(), "join-key.pem") != files.end(), w.pendingStays) << w.label;
  }
}

TEST(Join, ARejoinPrintsOneLineEvenWithAPassword) {
  joinSite s;
  // This kind decides the final text: the delivery below carries a password, yet the expected
  // output has no password line.
  s.accept = R"({"id":"j-1","code":"K7Q2","kind":"rejoin"})";
  s.status = {joinSite::delivered(R"("password":"pw-x")")};
  // The directory does not exist before the first run. Writing remote.json into it makes the
  // machine count as enrolled, and its host, old-box, becomes the suggestion instead of the
  // computer's name.
  std::filesystem::create_directories(s.dir);
  std::ofstream(s.dir + "/remote.json") << R"({"url":"https://old.test","host":"old-box"})";
  s.h.stdinData = "ann\n\n";
  auto r = s.h.run({"join", "--force", s.admin.url()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "你的名字（后台账号；新员工写想用的名字）：这台电脑原来的主机名 [old-box]：ann 的主机 old-box 重新接入。请登录 " +
          s.admin.url() +
          "，在“主机”页确认核对码 K7Q2……\n中途退出不会撤回申请，再运行 tovi join 会接着等。\n"
          "已重新接入，主机名 host-7。旧证书已作废；基础环境、项目和凭证选择不变\n"
          "没有安装技能文件（设了 TOVI_NO_SKILL_UPDATE=1）\n");
  const auto body = apiwire::json::parse(s.joinRequests().at(0).body, nullptr, false);
  EXPECT_EQ(body.value("host", std::string()), "old-box");
  // The default is false, so a missing member fails here as well.
  EXPECT_TRUE(body.value("rejoin", false));

  // Without --force an enrolled machine is refused before anything is asked.
  auto again = s.h.run({"join", s.admin.url()});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, format("tovi: 这台电脑已经接入过（%s）；要重新接入，加 --force\n", s.dir + "/remote.json"));
}

// The code, the reason and the password come from the broker; none of them
// may write to the clipboard (OSC 52) or clear the screen on the way out.
TEST(Join, WhatTheBrokerSendsReachesTheTerminalPrintable) {
  joinSite code;
  code.accept = R"({"id":"j-1","code":"K7\u001b[2JQ2\u001b]52;c;SGk=\u0007","kind":"new_employee"})";
  // U+009B is a control character that begins a sequence without any ESC, and UTF-8 gives it two
  // bytes, so filtering has to work on characters. The space, "~" and "!" are printable and must
  // stay, or the password would be shown wrong.
  code.status = {joinSite::delivered(R"("password":"p\u001b]52;c;SGk=\u0007w d~!\u009b2J")")};
  code.h.stdinData = "ann\n\n";
  auto r = code.h.run({"join", code.admin.url()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kPrompts +
                       "已提交接入申请，核对码 K7[2JQ2]52;c;SGk=。把核对码告诉管理员，等他批准……\n"
                       "中途退出不会撤回申请，再运行 tovi join 会接着等。\n"
                       "已接入，主机名 host-7\n"
                       "后台账号 ann，初始密码 p]52;c;SGk=w d~!2J（只显示这一次）\n"
                       "登录 " +
                       code.admin.url() +
                       " 后，建议注册 passkey 或修改密码\n"
                       "没有安装技能文件（设了 TOVI_NO_SKILL_UPDATE=1）\n");

  joinSite denied;
  // The same filter must keep the Chinese text whole while dropping ESC, BEL and the carriage
  // return, which could move the cursor back over the line.
  denied.status = {R"({"state":"denied","reason":"不\u001b]52;c;SGk=\u0007认识\u001b[2J你\r"})"};
  denied.h.stdinData = "ann\n\n";
  auto d = denied.h.run({"join", denied.admin.url()});
  EXPECT_EQ(d.code, 7);
  EXPECT_EQ(d.err, "tovi: 申请被拒绝：不]52;c;SGk=认识[2J你\n");
}

// The password is delivered once: a failure to save the identity still shows it.
TEST(Join, ThePasswordIsShownEvenWhenTheIdentityCannotBeSaved) {
  joinSite s;
  s.status = {joinSite::delivered(R"("password":"pw-Init-1")")};
  s.h.stdinData = "ann\n\n";
  // A directory where the certificate must go: the set cannot be put in place.
  std::filesystem::create_directories(s.dir + "/cert.pem/taken");
  auto r = s.h.run({"join", s.admin.url()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("tovi: 无法写入 ")) << r.err;
  // The line announcing success is missing, but the password and the login hint are still on
  // standard output although the run fails.
  EXPECT_EQ(r.out, kPrompts + kWaitScreen +
                       "后台账号 ann，初始密码 pw-Init-1（只显示这一次）\n"
                       "登录 " +
                       s.admin.url() + " 后，建议注册 passkey 或修改密码\n");
  const auto files = s.files();
  EXPECT_NE(std::find(files.begin(), files.end(), "join.json"), files.end()) << "the request stays pending";
}

// Only a plain path of the admin site becomes a link to open.
TEST(Join, TheConfirmLinkIsShownOnlyForAPlainPath) {
  // Letters, digits, "-" and "_" between single slashes pass. "//evil.test/x" starts with a slash
  // too, but as a link reference it would name another host. A query, "..", a space, control
  // characters and non-ASCII letters each rule the path out.
  const struct {
    std::string path;
    bool shown;
  } rows[] = {
      {"/hosts/confirm-j1_A9", true},
      {"hosts/confirm", false},
      {"//evil.test/x", false},
      {"/hosts/a b", false},
      {"/hosts/x?y=1", false},
      {"/hosts/../x", false},
      {"/hosts/\x1b]8;;https://evil.test\x07x", false},
      {"/hosts/é", false},
      {"", false},
  };
  for (const auto& w : rows) {
    joinSite s;
    // Building the reply as JSON escapes the control bytes of a row properly, so the path reaches
    // the client exactly as written here.
    apiwire::json accept = {{"id", "j-1"}, {"code", "K7Q2"}, {"kind", "new_host"}, {"confirm_path", w.path}};
    s.accept = accept.dump();
    s.status = {"not json"};
    s.h.stdinData = "ann\n\n";
    auto r = s.h.run({"join", s.admin.url()});
    const std::string link = "也可以直接打开：" + s.admin.url() + w.path + "\n";
    EXPECT_EQ(r.out.find(link) != std::string::npos, w.shown) << w.path << "\n" << r.out;
    // The label is searched for alone as well: a path printed in some altered form would escape
    // the exact search above but still be caught here.
    EXPECT_EQ(r.out.find("也可以直接打开") != std::string::npos, w.shown) << w.path;
  }
}

TEST(Join, RefusedNamesAreAskedAgain) {
  joinSite s;
  int calls = 0;
  // Replaces the fixture's handler, so the test decides from the submitted body. The order
  // matters: the name is judged before the host, and a taken host gets a different message once
  // the body says rejoin.
  s.b.on("POST", "/v1/remote/join", [&](const testing::recordedRequest& req) {
    const auto body = apiwire::json::parse(req.body, nullptr, false);
    ++calls;
    if (body.value("employee", std::string()) == "bob") return reply::error(409, "join_name", "bob 这个名字不能用");
    if (body.value("host", std::string()) == "taken" && !body.value("rejoin", false))
      return reply::error(409, "join_host_taken", "主机名已被占用");
    if (body.value("host", std::string()) == "taken") return reply::error(409, "join_host_taken", "不是你的主机");
    return reply::json(R"({"id":"j-1","code":"K7Q2","kind":"new_employee"})");
  });
  s.status = {R"({"state":"denied"})"};
  // A bad name, a refused name, a taken host kept as a rejoin ("YES"), the
  // rejoin refused, then a free host.
  s.h.stdinData = "Bob!\nbob\ntaken\nann\nYES\nfree-1\n";
  auto r = s.h.run({"join", s.admin.url()});
  EXPECT_EQ(r.code, 7) << r.err;
  EXPECT_EQ(calls, 4);
  const std::string ask = "你的名字（后台账号；新员工写想用的名字）：";
  // Only the refused part is asked again. After bob is refused, the host taken is kept and sent
  // with ann, with no second host question; after the refused rejoin, the host question comes
  // without a suggestion.
  EXPECT_EQ(
      r.out,
      ask + "名字只能用小写字母、数字和连字符，以字母或数字开头，最长 63 个字符\n" + ask +
          "这台电脑的主机名 [anns-laptop]：bob 这个名字不能用\n" + ask +
          "主机名 taken 已经有人用了。taken 是你原来的主机、要重新接入它，输入 y；否则输入另一个主机名：不是你的主机\n"
          "主机名 taken 不能重新接入：它不是 ann 的主机，或者这台 broker "
          "还不支持重新接入。换一个主机名，或者在后台主机页用‘重新接入’生成接入命令\n"
          "这台电脑的主机名：" +
          kWaitScreen);
}

TEST(Join, SubmissionRefusals) {
  struct row {
    std::string label;
    reply answer;
    int code;
    std::string err;
  };
  // A plain 404 and an identity_rejected are both reported this way, pointing the user to tovi
  // enroll.
  const std::string unsupported = "tovi: 这台 broker 还不支持 tovi join，请用后台给的接入命令（tovi enroll）\n";
  // The frozen row has an empty message from the broker, so its text is the client's own, with its
  // own exit code 4. In the last row a code without an id is refused, since later polls need the
  // id.
  const row rows[] = {
      {"404", reply::json("not here", 404), 1, unsupported},
      {"identity rejected", reply::error(403, "identity_rejected", "no"), 1, unsupported},
      {"no login", reply::error(409, "join_no_login", "x"), 1,
       "tovi: ann 还没有后台登录方式，没法自己确认重新接入；请管理员在主机页用‘重新接入’给你接入命令\n"},
      {"frozen", reply::error(423, "frozen", ""), 4, "tovi: broker 已冻结，暂不下发凭证\n"},
      {"no id", reply::json(R"({"code":"K"})"), 1, "tovi: broker 返回的内容无法解析\n"},
  };
  for (const auto& w : rows) {
    joinSite s;
    s.b.on("POST", "/v1/remote/join", w.answer);
    s.h.stdinData = "ann\n\n";
    auto r = s.h.run({"join", s.admin.url()});
    EXPECT_EQ(r.code, w.code) << w.label;
    EXPECT_EQ(r.err, w.err) << w.label;
    EXPECT_TRUE(s.files().empty()) << w.label << ": a failed submission leaves no pending files";
  }
}

TEST(Join, BootstrapFailures) {
  struct row {
    std::string label;
    reply doc;
    int code;
    std::string err;
  };
  // The two 404 rows differ only in their body: the known sentence is shown, trimmed of spaces and
  // newline, while any other text means no support. In the address row the fingerprint is well
  // formed, so the addresses are at fault: one is plain http, the other has a path.
  const row rows[] = {
      {"closed", reply::json("  这台 broker 没有开放自助接入\n", 404), 1, "tovi: 这台 broker 没有开放自助接入\n"},
      {"no join", reply::json("nothing", 404), 1,
       "tovi: 这台 broker 还不支持 tovi join，请用后台给的接入命令（tovi enroll）\n"},
      {"no usable address",
       reply::json(format(R"({"urls":["http://b.test","https://b.test/x"],"fingerprint":%q})", std::string(64, 'a'))),
       1, "tovi: 后台给出的远程地址都不能用：http://b.test、https://b.test/x\n"},
      {"empty list", reply::json(format(R"({"urls":[],"fingerprint":%q})", std::string(64, 'a'))), 1,
       "tovi: 后台返回的接入信息无法解析\n"},
      {"bad fingerprint", reply::json(R"({"urls":["https://b.test"],"fingerprint":"abc"})"), 1,
       "tovi: 后台返回的 CA 指纹不对\n"},
      {"other status", reply::error(500, "oops", "坏了"), 1, "tovi: 坏了\n"},
  };
  for (const auto& w : rows) {
    joinSite s;
    s.admin.on("GET", "/client/join.json", w.doc);
    s.h.stdinData = "ann\n\n";
    auto r = s.h.run({"join", s.admin.url()});
    EXPECT_EQ(r.code, w.code) << w.label;
    EXPECT_EQ(r.err, w.err) << w.label;
    // The answers are waiting on stdin, so empty output shows that the bootstrap comes before the
    // first question.
    EXPECT_EQ(r.out, "") << w.label;
    EXPECT_TRUE(s.b.requests().empty()) << w.label;
  }

  // The admin site is trusted only through the system's roots.
  joinSite s;
  // The harness uses this variable to make the test site's CA trusted. Without it the handshake
  // fails, and the site sees no request at all.
  s.h.env.erase("SSL_CERT_FILE");
  auto r = s.h.run({"join", s.admin.url()});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.err.starts_with("tovi: 连不上 broker（" + s.admin.url() + "）：")) << r.err;
  EXPECT_TRUE(s.admin.requests().empty());
}

TEST(Join, UppercaseFingerprintIsStoredLowerAndTheProbeRotatesTheAddresses) {
  joinSite s;
  std::string upper = s.pin();
  // The cast to unsigned char is required, because toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A working broker under the same CA that would pass the probe if it were tried.
  testing::tlsBroker third{testing::tlsBrokerOptions{.server = s.brokerCA.server({"x.test"}, {"127.0.0.1"})}};
  // Nothing listens on port 1, so the first address fails at once and the probe moves on to the
  // second.
  s.bootstrap({"https://127.0.0.1:1", s.b.url(), third.url()}, upper);
  s.status = {"not json"};
  s.h.stdinData = "ann\n\n";
  ASSERT_EQ(s.h.run({"join", s.admin.url()}).code, 1);
  const auto saved = apiwire::json::parse(testing::fileText(s.dir + "/join.json"), nullptr, false);
  EXPECT_EQ(saved.value("fingerprint", std::string()), s.pin());
  // The address that answered comes first, the ones after it follow, and the failed one goes to
  // the end: dead, b, third becomes b, third, dead. Later polls therefore start with a working
  // address.
  EXPECT_EQ(saved["urls"],
            apiwire::json::parse(format(R"([%q,%q,%q])", s.b.url(), third.url(), "https://127.0.0.1:1")));
  // The probe stops at the first address that passes, so the third is never asked.
  EXPECT_TRUE(third.requests().empty());
}

TEST(Join, WaitBacksOffThroughTroubleAndReportsEachKindOnce) {
  joinSite s;
  // Seven answers make seven polls with six pauses between them. None of these errors ends the
  // wait, not even frozen, which does end a submission.
  s.status = {R"(HTTP 500 {})",
              R"(HTTP 503 {})",
              R"(HTTP 429 {"error":{"code":"too_many","message":"慢点"}})",
              R"({"state":"pending"})",
              R"(HTTP 423 {"error":{"code":"frozen","message":"冻结了"}})",
              R"(HTTP 502 {})",
              joinSite::delivered()};
  s.h.stdinData = "ann\n\n";
  auto r = s.h.run({"join", s.admin.url()});
  ASSERT_EQ(r.code, 0) << r.err;
  // 2, 4, 8 over three troubles; 2 after the pending answer; then 2 and 4 again.
  EXPECT_EQ(s.h.slept, std::chrono::seconds(2 + 4 + 8 + 2 + 2 + 4));
  // The 503 is silent because the 500 already reported that kind. So is the 502, even though a
  // pending answer came between: a good answer resets the pause but not what has been reported.
  EXPECT_EQ(r.err,
            "tovi: broker 返回了错误（HTTP 500），继续等待……\n"
            "tovi: 慢点，继续等待……\n"
            "tovi: 冻结了，继续等待……\n");
}

TEST(Join, UnreachableBrokerIsWaitedOutForADayAtMost) {
  joinSite s;
  s.status = {"not json"};
  s.h.stdinData = "ann\n\n";
  ASSERT_EQ(s.h.run({"join", s.admin.url()}).code, 1);
  auto state = apiwire::json::parse(testing::fileText(s.dir + "/join.json"), nullptr, false);
  // The resumed run takes its addresses from this file, so every poll is now refused a connection.
  state["urls"] = {"https://127.0.0.1:1"};
  std::ofstream(s.dir + "/join.json") << state.dump() << "\n";

  // Each pause also moves the clock an hour on, so the day runs out soon.
  std::vector<std::chrono::milliseconds> pauses;
  stringReader in("");
  stringWriter out, errw;
  // The app is built by hand here because its sleep has to be replaced before the run.
  app a = s.h.makeApp(in, out, errw);
  a.sleep = [&](std::chrono::milliseconds d) {
    pauses.push_back(d);
    s.h.clock += d + std::chrono::hours(1);
  };
  const int code = runMain(a, {"join", s.admin.url()});
  EXPECT_EQ(code, 6);
  using std::chrono::seconds;
  ASSERT_GE(pauses.size(), 6u);
  // The pause doubles from 2 to 16 and is then held at 30, where doubling would give 32.
  EXPECT_EQ(std::vector(pauses.begin(), pauses.begin() + 6),
            (std::vector<std::chrono::milliseconds>{seconds(2), seconds(4), seconds(8), seconds(16), seconds(30),
                                                    seconds(30)}));
  // After 23 pauses the clock has moved 23 hours and 10 minutes, still within the day, so another
  // poll and pause follow. The 24th takes it past 24 hours, and the poll after that is the last.
  EXPECT_EQ(pauses.size(), 24u) << "25 polls, about an hour apart";
  const std::string err = errw.str();
  EXPECT_TRUE(err.starts_with("tovi: 连不上 broker（https://127.0.0.1:1）：")) << err;
  EXPECT_TRUE(err.ends_with("，继续等待……\ntovi: 还没有结果，先不等了；申请没有撤回，再运行 tovi join 会接着等\n"))
      << err;
  // One line for the trouble and one for giving up, however many polls failed.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
  EXPECT_EQ(s.files(), (std::vector<std::string>{"join-key.pem", "join.json"}));
}

TEST(Join, ArgumentsAndTheTerminal) {
  struct row {
    std::vector<std::string> args;
    bool terminal;
    std::string err;
  };
  const std::string count = "tovi: join 需要一个参数：后台地址，例如 tovi join https://admin.example.com\n";
  // The terminal is checked before the options, so even --bogus gets the terminal message. A bare
  // "--" does not end the options and "-" is no argument: whatever begins with a dash and is not
  // exactly --force is refused.
  const row rows[] = {
      {{"join", "https://a.test"}, false, "tovi: tovi join 要你自己在终端里运行，不能由 agent 代跑\n"},
      {{"join", "--bogus"}, false, "tovi: tovi join 要你自己在终端里运行，不能由 agent 代跑\n"},
      {{"join", "--", "https://a.test"}, true, "tovi: 不认识的选项 \"--\"（join 只有 --force）\n"},
      {{"join", "--force=yes", "https://a.test"}, true, "tovi: 不认识的选项 \"--force=yes\"（join 只有 --force）\n"},
      {{"join", "-", "https://a.test"}, true, "tovi: 不认识的选项 \"-\"（join 只有 --force）\n"},
      {{"join"}, true, count},
      {{"join", "https://a.test", "https://b.test"}, true, count},
      {{"join", "http://a.test"}, true, "tovi: 地址应该是 https://主机[:端口]，而不是 \"http://a.test\"\n"},
  };
  for (const auto& w : rows) {
    testing::harness h;
    h.terminal = w.terminal;
    auto r = h.run(w.args);
    EXPECT_EQ(r.code, 2) << w.err;
    if (w.terminal) {
      EXPECT_TRUE(r.err.starts_with(w.err)) << r.err;
      // The prefix alone would pass without the usage text, so the length is checked too.
      EXPECT_GT(r.err.size(), w.err.size()) << "the usage text follows";
    } else {
      EXPECT_EQ(r.err, w.err) << "no usage text";
    }
  }
}

TEST(Join, EndOfInputEndsTheDialogue) {
  struct row {
    std::string input;
    int code;
  };
  // A last answer without a newline counts; nothing at all ends the dialogue.
  for (const row& w : {row{"", 1}, row{"ann\n", 1}, row{"ann\nbox-2", 0}}) {
    joinSite s;
    s.status = {joinSite::delivered()};
    s.h.stdinData = w.input;
    auto r = s.h.run({"join", s.admin.url()});
    EXPECT_EQ(r.code, w.code) << w.input << r.err;
    if (w.code == 1) {
      EXPECT_EQ(r.err, "tovi: 没有读到输入，已退出\n");
      // A newline is written after the unanswered question, so the error message starts on a line
      // of its own.
      EXPECT_TRUE(r.out.ends_with("：\n")) << r.out;
      EXPECT_TRUE(s.files().empty());
    }
  }
}

TEST(Join, SuggestedHostName) {
  struct row {
    std::string computer, want;
  };
  // The name is cut at the first dot, lowered and stripped of other characters, with single
  // hyphens inside and none at the ends. Hyphens must be trimmed after the cut to 63: 62 letters
  // and "-b" are 64 characters, and cutting one off leaves a hyphen at the end. A name with
  // nothing usable gives no suggestion.
  const row rows[] = {
      {"Ann's-MacBook.local", "anns-macbook"},
      {"__My _-Box--", "my-box"},
      {"box.example.com", "box"},
      {"测试电脑", ""},
      {"", ""},
      {std::string(70, 'a'), std::string(63, 'a')},
      {std::string(62, 'a') + "-b", std::string(62, 'a')},
  };
  for (const auto& w : rows) EXPECT_EQ(defaultHostName(w.computer), w.want) << w.computer;
}

}  // namespace
}  // namespace tovi::cli
