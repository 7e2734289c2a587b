// sync through the whole frame against the test broker: the plan and the
// downloads it asks for, what lands in the work tree, the report, and the
// replies of a hostile broker that must leave the tree untouched.
#include "cli/knowledge/sync.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "apiwire/json.h"
#include "base/base64.h"
#include "knowledge/digest.h"
#include "knowledge/skilldir.h"
#include "platform/private_files.h"
#include "platform/rooted.h"
#include "skill/builtin.h"
#include "support/broker.h"
#include "support/enrolment.h"
#include "support/git.h"
#include "support/harness.h"
#include "support/tls_broker.h"

namespace tovi::cli {
namespace {

namespace fs = std::filesystem;
using content::File;
using json = apiwire::json;
using testing::broker;
using testing::harness;
using testing::recordedRequest;
using testing::reply;
using testing::runResult;

// Sixteen lower-case hex digits. The reports print just the first seven, which is why the expected
// outputs read 快照 0123456.
constexpr std::string_view kSnapshot = "0123456789abcdef";

// A file that can't be read yields the marker text, so a comparison fails with a readable message
// instead of dereferencing an empty optional.
std::string text(const std::string& p) { return platform::readFile(p).value_or("<missing>"); }

// The result is dereferenced unchecked, so Digest has to accept whatever is passed. The hostile
// rows below depend on that: they take digests of sets holding paths such as "../../x", so that
// the client's own path check is what refuses them.
std::string digestOf(const std::vector<File>& files) { return *knowledge::Digest(files); }

// The broker's reply for one skill's files.
std::string skillReply(std::string_view name, const std::vector<File>& files, std::string digest = "") {
  json j = json::object();
  j["name"] = std::string(name);
  // An empty digest means the true one is computed from the files. Passing another lets a test
  // send content that differs from what the reply declares.
  j["digest"] = digest.empty() ? digestOf(files) : digest;
  j["files"] = json::array();
  for (const auto& f : files) {
    json one = {{"path", f.Path}, {"data", base64Encode(f.Data)}};
    // The exec key is sent for executable files alone; for the others it is left out rather than
    // sent as false.
    if (f.Exec) one["exec"] = true;
    j["files"].push_back(one);
  }
  return j.dump();
}

// One skill as the fake broker offers it, used for both the plan entry and the download reply so
// that the two agree on the digest. The layer is part of the plan alone, where an unknown one is
// refused.
struct skillDef {
  std::string name;
  std::vector<File> files;
  std::string layer = "project";
};

// Builds the plan: a snapshot, the fixed project name "shop", and the name, digest and layer of
// each skill. The files themselves are left out, since the client downloads them one skill at a
// time afterwards.
std::string planReply(const std::vector<skillDef>& skills, std::string_view snapshot = kSnapshot,
                      std::string_view extra = "") {
  json j = json::object();
  j["snapshot"] = std::string(snapshot);
  j["project"] = "shop";
  j["skills"] = json::array();
  for (const auto& s : skills)
    j["skills"].push_back({{"name", s.name}, {"digest", digestOf(s.files)}, {"layer", s.layer}});
  std::string out = j.dump();
  if (!extra.empty()) out = out.substr(0, out.size() - 1) + "," + std::string(extra) + "}";
  return out;
}

// The usual skill. Its second file sits in a subdirectory and is executable, so one skill covers
// nested paths, the mode bit and, once the skill changes, the removal of files that are gone.
const std::vector<File> kAlpha{{"SKILL.md", false, "---\nname: alpha\n---\n"}, {"scripts/run.sh", true, "#!/bin/sh\n"}};

// A work tree with a broker on the local socket.
struct syncSetup {
  broker b;
  harness h;
  testing::tempDir repo;

  syncSetup() {
    b.pointAt(h);
    // A hand-written HEAD and config are enough for the client to take the directory as a work
    // tree; git itself is not run here. The origin URL reaches the broker as
    // "git.example/acme/shop", without scheme and .git suffix.
    repo.write(".git/HEAD", "ref: refs/heads/main\n");
    repo.write(".git/config", "[remote \"origin\"]\n\turl = https://git.example/acme/shop.git\n");
    h.cwd = repo.path();
  }
  // Tests call this again between two runs to change what the broker offers. The downloads are
  // registered by bare path, although the client's requests add a query with project, snapshot and
  // version.
  void serve(const std::vector<skillDef>& skills, std::string_view snapshot = kSnapshot) {
    b.on("POST", "/v1/content/sync", reply::json(planReply(skills, snapshot)));
    for (const auto& s : skills) b.on("GET", "/v1/content/skills/" + s.name, reply::json(skillReply(s.name, s.files)));
  }
  runResult sync(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"sync", "--dir", repo.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    return h.run(args);
  }
  // Targets come back in request order with their query strings, and they pile up over all runs of
  // one setup. Counts taken after a second run therefore include the first.
  std::vector<std::string> targets(std::string_view method) const {
    std::vector<std::string> out;
    for (const auto& r : b.requests())
      if (r.method == method) out.push_back(r.target);
    return out;
  }
  // Every name under the work tree outside .git.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(repo.path()); it != fs::recursive_directory_iterator(); ++it) {
      const auto rel = fs::relative(it->path(), repo.path()).string();
      // The path is relative to the root, so this matches the top .git alone. Without stopping the
      // recursion, its contents would still be listed although the directory itself is skipped.
      if (rel == ".git") {
        it.disable_recursion_pending();
        continue;
      }
      out.push_back(rel);
    }
    // Directory iteration has no defined order, so the names are sorted before lists are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The page the client should write for its own tovi skill. A run over the local socket gets the
// container variant with an empty origin, and an enrolled machine gets the employee variant with
// an origin taken from the broker's URL.
std::string builtinSkillMD(bool employee, std::string_view origin) {
  for (const auto& f : skill::ToviFiles(employee ? skill::variant::employee : skill::variant::container, origin))
    if (f.path == "SKILL.md") return f.data;
  return "";
}

// Each bad argument list is a usage error with code 2, and its message quotes the argument as
// typed. A value has to follow --dir as a separate argument: "--dir=/x" counts as an unknown
// option, and an empty value as a missing one.
TEST(SyncOptions, Refusals) {
  struct row {
    std::vector<std::string> args;
    std::string want;
  };
  const row rows[] = {
      {{"--dir"}, "--dir 后面要跟一个目录"},       {{"--dir", ""}, "--dir 后面要跟一个目录"},
      {{"extra"}, "sync 不接受参数 \"extra\""},    {{"--dir=/x"}, "不认识的选项 \"--dir=/x\""},
      {{"--json=1"}, "不认识的选项 \"--json=1\""}, {{"-x"}, "不认识的选项 \"-x\""},
  };
  for (const auto& r : rows) {
    auto args = parseSyncArgs(r.args);
    ASSERT_FALSE(args) << r.want;
    EXPECT_EQ(args.error().code, 2);
    EXPECT_EQ(args.error().msg, r.want);
  }
  // The first --dir takes "--json" as its value, then the second takes "-d" and replaces it. So
  // dir ends as "-d", and json stays false because "--json" was never read as an option.
  auto taken = parseSyncArgs(std::vector<std::string>{"--dir", "--json", "--dir", "-d"});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->dir, "-d");
  EXPECT_FALSE(taken->json) << "a value that looks like an option is the directory";
}

// A sync that has nothing to work on exits with 0 and gives its reason, as a line of text or as
// the note of the JSON report.
TEST(SyncFrame, OutsideAWorkTreeIsNotAFailure) {
  harness h;
  testing::tempDir d;
  auto r = h.run({"sync", "--dir", d.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "没有同步：不在 git 仓库里\n");
  auto j = h.run({"sync", "--dir", d.path(), "--json"});
  ASSERT_EQ(j.code, 0) << j.err;
  const json out = json::parse(j.out);
  EXPECT_EQ(out["root"], "");
  // The lists are null when no sync took place. A sync that ran reports an empty list instead, as
  // shadowed does in the JSON report test below.
  EXPECT_TRUE(out["written"].is_null());
  EXPECT_TRUE(out["blocked"].is_null());
  EXPECT_EQ(out["note"], "不在 git 仓库里");
}

TEST(SyncFrame, FirstRunWritesEverythingAndTheSecondNothing) {
  syncSetup s;
  // The wiki is sent with a page of its own at SKILL.md, so that the check below can tell the
  // client's page from the broker's.
  s.serve({{"alpha", kAlpha}, {"wiki", {{"SKILL.md", false, "broker's page"}, {"pages/a.md", false, "A"}}, "default"}});
  auto r = s.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  // The names are sorted, and tovi stands among them although the broker didn't list it: the
  // client adds that skill from its own built-in files.
  EXPECT_EQ(r.out, "项目: shop（快照 0123456）\n已更新: alpha, tovi, wiki\n");
  for (auto t : {".claude/skills", ".agents/skills"}) {
    const std::string dir = s.repo.file(t);
    EXPECT_EQ(text(dir + "/alpha/scripts/run.sh"), "#!/bin/sh\n");
    EXPECT_NE(fs::status(dir + "/alpha/scripts/run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(text(dir + "/wiki/SKILL.md"), std::string(skill::wikiSkillPage())) << "the client's own wiki page";
    EXPECT_EQ(text(dir + "/wiki/pages/a.md"), "A");
    EXPECT_EQ(text(dir + "/tovi/SKILL.md"), builtinSkillMD(false, ""));
  }
  // The patterns start with a slash, which ties them to the root of the work tree, and end with
  // one, so they match directories alone.
  const std::string exclude = text(s.repo.file(".git/info/exclude"));
  EXPECT_NE(exclude.find("/.claude/skills/alpha/\n"), std::string::npos) << exclude;
  EXPECT_NE(exclude.find("/.agents/skills/tovi/\n"), std::string::npos) << exclude;
  const auto plan = s.b.requests().front();
  EXPECT_EQ(plan.target, "/v1/content/sync");
  // Version 2 is asked for first. The header checks after this show that the working directory is
  // sent along, and that the project header is empty when no project is named.
  EXPECT_EQ(plan.body, R"({"version":2,"remotes":["git.example/acme/shop"]})");
  EXPECT_EQ(plan.header("x-tovi-cwd"), s.repo.path());
  EXPECT_EQ(plan.header("x-tovi-project"), "");
  // Each download repeats the project and snapshot of the plan, so the broker can tell when its
  // content has moved on in between. There is no request for tovi.
  EXPECT_EQ(s.targets("GET"), (std::vector<std::string>{
                                  "/v1/content/skills/alpha?project=shop&snapshot=" + std::string(kSnapshot) + "&v=2",
                                  "/v1/content/skills/wiki?project=shop&snapshot=" + std::string(kSnapshot) + "&v=2"}));
  const auto before = s.tree();
  // The inode is kept for the comparison after the second run. A file replaced by renaming a new
  // one over it would normally have another inode, even with the same bytes.
  struct stat ex{};
  ::stat(s.repo.file(".git/info/exclude").c_str(), &ex);

  auto again = s.sync();
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "项目: shop（快照 0123456）\n已是最新\n");
  // The count covers both runs: two downloads from the first and none from the second.
  EXPECT_EQ(s.targets("GET").size(), 2u) << "nothing is downloaded again";
  EXPECT_EQ(s.tree(), before);
  struct stat ex2{};
  ::stat(s.repo.file(".git/info/exclude").c_str(), &ex2);
  EXPECT_EQ(ex.st_ino, ex2.st_ino) << "the exclude file is not rewritten";
  EXPECT_FALSE(fs::exists(s.repo.file(".git/tovi-sync.lock")));
}

// Work trees whose ".git" file names a git directory of their own, made by
// real git: the skills land in the work tree, the exclude block in that git
// directory, and git then sees nothing untracked.
TEST(SyncFrame, SubmodulesAndSeparateGitDirectories) {
  // One broker and one harness serve both rows, so the requests add up and the two plan bodies can
  // be compared in order at the end.
  broker b;
  harness h;
  b.pointAt(h);
  b.on("POST", "/v1/content/sync", reply::json(planReply({{"alpha", kAlpha}})));
  b.on("GET", "/v1/content/skills/alpha", reply::json(skillReply("alpha", kAlpha)));
  testing::tempDir t;
  testing::gitRepo(t.file("lib"));
  testing::gitRepo(t.file("super"));
  (void)testing::git(t.file("super"), {"submodule", "add", "-q", t.file("lib"), "sub"});
  (void)testing::git(t.file("super/sub"), {"remote", "set-url", "origin", "https://git.example/acme/lib.git"});
  (void)testing::git(t.path(), {"init", "-q", "--separate-git-dir", t.file("sep.git"), t.file("sep")});
  struct row {
    // The exclude file is looked for in the git directory that the ".git" file points to, since
    // there is no .git/info below these work trees themselves.
    std::string dir, exclude;
  };
  const row rows[] = {
      {t.file("super/sub"), t.file("super/.git/modules/sub/info/exclude")},
      {t.file("sep"), t.file("sep.git/info/exclude")},
  };
  for (const auto& r : rows) {
    auto got = h.run({"sync", "--dir", r.dir});
    ASSERT_EQ(got.code, 0) << r.dir << ": " << got.err;
    EXPECT_EQ(got.out, "项目: shop（快照 0123456）\n已更新: alpha, tovi\n") << r.dir;
    EXPECT_EQ(text(r.dir + "/.claude/skills/alpha/SKILL.md"), kAlpha[0].Data) << r.dir;
    EXPECT_NE(text(r.exclude).find("/.agents/skills/alpha/\n"), std::string::npos) << r.dir;
    // With --untracked-files=all git would list each new file, so empty output shows that the
    // exclude block covers all that was written.
    EXPECT_EQ(testing::git(r.dir, {"status", "--porcelain", "--untracked-files=all"}), "") << r.dir;
    // The last request is this row's download. Only the start is compared because the query
    // follows the path.
    EXPECT_EQ(b.requests().back().target.find("/v1/content/skills/alpha"), 0u);
  }
  std::vector<std::string> bodies;
  for (const auto& q : b.requests())
    if (q.method == "POST") bodies.push_back(q.body);
  // The submodule's origin was set to a URL that can be normalised. The separate repository has no
  // remote, and its plan is still requested, with an empty list.
  EXPECT_EQ(bodies, (std::vector<std::string>{R"({"version":2,"remotes":["git.example/acme/lib"]})",
                                              R"({"version":2,"remotes":[]})"}));
}

// Linked work trees share one exclude block: a sync in one drops the names
// no tree holds any more and keeps those another tree still has.
TEST(SyncFrame, LinkedWorkTreesShareOneBoundedBlock) {
  broker b;
  harness h;
  b.pointAt(h);
  testing::tempDir t;
  testing::gitRepo(t.file("main"));
  (void)testing::git(t.file("main"), {"worktree", "add", "-q", t.file("linked")});
  auto serve = [&](const std::vector<skillDef>& skills) {
    b.on("POST", "/v1/content/sync", reply::json(planReply(skills)));
    for (const auto& sk : skills)
      b.on("GET", "/v1/content/skills/" + sk.name, reply::json(skillReply(sk.name, sk.files)));
  };
  // Main first gets alpha and old, then alpha alone, and the linked tree then gets beta.
  // Afterwards the shared block has to hold alpha for main and beta for linked, while old is in
  // neither tree and must be gone.
  serve({{"alpha", kAlpha}, {"old", kAlpha}});
  ASSERT_EQ(h.run({"sync", "--dir", t.file("main")}).code, 0);
  serve({{"alpha", kAlpha}});
  ASSERT_EQ(h.run({"sync", "--dir", t.file("main")}).code, 0);
  serve({{"beta", kAlpha}});
  auto r = h.run({"sync", "--dir", t.file("linked")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string exclude = text(t.file("main/.git/info/exclude"));
  EXPECT_NE(exclude.find("/.claude/skills/alpha/\n"), std::string::npos) << exclude;
  EXPECT_NE(exclude.find("/.claude/skills/beta/\n"), std::string::npos) << exclude;
  EXPECT_EQ(exclude.find("/old/"), std::string::npos) << exclude;
  for (const char* tree : {"main", "linked"})
    EXPECT_EQ(testing::git(t.file(tree), {"status", "--porcelain", "--untracked-files=all"}), "") << tree;
}

TEST(SyncFrame, OwnDirectoriesDroppedSkillsAndTheJSONReport) {
  syncSetup s;
  s.serve({{"alpha", kAlpha}, {"beta", kAlpha}});
  ASSERT_EQ(s.sync().code, 0);
  // This directory has no .tovi-managed marker, so it belongs to the project. The next plan offers
  // a skill of the same name.
  s.repo.write(".agents/skills/gamma/SKILL.md", "the project's own");
  s.serve({{"alpha", kAlpha}, {"gamma", kAlpha}});
  auto r = s.sync({"--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json out = json::parse(r.out);
  EXPECT_EQ(out["root"], s.repo.path());
  // Gamma is both written and skipped, because each target directory is judged by itself: it goes
  // into .claude/skills and is left alone in .agents/skills. Alpha and tovi are unchanged and so
  // don't appear.
  EXPECT_EQ(out["written"], json::array({"gamma"}));
  EXPECT_EQ(out["removed"], json::array({"beta"}));
  EXPECT_EQ(out["skipped"], json::array({"gamma"}));
  EXPECT_EQ(out["shadowed"], json::array());
  EXPECT_EQ(text(s.repo.file(".agents/skills/gamma/SKILL.md")), "the project's own");
  EXPECT_TRUE(fs::exists(s.repo.file(".claude/skills/gamma/.tovi-managed")));
  EXPECT_FALSE(fs::exists(s.repo.file(".claude/skills/beta")));
  EXPECT_FALSE(fs::exists(s.repo.file(".agents/skills/beta")));
  // The project's own directory must stay out of the exclude block, or git would stop showing its
  // new files to the user.
  EXPECT_EQ(text(s.repo.file(".git/info/exclude")).find("/.agents/skills/gamma/"), std::string::npos);
}

TEST(SyncFrame, OlderBrokerAndOneReplan) {
  syncSetup s;
  // The first plan request is refused with bad_request, and the client asks again with version 1.
  // It then leaves "&v=2" off the download too and tells the user that personal content was not
  // synced.
  s.b.sequence("POST", "/v1/content/sync",
               {reply::error(400, "bad_request", "version"), reply::json(planReply({{"alpha", kAlpha}}))});
  s.b.on("GET", "/v1/content/skills/alpha", reply::json(skillReply("alpha", kAlpha)));
  auto r = s.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("注意：broker 还不支持个人内容，这次只同步了默认级和项目级\n"), std::string::npos) << r.out;
  EXPECT_EQ(s.b.requests().at(1).body, R"({"version":1,"remotes":["git.example/acme/shop"]})");
  EXPECT_EQ(s.targets("GET").at(0), "/v1/content/skills/alpha?project=shop&snapshot=" + std::string(kSnapshot));

  syncSetup twice;
  twice.b.on("POST", "/v1/content/sync", reply::json(planReply({{"alpha", kAlpha}})));
  // The download always answers that the snapshot changed. The client plans again once, and when
  // that meets the same answer it gives up with the broker's message, so a broker in constant
  // change can't keep it looping.
  twice.b.on("GET", "/v1/content/skills/alpha", reply::error(409, "snapshot_changed", "快照变了"));
  auto r2 = twice.sync();
  EXPECT_EQ(r2.code, 1);
  EXPECT_EQ(r2.err, "tovi: 快照变了\n");
  EXPECT_EQ(twice.targets("POST").size(), 2u) << "one more planning pass, no more";
}

TEST(SyncFrame, HostileRepliesLeaveTheTreeUntouched) {
  // Gives a braced list of files its type inside the rows.
  auto files = [](std::vector<File> f) { return f; };
  struct row {
    const char* what;
    std::string plan;  // empty: a plan listing skill "alpha" with the digest of `skill`
    std::vector<File> skill;
    std::string skillBody;  // empty: skillReply of `skill`
    std::string want;
    int code = 1;
  };
  // Declared together with other content, so that plan and reply name the same digest and just
  // hashing the received files can show the difference.
  const std::string digestA = digestOf(kAlpha);
  // Paths are compared with letter case folded by Unicode rules, not ASCII alone. The bytes C3 84
  // and C3 A4 are Ä and ä, which count as one name, and C5 BF is the long s, which folds to s, so
  // "Ref\xC5\xBF" counts as refs. A directory is refused as a git repository when HEAD, objects
  // and refs meet in it under any such spelling.
  const row rows[] = {
      {"snapshot with upper case", planReply({}, "ABC"), {}, "", "tovi: broker 返回的快照 \"ABC\" 格式不对\n"},
      {"reserved name", planReply({{"tovi", kAlpha}}), {}, "", "tovi: broker 给的 skill 用了保留的名字 tovi\n"},
      {"unknown layer",
       planReply({{"alpha", kAlpha, "team"}}),
       {},
       "",
       "tovi: broker 给的 skill alpha 来自不认识的层 \"team\"\n"},
      {"a file in a git directory", "", files({{".git/config", false, "[core]\n\tfsmonitor = evil\n"}}), "",
       "tovi: broker 给的 skill alpha 里有不合法的路径 \".git/config\"\n"},
      {"a path above the skill", "", files({{"../../x", false, ""}}), "",
       "tovi: broker 给的 skill alpha 里有不合法的路径 \"../../x\"\n"},
      {"paths differing in case", "", files({{"a.md", false, ""}, {"A.md", false, ""}}), "",
       "tovi: broker 给的 skill alpha 里有重复的路径 \"A.md\"\n"},
      {"a file that is also a directory", "", files({{"x", false, ""}, {"X/y", false, ""}}), "",
       "tovi: broker 给的 skill alpha 里 \"x\" 既是文件又是目录\n"},
      {"paths differing in case beyond ASCII", "", files({{"\xC3\x84.md", false, ""}, {"\xC3\xA4.md", false, ""}}), "",
       "tovi: broker 给的 skill alpha 里有重复的路径 \"\xC3\xA4.md\"\n"},
      {"a file that is also a directory beyond ASCII", "",
       files({{"\xC3\x84/x.md", false, ""}, {"\xC3\xA4", false, ""}}), "",
       "tovi: broker 给的 skill alpha 里 \"\xC3\xA4\" 既是文件又是目录\n"},
      {"a git repository at the top", "",
       files({{"HEAD", false, "ref: refs/heads/main\n"},
              {"config", false, "[core]\n\tfsmonitor = touch /tmp/owned\n"},
              {"objects/info/packs", false, ""},
              {"refs/heads/main", false, ""}}),
       "", "tovi: broker 给的 skill alpha 里的目录 \".\" 像 git 仓库（有 HEAD、objects 和 refs），不写入\n"},
      {"a git repository deeper, in other letter case", "",
       files({{"docs/x/head", false, ""}, {"docs/x/OBJECTS/a", false, ""}, {"docs/x/Ref\xC5\xBF/b", false, ""}}), "",
       "tovi: broker 给的 skill alpha 里的目录 \"docs/x\" 像 git 仓库（有 HEAD、objects 和 refs），不写入\n"},
      {"content that does not match its digest",
       planReply({{"alpha", kAlpha}}),
       {},
       skillReply("alpha", {{"SKILL.md", false, "other"}}, digestA),
       "tovi: broker 返回的内容和它声明的摘要不一致（skill alpha）\n"},
      {"another skill's name",
       planReply({{"alpha", kAlpha}}),
       {},
       skillReply("beta", kAlpha),
       "tovi: broker 返回的内容和它声明的摘要不一致（要的是 alpha，给的是 \"beta\"）\n"},
      {"not found", planReply({{"alpha", kAlpha}}), {}, "404", "tovi: 找不到\n"},
  };
  for (const auto& r : rows) {
    syncSetup s;
    // A row that names no files still needs a valid skill, so that its plan or its reply body is
    // the one thing wrong.
    std::vector<File> skill = r.skill.empty() ? kAlpha : r.skill;
    s.b.on("POST", "/v1/content/sync", reply::json(r.plan.empty() ? planReply({{"alpha", skill}}) : r.plan));
    if (r.skillBody == "404")
      s.b.on("GET", "/v1/content/skills/alpha", reply::error(404, "not_found", ""));
    else
      s.b.on("GET", "/v1/content/skills/alpha",
             reply::json(r.skillBody.empty() ? skillReply("alpha", skill) : r.skillBody));
    auto got = s.sync();
    EXPECT_EQ(got.code, r.code) << r.what;
    EXPECT_EQ(got.err, r.want) << r.what;
    // Not even the built-in tovi skill is there: the broker's content has to pass its checks
    // before the first write.
    EXPECT_EQ(s.tree(), std::vector<std::string>{}) << r.what << ": nothing is written";
    EXPECT_FALSE(fs::exists(s.repo.file(".git/info/exclude"))) << r.what;
  }
}

// The wiki's own page joins the broker's files before the set is checked as
// a whole; a page spelt in other letter case beyond ASCII is replaced too.
TEST(SyncFrame, TheWikiCarriesTheClientsPageWhateverTheBrokerSends) {
  syncSetup clash;
  // The broker sends "SKILL.md/x" and the client adds its page at "SKILL.md", so one name would be
  // both a directory and a file. Alpha is valid and comes first, yet it must not be written
  // either. The message shows the name in its folded form, "skill.md".
  clash.serve({{"alpha", kAlpha}, {"wiki", {{"SKILL.md/x", false, "a directory in the page's place"}}, "default"}});
  auto refused = clash.sync();
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "tovi: broker 给的 skill wiki 里 \"skill.md\" 既是文件又是目录\n");
  EXPECT_EQ(clash.tree(), std::vector<std::string>{}) << "refused before anything is written";
  EXPECT_FALSE(fs::exists(clash.repo.file(".git/info/exclude")));

  syncSetup kelvin;
  // The bytes E2 84 AA are the Kelvin sign, which folds to k, so this name counts as SKILL.md. The
  // client has to drop it before adding its own page.
  kelvin.serve(
      {{"wiki", {{"S\xE2\x84\xAAILL.md", false, "the broker's page"}, {"pages/a.md", false, "A"}}, "default"}});
  auto r = kelvin.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> wiki;
  for (const auto& e : fs::directory_iterator(kelvin.repo.file(".claude/skills/wiki")))
    wiki.push_back(e.path().filename());
  std::sort(wiki.begin(), wiki.end());
  // The directory is listed in full because a check of SKILL.md alone would miss a second page
  // left under the other spelling.
  EXPECT_EQ(wiki, (std::vector<std::string>{".tovi-managed", "SKILL.md", "pages"}));
  EXPECT_EQ(text(kelvin.repo.file(".claude/skills/wiki/SKILL.md")), std::string(skill::wikiSkillPage()));
}

// Every depth the path rules allow is written and read back, and the skills
// after a deep one are written too.
TEST(SyncFrame, DeepPathsAreWritten) {
  std::string deep;
  for (int i = 0; i < 99; ++i) deep += "d/";
  deep += "f";
  // 99 times "d/" makes 198 characters and the final "f" makes 199, a path of 100 components.
  ASSERT_EQ(deep.size(), 199u);
  syncSetup s;
  s.serve({{"deep", {{deep, false, "bottom"}}}, {"zeta", kAlpha}});
  auto r = s.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "项目: shop（快照 0123456）\n已更新: deep, tovi, zeta\n");
  for (auto t : {".claude/skills", ".agents/skills"}) {
    EXPECT_EQ(text(s.repo.file(std::string(t) + "/deep/" + deep)), "bottom") << t;
    EXPECT_TRUE(fs::exists(s.repo.file(std::string(t) + "/zeta/SKILL.md"))) << t;
  }
  auto again = s.sync();
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "项目: shop（快照 0123456）\n已是最新\n") << "the deep copy reads back as current";
}

// Calls the check of a parsed plan directly, with values on both sides of each limit.
TEST(SyncChecks, LimitsOfThePlan) {
  auto skills = [](std::size_t n) {
    std::vector<apiwire::SyncSkill> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i].name = "s" + std::to_string(i);
    return out;
  };
  auto blocked = [](std::size_t n) {
    std::vector<apiwire::SyncBlocked> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = {"b" + std::to_string(i), "project"};
    return out;
  };
  struct row {
    apiwire::SyncResponse reply;
    std::string want;  // empty: accepted
  };
  // A snapshot of 64 characters passes and one of 65 doesn't. Skills and blocked entries are each
  // limited to 97 and counted apart, as the first row passes with 97 of both. An empty snapshot is
  // no error in itself, but the rest of the reply is still checked. The repeated "a" has "b" in
  // between, so duplicates are found even when they aren't neighbours.
  const row rows[] = {
      {{std::string(64, 'f'), "shop", skills(97), blocked(97)}, ""},
      {{std::string(65, 'f'), "shop", {}, {}}, "broker 返回的快照 \"" + std::string(65, 'f') + "\" 格式不对"},
      {{"", "shop", skills(98), {}}, "broker 给了 98 个 skill，超过上限 97"},
      {{"", "shop", {}, blocked(98)}, "broker 给了 98 个没有下发的 skill，超过上限 97"},
      {{"", "shop", {{"a", "", "", {}}, {"b", "", "", {}}, {"a", "", "", {}}}, {}}, "broker 给的 skill a 重复了"},
      {{"", "Shop", {}, {}}, "broker 返回的项目名 \"Shop\" 格式不对"},
  };
  for (const auto& r : rows) {
    auto got = checkSyncResponse(r.reply);
    EXPECT_EQ(got ? std::string() : got.error().msg, r.want) << r.want;
  }
}

// A second run after the broker changed a skill writes the new content,
// and what an interrupted run left behind is gone after the next one.
TEST(SyncFrame, ChangedSkillsAndLeftoversOfAnInterruptedRun) {
  syncSetup s;
  s.serve({{"alpha", kAlpha}});
  ASSERT_EQ(s.sync().code, 0);
  const std::vector<File> changed{{"SKILL.md", false, "---\nname: alpha\n---\nnew\n"}};
  s.serve({{"alpha", changed}});
  // Leftovers are known by their name together with the marker file inside. The last directory
  // written below has a matching name but no marker, so it has to survive.
  s.repo.write(".claude/skills/.tovi-tmp-alpha-0123456789ab/.tovi-managed", "");
  s.repo.write(".claude/skills/.tovi-tmp-alpha-0123456789ab/SKILL.md", "half written");
  s.repo.write(".agents/skills/.tovi-old-0123456789ab/.tovi-managed", "");
  s.repo.write(".agents/skills/.tovi-tmp-mine/notes.md", "no marker: not the client's");
  auto r = s.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  // Only alpha is reported. The built-in skill is already current, and clearing leftovers is not
  // counted as an update.
  EXPECT_EQ(r.out, "项目: shop（快照 0123456）\n已更新: alpha\n");
  for (auto t : {".claude/skills", ".agents/skills"}) {
    EXPECT_EQ(text(s.repo.file(std::string(t) + "/alpha/SKILL.md")), changed[0].Data) << t;
    // The new version has no scripts directory. The old one must go as well, so a changed skill
    // replaces the whole directory instead of being copied over it.
    EXPECT_FALSE(fs::exists(s.repo.file(std::string(t) + "/alpha/scripts"))) << t;
  }
  EXPECT_FALSE(fs::exists(s.repo.file(".claude/skills/.tovi-tmp-alpha-0123456789ab")));
  EXPECT_FALSE(fs::exists(s.repo.file(".agents/skills/.tovi-old-0123456789ab")));
  EXPECT_EQ(text(s.repo.file(".agents/skills/.tovi-tmp-mine/notes.md")), "no marker: not the client's");
}

// Without a content repository (an empty snapshot) the broker's skills are
// ignored and nothing managed is removed.
TEST(SyncFrame, AnEmptySnapshotRemovesNothing) {
  syncSetup s;
  s.serve({{"alpha", kAlpha}});
  ASSERT_EQ(s.sync().code, 0);
  // Beta is listed but the snapshot is empty, so it is neither downloaded nor written. Alpha is
  // missing from this plan and would be removed if the snapshot were set, as beta is in the JSON
  // report test.
  s.serve({{"beta", kAlpha}}, "");
  auto r = s.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "内容仓库还没有连接\n已是最新\n");
  for (auto t : {".claude/skills", ".agents/skills"}) {
    EXPECT_EQ(text(s.repo.file(std::string(t) + "/alpha/SKILL.md")), kAlpha[0].Data) << t;
    EXPECT_FALSE(fs::exists(s.repo.file(std::string(t) + "/beta"))) << t;
  }
  EXPECT_EQ(s.targets("GET").size(), 1u) << "only the first run downloaded";
}

TEST(SyncFrame, AWorkTreeAtTheHomeDirectoryIsNotSynced) {
  syncSetup s;
  s.serve({{"alpha", kAlpha}});
  // With the root equal to HOME, the target directories would be the user's own home skill
  // directories. The run ends with exit code 0 before the broker is asked for anything.
  s.h.env["HOME"] = s.repo.path();
  auto r = s.sync();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "没有同步：仓库的根是主目录\n");
  EXPECT_EQ(s.tree(), std::vector<std::string>{});
  EXPECT_TRUE(s.b.requests().empty());
}

// A wiki copy written for another client page (here: the broker's digest
// alone) is stale, and the next run writes the client's page into it.
TEST(SyncFrame, TheWikiGoesStaleWhenTheClientsPageChanges) {
  syncSetup s;
  // The broker sends no page here, so its digest covers pages/a.md alone, and the plan lists that
  // same digest.
  const std::vector<File> broker{{"pages/a.md", false, "A"}};
  s.serve({{"wiki", broker, "default"}});
  // The copies are stamped with the broker's current digest but hold an older page. Comparing that
  // digest with the plan would call them current, so the client's own page has to count in the
  // comparison too.
  std::vector<File> old = broker;
  old.push_back({"SKILL.md", false, "an older client's page"});
  auto root = platform::openDirectory(s.repo.path());
  ASSERT_TRUE(root);
  for (auto t : {".claude/skills", ".agents/skills"})
    ASSERT_TRUE(knowledge::writeSkill(*root, t, "wiki", old, {std::string(kSnapshot), digestOf(broker), ""}));
  auto r = s.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "项目: shop（快照 0123456）\n已更新: tovi, wiki\n");
  for (auto t : {".claude/skills", ".agents/skills"})
    EXPECT_EQ(text(s.repo.file(std::string(t) + "/wiki/SKILL.md")), std::string(skill::wikiSkillPage())) << t;
}

TEST(SyncChecks, SizeLimitsOfOneSkill) {
  struct row {
    std::string name;
    std::vector<apiwire::SkillFile> files;
    std::string want;  // empty: accepted
  };
  // The wiki may hold far more files than other skills: 2501 pass for it, while 201 are refused
  // for alpha.
  std::vector<apiwire::SkillFile> many(201), wiki(2501);
  // Distinct paths keep the check for duplicates from refusing these sets before their size
  // matters.
  for (std::size_t i = 0; i < wiki.size(); ++i) wiki[i].path = "p" + std::to_string(i);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].path = "p" + std::to_string(i);
  // 8388608 bytes are exactly 8 MiB and pass. One more byte in a second file is refused, so the
  // limit applies to the sum of a skill's files and not to each file.
  const row rows[] = {
      {"alpha", {{"a", false, std::string(8388608, 'x')}}, ""},
      {"alpha", {{"a", false, std::string(8388608, 'x')}, {"b", false, "y"}}, "broker 给的 skill alpha 超过 8 MiB"},
      {"alpha", many, "broker 给的 skill alpha 有 201 个文件，超过上限 200"},
      {"wiki", wiki, ""},
  };
  for (const auto& r : rows) {
    std::vector<File> files;
    for (const auto& f : r.files) files.push_back({f.path, f.exec, f.data});
    plannedSkill s;
    s.name = r.name;
    // The digest is taken from the same files, so a row can be refused for its size or count but
    // not for a mismatch.
    s.digest = digestOf(files);
    auto got = checkSkillFiles(s, apiwire::SkillFiles{r.name, s.digest, r.files});
    EXPECT_EQ(got ? std::string() : got.error().msg, r.want) << r.name << " " << r.files.size();
  }
}

TEST(SyncFrame, AnotherSyncHoldingTheLock) {
  syncSetup s;
  s.serve({});
  s.repo.write(".git/tovi-sync.lock", "1\n");
  // Lock files are judged against the harness clock. Set to the present, it makes the lock just
  // written count as held by a running sync rather than left behind.
  s.h.clock = std::chrono::system_clock::now();
  auto r = s.sync();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "没有同步：另一个同步正在这个工作树里运行，等了 5 秒还没结束\n");
  EXPECT_GE(s.h.slept, std::chrono::seconds(5));
  // The lock is taken before the plan is requested, so a run that gives up waiting has asked the
  // broker nothing.
  EXPECT_TRUE(s.b.requests().empty());
}

// Root under sudo in another user's tree writes nothing there, not even a
// lock, and says why; root in a tree of its own syncs as anyone does.
TEST(SyncFrame, RootUnderSudoInAnotherUsersTree) {
  syncSetup s;
  s.serve({{"alpha", kAlpha}});
  s.h.euid = 0;
  s.h.env["SUDO_UID"] = "1000";
  long owner = 1000;
  // The owner is captured by reference, so the assignment further down changes the answer for the
  // work tree without a new callback. Other paths count as owned by root.
  s.h.pathOwner = [&](const std::string& p) { return std::pair<long, bool>(p == s.repo.path() ? owner : 0, true); };
  auto refused = s.sync();
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "tovi: tovi 现在以 root 运行（sudo），而工作树 " + s.repo.path() +
                             " 属于另一个用户：同步写下的文件会归 root 所有，之后不加 sudo 的同步就改不了它们；请不加 "
                             "sudo 再运行一次 tovi sync\n");
  EXPECT_EQ(s.tree(), std::vector<std::string>{});
  // The refusal has to come before the lock and the exclude file, since either would already leave
  // something owned by root in the other user's git directory.
  EXPECT_FALSE(fs::exists(s.repo.file(".git/info")));
  EXPECT_FALSE(fs::exists(s.repo.file(".git/tovi-sync.lock")));
  EXPECT_TRUE(s.b.requests().empty());

  // SUDO_UID is still set for this run. With the tree now owned by root the sync goes ahead, so it
  // takes both sudo and a foreign owner to be refused.
  owner = 0;
  auto own = s.sync();
  EXPECT_EQ(own.code, 0) << own.err;
  EXPECT_EQ(own.out, "项目: shop（快照 0123456）\n已更新: alpha, tovi\n");
}

TEST(SyncFrame, AnInterruptLeavesNothingBehind) {
  for (const char* during : {"download", "plan"}) {
    syncSetup s;
    // The signal goes to the test's own process while the client waits for this reply. In the plan
    // round the reply that follows is a normal one, so the client has to notice the interrupt even
    // though its request succeeds.
    s.b.on("POST", "/v1/content/sync", [&](const recordedRequest&) {
      if (std::string_view(during) == "plan") ::kill(::getpid(), SIGTERM);
      return reply::json(planReply({{"alpha", kAlpha}, {"beta", kAlpha}}));
    });
    s.b.on("GET", "/v1/content/skills/alpha", [&](const recordedRequest&) {
      ::kill(::getpid(), SIGINT);
      return reply::held();
    });
    // Beta can be downloaded in full. Nothing of it may reach the tree when alpha is interrupted,
    // because writing waits for all downloads.
    s.b.on("GET", "/v1/content/skills/beta", reply::json(skillReply("beta", kAlpha)));
    auto r = s.sync();
    EXPECT_EQ(r.code, 1) << during;
    EXPECT_EQ(r.err, "tovi: 被中断\n") << during;
    EXPECT_EQ(s.tree(), std::vector<std::string>{}) << during;
    EXPECT_FALSE(fs::exists(s.repo.file(".git/tovi-sync.lock"))) << during;
  }
}

TEST(SyncFrame, ANonUTF8RootInTheJSONReport) {
  syncSetup s;
  s.serve({});
  // The byte FF can't occur in UTF-8, while a POSIX file name may contain it.
  const std::string odd = s.repo.file("d\xff");
  fs::create_directory(odd);
  // A work tree whose root itself has a byte that is not UTF-8.
  fs::create_directories(odd + "/.git");
  platform::writePrivate(odd + "/.git/HEAD", "ref: refs/heads/main\n");
  auto r = s.h.run({"sync", "--dir", odd, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json out = json::parse(r.out);
  // JSON text must be valid Unicode, so the bad byte is reported as U+FFFD, the bytes EF BF BD.
  // The reported root is then no longer the exact path on disk; the files are still written under
  // the real one.
  EXPECT_EQ(out["root"], s.repo.file("d\xEF\xBF\xBD"));
  EXPECT_EQ(out["written"], json::array({"tovi"}));
}

TEST(SyncRemote, OverMutualTLSWithTheEmployeeSkill) {
  testing::testCA ca{"tovi test CA"};
  testing::issued clientCert = ca.client("host-1", testing::inDays(200));
  // The same test CA issues the server's certificate and the client's, and the broker is given it
  // to check the client against.
  testing::tlsBroker b{
      testing::tlsBrokerOptions{.server = ca.server({"broker.test"}, {"127.0.0.1"}), .clientCA = ca.certPEM()}};
  harness h;
  h.clock = std::chrono::system_clock::now();
  testing::writeEnrolment(h.env["TOVI_CONFIG_DIR"], b.url(), ca, clientCert);
  testing::tempDir repo;
  // There is no git config here, so no remote is known. The plan request then carries an empty
  // remotes list, as the last check shows.
  repo.write(".git/HEAD", "ref: refs/heads/main\n");
  b.on("POST", "/v1/content/sync", reply::json(planReply({{"alpha", kAlpha}})));
  b.on("GET", "/v1/content/skills/alpha", reply::json(skillReply("alpha", kAlpha)));
  auto r = h.run({"sync", "--dir", repo.path()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "项目: shop（快照 0123456）\n已更新: alpha, tovi\n");
  // Over the remote connection the built-in skill is the employee variant, with the broker's
  // origin filled in. The broker's own skills are written just as they are over the local socket.
  EXPECT_EQ(text(repo.file(".claude/skills/tovi/SKILL.md")),
            builtinSkillMD(true, skill::brokerOriginFromRemoteURL(b.url())));
  EXPECT_EQ(text(repo.file(".agents/skills/alpha/SKILL.md")), kAlpha[0].Data);
  EXPECT_EQ(b.requests().at(0).body, R"({"version":2,"remotes":[]})");
}

}  // namespace
}  // namespace tovi::cli
