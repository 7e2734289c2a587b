#include "cli/ssh/ssh.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "base/stream.h"
#include "platform/private_files.h"
#include "sshwire/sshkeys.h"
#include "support/harness.h"

namespace tovi::cli {
namespace {

using strings = std::vector<std::string>;

TEST(SSHArgs, ProjectBeforeOrAfterTheMachine) {
  const struct {
    strings args;
    std::string machine, project;
    bool projectSet;
    strings extra;
  } cases[] = {
      {{"web-1", "-L", "8080:localhost:80"}, "web-1", "", false, {"-L", "8080:localhost:80"}},
      {{"--project", "p", "web-1"}, "web-1", "p", true, {}},
      {{"web-1", "--project", "p", "ls"}, "web-1", "p", true, {"ls"}},
      {{"--project", "p", "web-1", "--project", "q"}, "web-1", "p", true, {"--project", "q"}},
      {{"--project=", "web-1"}, "web-1", "", true, {}},
      {{"web-1", "--project=x=y"}, "web-1", "x=y", true, {}},
      {{"web-1", "--project", ""}, "web-1", "", true, {}},
      {{"web-1", "-v", "--project", "p"}, "web-1", "", false, {"-v", "--project", "p"}},
      {{"web-1", "--help"}, "web-1", "", false, {"--help"}},
      {{"web-1", "--projects"}, "web-1", "", false, {"--projects"}},
  };
  for (const auto& c : cases) {
    auto r = parseSSHArgs(c.args);
    ASSERT_TRUE(r) << c.args[0] << ": " << r.error().msg;
    EXPECT_EQ(r->machine, c.machine);
    EXPECT_EQ(r->project, c.project) << c.args[0];
    EXPECT_EQ(r->projectSet, c.projectSet) << c.args[0];
    EXPECT_EQ(r->extra, c.extra) << c.args[0];
  }
}

TEST(SSHArgs, Refusals) {
  const std::string usage = "ssh 的格式是 tovi ssh <机器> [--project 项目] [ssh 的参数...]";
  const struct {
    strings args;
    std::string msg;
  } cases[] = {
      {{}, "缺少机器名；" + usage},
      {{"--project", "p"}, "缺少机器名；" + usage},
      {{"-v", "web-1"}, "\"-v\" 不是机器名；" + usage + "，ssh 自己的选项要写在机器名后面"},
      {{"--help"}, "\"--help\" 不是机器名；" + usage + "，ssh 自己的选项要写在机器名后面"},
      {{"Web-1"}, "\"Web-1\" 不是机器名；" + usage + "，ssh 自己的选项要写在机器名后面"},
      {{"--project"}, "选项 --project 需要一个值"},
      {{"--project", "-x", "web-1"}, "选项 --project 需要一个值"},
      {{"web-1", "--project"}, "选项 --project 需要一个值"},
  };
  for (const auto& c : cases) {
    auto r = parseSSHArgs(c.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 2);
    EXPECT_FALSE(r.error().noUsage);
    EXPECT_EQ(r.error().msg, c.msg);
  }
}

TEST(SSHArgs, ConfigPathForms) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"/home/ann/.config/tovi/ssh_key", "/home/ann/.config/tovi/ssh_key"},
      {"C:\\Users\\ann\\tovi", "C:/Users/ann/tovi"},
      {"/home/my dir/k", "\"/home/my dir/k\""},
      {"/home/a\tb/k", "\"/home/a\tb/k\""},
      {"/home/o'neil/k", "\"/home/o'neil/k\""},
      {"/home/100%/k", "/home/100%%/k"},
      {"/home/100% x/k", "\"/home/100%% x/k\""},
  };
  for (const auto& c : cases) {
    auto r = configPath(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(*r, c.out);
  }
  for (std::string bad : {"/a\"b", "/a\nb", "/a\rb"}) {
    auto r = configPath(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 1);
  }
  EXPECT_EQ(configPath("/x\"y").error().msg,
            "路径 \"/x\\\"y\" 里有引号、反斜杠或换行，写不进 ssh 配置；请换一个配置目录（$TOVI_CONFIG_DIR）");
}

TEST(SSHArgs, ThirteenFixedArgumentsThenTheExtraOnes) {
  const sshLogin login{"ubuntu", "fd00::5", "/c/ssh_key", "/c d/ssh_certs/p/m-cert.pub"};
  auto argv = login.sshArgv({"-L", "1:h:2"});
  ASSERT_TRUE(argv);
  EXPECT_EQ(*argv, (strings{"-i", "/c/ssh_key", "-o", "CertificateFile=\"/c d/ssh_certs/p/m-cert.pub\"", "-o",
                            "IdentitiesOnly=yes", "-o", "IdentityAgent=none", "-o", "StrictHostKeyChecking=accept-new",
                            "-o", "ForwardAgent=no", "ubuntu@fd00::5", "-L", "1:h:2"}));
  // A "%" in the key's path: an option line, whose tokens ssh expands back.
  const sshLogin percent{"u", "h", "/c/100%r/ssh_key", "/c/100%r/m-cert.pub"};
  auto expanded = percent.sshArgv({});
  ASSERT_TRUE(expanded);
  EXPECT_EQ((*expanded)[0], "-o");
  EXPECT_EQ((*expanded)[1], "IdentityFile=/c/100%%r/ssh_key");
  EXPECT_EQ((*expanded)[3], "CertificateFile=/c/100%%r/m-cert.pub");
  EXPECT_EQ(expanded->size(), 13U);
  const sshLogin unwritable{"u", "h", "/k", "/c\"/m-cert.pub"};
  EXPECT_FALSE(unwritable.sshArgv({}));
}

TEST(SSHArgs, NamePatterns) {
  EXPECT_TRUE(validSSHUser("ec2-user"));
  EXPECT_TRUE(validSSHUser("_svc.x"));
  EXPECT_FALSE(validSSHUser("-root"));
  EXPECT_FALSE(validSSHUser("a b"));
  EXPECT_FALSE(validSSHUser(std::string(65, 'a')));
  EXPECT_TRUE(validSSHAddress("fd00::5"));
  EXPECT_TRUE(validSSHAddress("10.0.0.5"));
  EXPECT_TRUE(validSSHAddress("web.example.com"));
  EXPECT_FALSE(validSSHAddress("-oProxyCommand=x"));
  EXPECT_FALSE(validSSHAddress("[fd00::5]"));
  EXPECT_FALSE(validSSHAddress("a\nb"));
}

mode_t modeOf(const std::string& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(SSHFiles, ConcurrentMakersShareOneKey) {
  testing::tempDir d;
  const std::string path = d.file("ssh_key");
  std::string first, second;
  std::thread t1([&] { first = *makeSSHKey(path); });
  std::thread t2([&] { second = *makeSSHKey(path); });
  t1.join();
  t2.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(*platform::readFile(path), first);
  EXPECT_EQ(modeOf(path), 0600u);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
  EXPECT_TRUE(sshwire::parsePrivateKey(first));
}

TEST(SSHFiles, AnExistingFileWins) {
  testing::tempDir d;
  const std::string path = d.write("f", "old");
  auto r = createPrivateOnce(path, "new");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "old");
  EXPECT_EQ(*platform::readFile(path), "old");
}

TEST(SSHFiles, PrivateDirectories) {
  testing::tempDir d;
  const std::string dir = d.file("a/b");
  ASSERT_TRUE(makePrivateDir(dir));
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(d.file("a")), 0700u);
  std::filesystem::create_directory(d.file("open"));
  std::filesystem::permissions(d.file("open"), std::filesystem::perms::all);
  ASSERT_TRUE(makePrivateDir(d.file("open")));
  EXPECT_EQ(modeOf(d.file("open")), 0777u);  // an existing directory is left alone
  d.write("file", "x");
  auto r = makePrivateDir(d.file("file"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg.starts_with("无法创建目录 " + d.file("file") + "：")) << r.error().msg;
}

}  // namespace
}  // namespace tovi::cli

namespace tovi::cli {
namespace {

ops::Machine machine(std::string project, std::string name, std::string address = "10.0.0.1",
                     std::string user = "ubuntu") {
  ops::Machine m;
  m.Project = std::move(project);
  m.Name = std::move(name);
  m.Address = std::move(address);
  m.User = std::move(user);
  return m;
}

constexpr std::string_view kHeader =
    "# 由 tovi ssh-config 生成。每台机器一个别名 tovi-<项目>-<机器>：ssh、scp、rsync、VS Code Remote 都用它。\n"
    "# 每次连接前，ssh 会运行 tovi ssh-renew，换一张只含这台机器的新证书（5 分钟有效），私钥不出这台电脑。\n"
    "# 用法：把这段放在 ~/.ssh/config 的最前面；或者存成文件，在 ~/.ssh/config 的最前面加一行 Include "
    "<文件的路径>。机器有变化后重新生成。\n"
    "# 最后一行 Host * 不要删：它让后面的设置回到对所有主机生效。\n";

struct fragment {
  result<std::string> text;
  std::string notes;
};

fragment configFor(std::vector<ops::Machine> machines, std::string_view dir = "/cfg",
                   const std::string& exe = "/usr/bin/tovi") {
  stringWriter w;
  auto text = sshConfigText(w, std::move(machines), dir, exe, "linux", nullptr);
  return {std::move(text), w.str()};
}

TEST(SSHConfig, FragmentByteForByte) {
  auto f = configFor({machine("shop", "web-2", "fd00::5", "ec2-user"), machine("blog", "db", "10.0.0.9", "root")});
  ASSERT_TRUE(f.text) << f.text.error().msg;
  EXPECT_EQ(*f.text, std::string(kHeader) +
                         "\n"
                         "Match originalhost tovi-blog-db exec \"/usr/bin/tovi ssh-renew blog db\"\n"
                         "Host tovi-blog-db\n"
                         "  HostName 10.0.0.9\n"
                         "  User root\n"
                         "  IdentityFile /cfg/ssh_key\n"
                         "  CertificateFile /cfg/ssh_certs/blog/db-cert.pub\n"
                         "  IdentitiesOnly yes\n"
                         "  IdentityAgent none\n"
                         "  ForwardAgent no\n"
                         "  StrictHostKeyChecking accept-new\n"
                         "\n"
                         "Match originalhost tovi-shop-web-2 exec \"/usr/bin/tovi ssh-renew shop web-2\"\n"
                         "Host tovi-shop-web-2\n"
                         "  HostName fd00::5\n"
                         "  User ec2-user\n"
                         "  IdentityFile /cfg/ssh_key\n"
                         "  CertificateFile /cfg/ssh_certs/shop/web-2-cert.pub\n"
                         "  IdentitiesOnly yes\n"
                         "  IdentityAgent none\n"
                         "  ForwardAgent no\n"
                         "  StrictHostKeyChecking accept-new\n"
                         "\n"
                         "Host *\n");
  EXPECT_EQ(f.notes, "");
}

TEST(SSHConfig, SkippedMachinesAndTakenAliases) {
  auto f = configFor({machine("a-b", "c"), machine("a", "b-c"), machine("a", "b-c", "10.0.0.2"),
                      machine("a", "new", ""), machine("a", "x", "10.0.0.3", "")});
  ASSERT_TRUE(f.text);
  EXPECT_EQ(f.notes,
            "tovi: 跳过 a/b-c：别名 tovi-a-b-c 已经是 a/b-c 的\n"
            "tovi: 跳过 a/new：还没有登录用户或地址\n"
            "tovi: 跳过 a/x：还没有登录用户或地址\n"
            "tovi: 跳过 a-b/c：别名 tovi-a-b-c 已经是 a/b-c 的\n");
  EXPECT_EQ(std::ranges::count(*f.text, '\n'), 4 + 11 + 2);
  EXPECT_NE(f.text->find("HostName 10.0.0.1\n"), std::string::npos);  // the broker's first of the equal pair

  auto none = configFor({machine("a", "new", "")});
  EXPECT_EQ(*none.text, kHeader);
  EXPECT_EQ(none.notes, "tovi: 跳过 a/new：还没有登录用户或地址\ntovi: 没有能登录的机器，只输出了说明\n");
  auto empty = configFor({});
  EXPECT_EQ(*empty.text, kHeader);
  EXPECT_EQ(empty.notes, "tovi: 没有能登录的机器，只输出了说明\n");
}

TEST(SSHConfig, OneBadMachineSpoilsTheWholeFragment) {
  for (const auto& bad : {machine("shop", "Web"), machine("", "web"), machine("shop", "web", "a b"),
                          machine("shop", "web", "10.0.0.1", "-x"), machine("shop\x01", "w")}) {
    auto f = configFor({machine("a", "ok", ""), machine("shop", "fine"), bad});
    ASSERT_FALSE(f.text);
    EXPECT_EQ(f.text.error().code, 1);
    EXPECT_EQ(f.notes, "");
  }
  auto f = configFor({machine("shop\x01", "Web")});
  EXPECT_EQ(f.text.error().msg, "broker 返回的机器 shop/Web 的名字、登录用户或地址不对，没有生成配置");
}

TEST(SSHConfig, PathsAndProgramInTheFragment) {
  auto spaced = configFor({machine("a", "b")}, "/home/ann/my 100%");
  ASSERT_TRUE(spaced.text);
  EXPECT_NE(spaced.text->find("  IdentityFile \"/home/ann/my 100%%/ssh_key\"\n"), std::string::npos);
  EXPECT_NE(spaced.text->find("  CertificateFile \"/home/ann/my 100%%/ssh_certs/a/b-cert.pub\"\n"), std::string::npos);
  auto quoted = configFor({machine("a", "b")}, "/home/a\"b");
  ASSERT_FALSE(quoted.text);
  EXPECT_EQ(quoted.notes, "");

  auto exe = configFor({machine("a", "b")}, "/cfg", "/opt/my tools/100%/tovi");
  EXPECT_NE(exe.text->find("exec \"'/opt/my tools/100%%/tovi' ssh-renew a b\"\n"), std::string::npos);
  EXPECT_EQ(exe.notes, "");
  auto odd = configFor({machine("a", "b")}, "/cfg", "/opt/o'neil/tovi");
  EXPECT_NE(odd.text->find("exec \"tovi ssh-renew a b\"\n"), std::string::npos);
  EXPECT_EQ(
      odd.notes,
      "tovi: tovi 的路径 /opt/o'neil/tovi 里有引号、反斜杠或换行，写不进 ssh 配置；配置里写的是 tovi，要让 ssh 在 "
      "PATH 里找得到它\n");
}

TEST(SSHConfig, WindowsProgramForms) {
  const shortPathFn shortOk = [](const std::string&) -> result<std::string> {
    return std::string("C:\\PROGRA~1\\tovi.exe");
  };
  const shortPathFn shortNone = [](const std::string&) -> result<std::string> { return err(plainError("no")); };
  const std::string tail = "配置里写的是 tovi，要让 ssh 在 PATH 里找得到它";
  const struct {
    std::string exe;
    shortPathFn fn;
    std::string program, warning;
  } cases[] = {
      {"C:\\tools\\tovi.exe", nullptr, "C:\\tools\\tovi.exe", ""},
      {"C:\\Program Files\\tovi.exe", shortOk, "C:\\PROGRA~1\\tovi.exe", ""},
      {"C:\\Program Files\\tovi.exe", shortNone, "tovi",
       "找不到 C:\\Program Files\\tovi.exe 的不含空格的写法（要有 8.3 短名）；" + tail},
      {"\\\\server\\share\\tovi.exe", nullptr, "tovi",
       "tovi 的路径 \\\\server\\share\\tovi.exe 里有连着的反斜杠，写不进 ssh 配置；" + tail},
  };
  for (const auto& c : cases) {
    auto r = renewProgram("windows", c.exe, c.fn);
    EXPECT_EQ(r.program, c.program) << c.exe;
    EXPECT_EQ(r.warning, c.warning) << c.exe;
  }
}

}  // namespace
}  // namespace tovi::cli
