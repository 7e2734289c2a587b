// The built-in skill in the home agent directories of an employee machine:
// written on the first command, refreshed only when its stamp is outdated,
// never over a copy changed by hand, reported by install-skills.
#include "cli/knowledge/skills.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "skill/builtin.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

namespace fs = std::filesystem;
using testing::fileText;
using testing::runResult;

// An employee machine: remote.json names the broker; nothing listens there,
// and nothing here needs it to.
struct employeeMachine {
  testing::harness h;
  std::string cfg = h.env["TOVI_CONFIG_DIR"];
  std::string home = h.home().path();
  std::string claude = home + "/.claude/skills/tovi";
  std::string agents = home + "/.agents/skills/tovi";

  explicit employeeMachine(std::string url = "https://broker.example.com:8443/") {
    h.env.erase("TOVI_NO_SKILL_UPDATE");
    h.clock = std::chrono::system_clock::now();  // lock files are judged against it
    h.realFiles = false;
    setBroker(url);
  }
  void setBroker(const std::string& url) {
    fs::create_directories(cfg);
    std::ofstream(cfg + "/remote.json") << R"({"url":")" << url << R"(","host":"host-1"})";
    h.files.insert(cfg + "/remote.json");
  }
  runResult run(std::vector<std::string> args) { return h.run(args); }
  std::string writtenLine(const std::string& dir) const {
    return "tovi: 已更新员工版技能：" + dir + "/SKILL.md，新建 agent 会话后生效\n";
  }
};

std::string expectedSkill(std::string_view origin) {
  return skill::Render(skill::skillTemplate(skill::variant::employee), origin);
}

TEST(HomeSkill, FirstCommandWritesBothCopiesThenOnlyAnOutdatedStampRefreshes) {
  employeeMachine m;
  const auto first = m.run({"list"});
  EXPECT_EQ(first.err.substr(0, first.err.find("tovi: 远程")), m.writtenLine(m.claude) + m.writtenLine(m.agents));
  EXPECT_EQ(first.out, "");
  for (const auto& dir : {m.claude, m.agents}) {
    EXPECT_EQ(fileText(dir + "/SKILL.md"), expectedSkill("https://broker.example.com")) << dir;
    EXPECT_TRUE(fs::exists(dir + "/references/infra.md")) << dir;
    EXPECT_TRUE(fs::is_regular_file(dir + "/.tovi-managed")) << dir;
  }
  struct stat st{};
  ASSERT_EQ(::stat((m.cfg + "/skills.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto second = m.run({"list"});
  EXPECT_EQ(second.err.find("技能"), std::string::npos) << second.err;
  const std::string stamped = fileText(m.cfg + "/skills.json");

  // A stamp that changed is compared again, whatever was found before.
  std::ofstream(m.cfg + "/skills.json") << R"({"digest":"0000"})";
  (void)m.run({"list"});
  EXPECT_EQ(fileText(m.cfg + "/skills.json"), stamped) << "the refresh ran and wrote the stamp again";

  // Enrolled with another broker: the stamp no longer matches.
  m.setBroker("https://other.example.com");
  const auto moved = m.run({"whoami"});
  EXPECT_NE(moved.err.find(m.writtenLine(m.claude)), std::string::npos) << moved.err;
  EXPECT_EQ(fileText(m.claude + "/SKILL.md"), expectedSkill("https://other.example.com"));
}

// The directories made for the home copy never let the group write,
// whatever the creation mask lets through, and a failure to make them reads
// as the system's reason in lower case.
TEST(HomeSkill, DirectoriesAreMadeWithTheirOwnBitsAndPlainErrors) {
  employeeMachine m;
  const ::mode_t old = ::umask(002);
  const auto r = m.run({"install-skills"});
  ::umask(old);
  ASSERT_EQ(r.code, 0) << r.err;
  for (const auto& dir : {"/.claude", "/.claude/skills", "/.claude/skills/tovi", "/.agents", "/.agents/skills",
                          "/.agents/skills/tovi/references"}) {
    struct stat st{};
    ASSERT_EQ(::stat((m.home + dir).c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0755u) << dir;
  }

  employeeMachine blocked;
  std::ofstream(blocked.home + "/.claude") << "a file in the way";
  const auto failed = blocked.run({"install-skills"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.err, "tovi: 没有装好技能文件：" + blocked.home + "/.claude/skills/tovi：mkdir " + blocked.home +
                            "/.claude: not a directory\n");
}

TEST(HomeSkill, CommandsThatNeverRefresh) {
  struct row {
    std::vector<std::string> args;
    std::string noSkillUpdate;  // the value of TOVI_NO_SKILL_UPDATE, "" for unset
    bool refreshes;
  };
  const row rows[] = {
      {{"list"}, "", true},           {{"list"}, "true", true},
      {{"list"}, "1", false},         {{}, "", false},
      {{"help"}, "", false},          {{"-h"}, "", false},
      {{"--help"}, "", false},        {{"version"}, "", false},
      {{"doctor"}, "", false},        {{"completion", "bash"}, "", false},
      {{"update"}, "", false},        {{"join"}, "", false},
      {{"enroll"}, "", false},        {{"ssh-renew"}, "", false},
      {{"list", "--help"}, "", true},
  };
  for (const auto& r : rows) {
    employeeMachine m;
    if (!r.noSkillUpdate.empty()) m.h.env["TOVI_NO_SKILL_UPDATE"] = r.noSkillUpdate;
    m.run(r.args);
    std::string line;
    for (const auto& a : r.args) line += a + " ";
    EXPECT_EQ(fs::exists(m.claude), r.refreshes) << line << "TOVI_NO_SKILL_UPDATE=" << r.noSkillUpdate;
    EXPECT_EQ(fs::exists(m.cfg + "/skills.json"), r.refreshes) << line;
  }
}

TEST(HomeSkill, InstallSkillsReportsWhatItFound) {
  employeeMachine m;
  // A directory of the user's own where the skill would go.
  fs::create_directories(m.agents);
  std::ofstream(m.agents + "/SKILL.md") << "mine\n";

  const auto first = m.run({"install-skills"});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(first.out, "已安装员工版技能：" + m.claude + "/SKILL.md，新建 agent 会话后生效\n" + m.agents +
                           " 不是 tovi 装的，没有改动；要交给 tovi 管理，删掉这个目录再运行 tovi update\n");
  EXPECT_EQ(fileText(m.agents + "/SKILL.md"), "mine\n");

  // The stamp is current now: the next command says nothing about it.
  EXPECT_EQ(m.run({"list"}).err.find("不是 tovi 装的"), std::string::npos);

  // Edited by hand: reported, never overwritten.
  std::ofstream(m.claude + "/SKILL.md", std::ios::app) << "my note\n";
  const auto edited = m.run({"install-skills"});
  EXPECT_EQ(edited.out, m.claude + " 里的文件改过，没有更新；要换成新版，删掉这个目录再运行 tovi update\n" + m.agents +
                            " 不是 tovi 装的，没有改动；要交给 tovi 管理，删掉这个目录再运行 tovi update\n");
  EXPECT_NE(fileText(m.claude + "/SKILL.md").find("my note"), std::string::npos);

  // Deleted: written again.
  fs::remove_all(m.claude);
  fs::remove_all(m.agents);
  const auto again = m.run({"install-skills"});
  EXPECT_EQ(again.out,
            "已安装员工版技能：" + m.claude + "/SKILL.md、" + m.agents + "/SKILL.md，新建 agent 会话后生效\n");

  // Current copies print nothing.
  EXPECT_EQ(m.run({"install-skills"}).out, "");
}

TEST(HomeSkill, InstallSkillsSkipsWithALine) {
  struct row {
    std::string name;
    std::function<void(employeeMachine&)> arrange;
    std::string out, err;
  };
  const row rows[] = {
      {"switched off", [](employeeMachine& m) { m.h.env["TOVI_NO_SKILL_UPDATE"] = "1"; },
       "没有安装技能文件（设了 TOVI_NO_SKILL_UPDATE=1）\n", ""},
      {"no home", [](employeeMachine& m) { m.h.env["HOME"] = ""; }, "没有安装技能文件（找不到主目录：没有设 HOME）\n",
       ""},
      {"another tovi holds the lock", [](employeeMachine& m) { std::ofstream(m.cfg + "/tovi-skills.lock") << "1\n"; },
       "技能文件这次没有更新：另一个 tovi 正在更新它们，下次运行 tovi 时再更新\n", ""},
      {"local socket", [](employeeMachine& m) { m.h.env["TOVI_SOCKET"] = m.h.home().file("broker.sock"); }, "", ""},
  };
  for (const auto& r : rows) {
    employeeMachine m;
    r.arrange(m);
    const auto got = m.run({"install-skills"});
    EXPECT_EQ(got.code, 0) << r.name << ": " << got.err;
    EXPECT_EQ(got.out, r.out) << r.name;
    EXPECT_EQ(got.err, r.err) << r.name;
    EXPECT_FALSE(fs::exists(m.claude)) << r.name;
    // The automatic refresh is silent in every one of these cases.
    const auto list = m.run({"list"});
    EXPECT_EQ(list.err.find("技能"), std::string::npos) << r.name << ": " << list.err;
  }
}

// Runs as root under sudo, or as a user who does not own HOME: the home
// directory is not ours to write.
TEST(HomeSkill, AnotherUsersHomeIsLeftAlone) {
  struct row {
    std::string name;
    int euid;
    std::string sudoUID;
    long owner;
  };
  const row rows[] = {
      {"root under sudo", 0, "1000", 0},
      {"not the owner", 1000, "", 1001},
  };
  for (const auto& r : rows) {
    employeeMachine m;
    if (!r.sudoUID.empty()) m.h.env["SUDO_UID"] = r.sudoUID;
    for (const auto& args : {std::vector<std::string>{"install-skills"}, std::vector<std::string>{"list"}}) {
      stringReader in("");
      stringWriter out, errs;
      app a = m.h.makeApp(in, out, errs);
      a.euid = [&] { return r.euid; };
      a.homeOwner = [&](const std::string&) { return std::pair{r.owner, true}; };
      const int code = runMain(a, args);
      if (args[0] == "install-skills") {
        EXPECT_EQ(code, 0) << r.name;
        EXPECT_EQ(errs.str(),
                  "tovi: 没有安装技能文件：tovi 现在以另一个用户运行（比如 sudo），不能写你的主目录；请不加 sudo "
                  "再运行一次 tovi update\n")
            << r.name;
      }
      EXPECT_FALSE(fs::exists(m.claude)) << r.name << " " << args[0];
    }
  }
  // Root without sudo, in its own home, installs.
  employeeMachine m;
  stringReader in("");
  stringWriter out, errs;
  app a = m.h.makeApp(in, out, errs);
  a.euid = [] { return 0; };
  a.homeOwner = [](const std::string&) { return std::pair{0L, true}; };
  EXPECT_EQ(runMain(a, {"install-skills"}), 0) << errs.str();
  EXPECT_TRUE(fs::exists(m.claude + "/SKILL.md"));
}

TEST(HomeSkill, AFailedRefreshNeverFailsTheCommandAndTriesAgain) {
  employeeMachine m;
  fs::create_directories(m.home);
  std::ofstream(m.home + "/.claude") << "not a directory\n";

  const auto quiet = m.run({"list"});
  EXPECT_EQ(quiet.err.find("技能"), std::string::npos) << quiet.err;
  EXPECT_FALSE(fs::exists(m.cfg + "/skills.json"));
  EXPECT_FALSE(fs::exists(m.agents)) << "the second directory waits for the first";

  m.h.env["TOVI_DEBUG"] = "1";
  const auto debug = m.run({"list"});
  EXPECT_EQ(debug.err.rfind("tovi: 更新技能文件失败：" + m.claude + "：", 0), 0u) << debug.err;

  const auto install = m.run({"install-skills"});
  EXPECT_EQ(install.code, 1);
  EXPECT_EQ(install.err.rfind("tovi: 没有装好技能文件：" + m.claude + "：", 0), 0u) << install.err;

  fs::remove(m.home + "/.claude");
  EXPECT_NE(m.run({"list"}).err.find(m.writtenLine(m.claude)), std::string::npos);
}

}  // namespace
}  // namespace tovi::cli
