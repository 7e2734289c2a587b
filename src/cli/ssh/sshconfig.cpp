// ssh-config: an OpenSSH client configuration fragment with one alias per
// machine; each alias renews its certificate through ssh-renew before the
// connection.
#include <algorithm>
#include <map>

#include "base/format.h"
#include "broker/remote.h"
#include "cli/frame/args.h"
#include "cli/frame/connect.h"
#include "cli/frame/handlers.h"
#include "cli/frame/repoproject.h"
#include "cli/ssh/ssh.h"
#include "ops/params.h"

namespace tovi::cli {
namespace {

// Builds the OpenSSH fragment from the broker's machine list and prints it. sshConfig settles the
// project and the connection, listMachines fetches the records, and sshConfigText checks, sorts
// and filters them before machineBlock writes one section for each one kept. Names, users and
// addresses are pasted in unquoted, so validMachine has to pass every record first. The text is
// printed only once it is complete, so a failure on the way leaves no partial fragment; notes go
// to errout, apart from it.
constexpr millis kListTimeout{30000};
// Bounds the wait for a request that the broker accepted but has not finished; the 30 seconds
// above cover just the POST that starts it.
constexpr auto kListWait = std::chrono::minutes(10);
constexpr std::string_view kOnPath = "配置里写的是 tovi，要让 ssh 在 PATH 里找得到它";

constexpr std::string_view kHeader =
    "# 由 tovi ssh-config 生成。每台机器一个别名 tovi-<项目>-<机器>：ssh、scp、rsync、VS Code Remote 都用它。\n"
    "# 每次连接前，ssh 会运行 tovi ssh-renew，换一张只含这台机器的新证书（5 分钟有效），私钥不出这台电脑。\n"
    "# 用法：把这段放在 ~/.ssh/config 的最前面；或者存成文件，在 ~/.ssh/config 的最前面加一行 Include "
    "<文件的路径>。机器有变化后重新生成。\n"
    "# 最后一行 Host * 不要删：它让后面的设置回到对所有主机生效。\n";

// An empty user or address passes here, since sshConfigText skips such a machine with a note. A
// value that is present but malformed fails, and that ends the whole run.
bool validMachine(const ops::Machine& m) {
  return validProjectName(m.Project) && validProjectName(m.Name) && (m.Address.empty() || validSSHAddress(m.Address)) &&
         (m.User.empty() || validSSHUser(m.User));
}

// The Match section holds no options and is there for its exec: ssh runs the command while it
// reads the configuration, so the new certificate is in place before CertificateFile is loaded.
// originalhost compares the name as the user typed it and stands before exec, so other hosts do
// not start the command. The Host line opens a section of its own, so the login options apply
// whatever the command returned.
std::string machineBlock(const ops::Machine& m, std::string_view alias, std::string_view program, std::string_view key,
                         std::string_view cert) {
  std::string b = "\n";
  b += format("Match originalhost %s exec %s\n", alias, configArg(renewCommand(program, m.Project, m.Name)));
  b += format("Host %s\n", alias);
  b += format("  HostName %s\n", m.Address);
  b += format("  User %s\n", m.User);
  b += format("  IdentityFile %s\n", key);
  b += format("  CertificateFile %s\n", cert);
  // Together with the next line this keeps ssh to the key named above: keys held by an agent are
  // not offered.
  b += "  IdentitiesOnly yes\n";
  b += "  IdentityAgent none\n";
  b += "  ForwardAgent no\n";
  b += "  StrictHostKeyChecking accept-new\n";
  return b;
}

// "windows" for "windows-amd64".
std::string platformName(std::string_view platform) { return std::string(platform.substr(0, platform.find('-'))); }

// Each warning passed in ends in a semicolon, and kOnPath completes the sentence.
renewProgramText onPath(std::string warning) { return {"tovi", std::move(warning) + std::string(kOnPath)}; }

}  // namespace

// The test for empty is needed because all_of is true for an empty string. Windows also allows the
// backslash and the tilde of short names, so C:\PROGRA~1\tovi.exe is plain there, while /opt/my
// app/tovi fails on its blank.
bool plainWord(std::string_view platformName, std::string_view s) {
  const bool windows = platformName == "windows";
  return !s.empty() && std::ranges::all_of(s, [windows](char c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || std::string_view("_@+=:,./-").find(c) != std::string_view::npos ||
           (windows && (c == '\\' || c == '~'));
  });
}

// Falls back to the bare name tovi, with a warning, when the path cannot be written. On Windows
// the short form is tried only for a path that is not plain; if that lookup fails or shortPath is
// null, the path stays as it was and is judged below.
renewProgramText renewProgram(std::string_view platformName, std::string exe, const shortPathFn& shortPath) {
  if (platformName == "windows") {
    if (!plainWord(platformName, exe) && shortPath) {
      if (auto s = shortPath(exe)) exe = std::move(*s);
    }
    // Has to come before the plainWord test, which accepts backslashes and would let a path such
    // as \\server\share\tovi.exe through.
    if (exe.find("\\\\") != std::string::npos)
      return onPath("tovi 的路径 " + printable(exe) + " 里有连着的反斜杠，写不进 ssh 配置；");
    if (plainWord(platformName, exe)) return {exe, ""};
    return onPath("找不到 " + printable(exe) + " 的不含空格的写法（要有 8.3 短名）；");
  }
  // The path may end up in single quotes here, inside the double quotes of configArg, so a quote
  // of either kind would end the quoting early. With a blank, /opt/my app/tovi becomes '/opt/my
  // app/tovi'.
  if (exe.find_first_of("'\"\\\r\n") != std::string::npos)
    return onPath("tovi 的路径 " + printable(exe) + " 里有引号、反斜杠或换行，写不进 ssh 配置；");
  if (plainWord(platformName, exe)) return {exe, ""};
  return {"'" + exe + "'", ""};
}

// Only the program gets its percent signs doubled: /opt/100%/tovi becomes /opt/100%%/tovi. Project
// and machine go in as they are, so callers must have checked them, as sshConfigText does.
std::string renewCommand(std::string_view program, std::string_view project, std::string_view machine) {
  return doublePercent(program) + " ssh-renew " + std::string(project) + " " + std::string(machine);
}

// Escapes nothing, so the text must not contain a double quote; renewProgram never returns a
// program with one.
std::string configArg(std::string_view text) { return "\"" + std::string(text) + "\""; }

// An empty project is sent as it is; sshConfig passes one when --project was not given.
result<std::vector<ops::Machine>> listMachines(const app& a, const client& c, std::string_view project) {
  std::string body;
  try {
    body = ops::toJSON(ops::ProjectParams{.Project = std::string(project)}).dump();
  } catch (const std::exception& e) {
    return err(fail(exitCode::failed, format("无法编码请求：%v", e.what())));
  }
  auto answer = c.post("/v1/ops/machine.list", body, kListTimeout);
  if (!answer) return err(answer.error());
  auto req = decodeRequest(*answer);
  if (!req) return err(req.error());
  // A request without an ID cannot be waited for, so an unfinished one falls through to the status
  // check below and fails there.
  if (!ops::Final(req->Status) && !req->ID.empty()) {
    auto waited = await(a, c, req->ID, kListWait);
    if (!waited) return err(waited.error());
    req = std::move(waited->req);
  }
  // A final status can also be a failure, so Result is decoded only after this check.
  if (req->Status != "succeeded") {
    const std::string why = req->Error.empty() ? "" : "：" + req->Error;
    return err(fail(exitCode::failed, format("请求 %s 没有成功（%s）%s", req->ID, ops::statusText(req->Status), why)));
  }
  auto list = apiwire::decodeRecord<std::vector<ops::Machine>>(req->Result.text);
  if (!list) return err(fail(exitCode::failed, format("broker 返回的结果无法解析：%v", list.error())));
  return std::move(*list);
}

result<std::string> sshConfigText(writer& notes, std::vector<ops::Machine> machines, std::string_view dir,
                                  const std::string& exe, std::string_view platformName, const shortPathFn& shortPath) {
  auto key = configPath(std::string(dir) + "/" + std::string(kSSHKeyName));
  if (!key) return err(key.error());
  // Makes the output independent of the broker's order and settles which machine wins a contested
  // alias.
  std::ranges::stable_sort(machines, [](const ops::Machine& x, const ops::Machine& y) {
    return std::tie(x.Project, x.Name) < std::tie(y.Project, y.Name);
  });
  // One bad record rejects the whole list, before any note or text is written, even if that
  // machine would have been skipped later.
  for (const auto& m : machines)
    if (!validMachine(m))
      return err(fail(exitCode::failed, format("broker 返回的机器 %s/%s 的名字、登录用户或地址不对，没有生成配置",
                                               printable(m.Project), printable(m.Name))));

  const auto [program, warning] = renewProgram(platformName, exe, shortPath);
  if (!warning.empty()) (void)notes.write(format("tovi: %s\n", warning));
  std::string text(kHeader);
  std::map<std::string, std::string, std::less<>> aliasOwner;
  bool any = false;
  for (const auto& m : machines) {
    const std::string name = m.Project + "/" + m.Name;
    // Tested before the alias is claimed, so a machine that cannot be used does not block the
    // alias for another.
    if (m.Address.empty() || m.User.empty()) {
      (void)notes.write(format("tovi: 跳过 %s：还没有登录用户或地址\n", name));
      continue;
    }
    // Joining with hyphens is not unique: a/b-c and a-b/c both give tovi-a-b-c. Project a sorts
    // first and keeps the alias, and the other machine is skipped with a note.
    const std::string alias = "tovi-" + m.Project + "-" + m.Name;
    if (auto owner = aliasOwner.find(alias); owner != aliasOwner.end()) {
      (void)notes.write(format("tovi: 跳过 %s：别名 %s 已经是 %s 的\n", name, alias, owner->second));
      continue;
    }
    aliasOwner.emplace(alias, name);
    auto cert = configPath(sshCertPath(dir, m.Project, m.Name));
    if (!cert) return err(cert.error());
    text += machineBlock(m, alias, program, *key, *cert);
    any = true;
  }
  if (any) {
    // Closes the last machine's section; without it, settings that follow the fragment would
    // belong to that alias alone. With no machine written there is no section to close.
    text += "\nHost *\n";
  } else {
    (void)notes.write("tovi: 没有能登录的机器，只输出了说明\n");
  }
  return text;
}

outcome sshConfig(app& a, std::string_view, argList args) {
  auto parsed = parseArgsEx(args, {.project = true});
  if (!parsed) return err(parsed.error());
  if (!parsed->pos.empty()) return err(usageError(format("ssh-config 不接受参数 %q", parsed->pos[0])));
  std::string project;
  if (parsed->projectSet) {
    auto chosen = projectFor(a, *parsed);
    if (!chosen) return err(chosen.error());
    project = std::move(*chosen);
  }
  auto where = locate(a);
  if (!where) return err(where.error());
  // Refused before a connection is opened.
  if (!where->socketPath.empty()) return err(localDevice());
  auto c = open(a, *where);
  if (!c) return err(c.error());
  a.remoteCaller = true;
  auto machines = listMachines(a, *c, project);
  if (!machines) return err(machines.error());
  // The paths must be absolute because ssh may later read the fragment from any working directory.
  auto dir = broker::absoluteConfigDir(where->configDir, a.getwd);
  if (!dir) return err(dir.error());
  auto exe = a.executable();
  if (!exe) return err(fail(exitCode::failed, format("找不到 tovi 自己的路径：%v", exe.error())));
  auto text = sshConfigText(*a.errout, std::move(*machines), *dir, *exe, platformName(a.platform), nullptr);
  if (!text) return err(text.error());
  return a.print(*text);
}

}  // namespace tovi::cli
