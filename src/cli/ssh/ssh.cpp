// ssh and ssh-renew: a certificate for the user's key from the broker, then
// the OpenSSH client pointed at the key and that certificate.
#include "cli/ssh/ssh.h"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "apiwire/decode.h"
#include "base/format.h"
#include "base/text.h"
#include "broker/remote.h"
#include "cli/credentials/run.h"
#include "cli/frame/handlers.h"
#include "cli/frame/repoproject.h"
#include "platform/child.h"
#include "platform/private_files.h"
#include "sshwire/sshkeys.h"

namespace tovi::cli {
namespace {

constexpr std::string_view kCertPath = "/v1/ssh/cert";
constexpr std::string_view kSeveralProjects = "这个名字在多个项目里";

struct SSHCertReply {
  std::string certificate;
  std::string user;
  std::string address;
  std::string project;
  std::string machine;
};

apiwire::decoded readValue(const apiwire::jsonValue& v, SSHCertReply& r) {
  return apiwire::readObject(v, "SSHCertReply",
                             {{"certificate", r.certificate},
                              {"user", r.user},
                              {"address", r.address},
                              {"project", r.project},
                              {"machine", r.machine}});
}

bool fullMatch(std::string_view s, const RE2& re) { return RE2::FullMatch(s, re); }

std::string optionName(std::string_view arg) { return std::string(arg.substr(0, arg.find('='))); }

result<std::string> encodeCertRequest(std::string_view project, std::string_view machine, std::string_view publicKey) {
  apiwire::json body = apiwire::json::object();
  if (!project.empty()) body["project"] = project;
  body["machine"] = machine;
  body["public_key"] = publicKey;
  try {
    return body.dump();
  } catch (const std::exception& e) {
    return err(fail(exitCode::failed, format("无法编码请求：%v", e.what())));
  }
}

// The broker's certificate must be for this machine, this project and this
// key before anything of it is written.
outcome checkReply(const SSHCertReply& r, std::string_view project, std::string_view machine,
                   std::string_view certificate, std::string_view blob) {
  if (!validSSHUser(r.user) || !validSSHAddress(r.address))
    return err(fail(exitCode::failed, "broker 返回的登录用户或地址不对，已中止"));
  if (r.machine != machine || !validProjectName(r.project) || (!project.empty() && r.project != project))
    return err(fail(exitCode::failed, "broker 返回的机器和请求的不一致，已中止"));
  if (!sshwire::certifiesKey(certificate, blob))
    return err(fail(exitCode::failed, "broker 返回的证书不对：不是 ssh 证书，或者不是这把钥匙的，已中止"));
  return {};
}

outcome storeCert(std::string_view dir, const SSHCertReply& r, std::string_view certificate, const std::string& path) {
  const std::string certDir = std::string(dir) + "/" + std::string(kSSHCertDir);
  if (auto made = makePrivateDir(certDir); !made) return made;
  if (auto made = makePrivateDir(certDir + "/" + r.project); !made) return made;
  if (auto w = platform::writePrivate(path, std::string(certificate) + "\n"); !w)
    return err(fail(exitCode::failed, w.error().msg));
  return {};
}

// The remote broker's location; a local socket is refused.
result<located> remoteLocation(const app& a) {
  auto where = locate(a);
  if (!where) return err(where.error());
  if (!where->socketPath.empty()) return err(localDevice());
  return where;
}

result<client> openRemoteAt(app& a, const located& where) {
  auto c = open(a, where);
  if (c) a.remoteCaller = true;
  return c;
}

// The repository's one project, when it names exactly one.
std::optional<projectChoice> repoProject(const app& a, const client& c) {
  auto choice = resolveProject(a, c, true, parsedArgs{});
  if (!choice || choice->project.empty() || !choice->ambiguous.empty()) return std::nullopt;
  return std::move(*choice);
}

}  // namespace

bool validSSHUser(std::string_view user) {
  static const RE2 re{std::string(sshUserPattern)};
  return fullMatch(user, re);
}

bool validSSHAddress(std::string_view address) {
  static const RE2 re{std::string(sshAddressPattern)};
  return fullMatch(address, re);
}

std::string sshCertPath(std::string_view dir, std::string_view project, std::string_view machine) {
  return format("%s/%s/%s/%s%s", dir, kSSHCertDir, project, machine, kSSHCertSuffix);
}

failure localDevice() {
  failure f = usageError("这台是本机设备，直接用 ssh（ssh-agent 会给证书）");
  f.noUsage = true;
  return f;
}

std::string doublePercent(std::string_view s) {
  std::string out;
  for (char ch : s) out += ch == '%' ? std::string("%%") : std::string(1, ch);
  return out;
}

result<std::string> configPath(std::string_view path) {
  std::string p(path);
  std::ranges::replace(p, '\\', '/');
  if (p.find_first_of("\"\\\r\n") != std::string::npos)
    return err(fail(
        1, format("路径 %q 里有引号、反斜杠或换行，写不进 ssh 配置；请换一个配置目录（$%s）", p, "TOVI_CONFIG_DIR")));
  std::string out = doublePercent(p);
  if (out.find_first_of(" \t'") != std::string::npos) return "\"" + out + "\"";
  return out;
}

result<cutResult> cutProject(std::span<const std::string> args) {
  cutResult r;
  if (args.empty() || optionName(args[0]) != "--project") {
    r.rest.assign(args.begin(), args.end());
    return r;
  }
  const std::string& first = args[0];
  std::size_t taken = 1;
  if (const auto eq = first.find('='); eq != std::string::npos) {
    r.value = first.substr(eq + 1);
  } else if (args.size() > 1 && (args[1].empty() || args[1][0] != '-')) {
    r.value = args[1];
    taken = 2;
  } else {
    return err(usageError("选项 --project 需要一个值"));
  }
  r.present = true;
  r.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(taken), args.end());
  return r;
}

result<sshArgs> parseSSHArgs(std::span<const std::string> args) {
  auto cut = cutProject(args);
  if (!cut) return err(cut.error());
  if (cut->rest.empty()) return err(usageError(format("缺少机器名；%s", kSSHUsage)));
  sshArgs out{cut->rest[0], cut->value, cut->present, {}};
  if (!validProjectName(out.machine))
    return err(usageError(format("%q 不是机器名；%s，ssh 自己的选项要写在机器名后面", out.machine, kSSHUsage)));
  auto after = std::span<const std::string>(cut->rest).subspan(1);
  if (out.projectSet) {
    out.extra.assign(after.begin(), after.end());
    return out;
  }
  auto second = cutProject(after);
  if (!second) return err(second.error());
  out.project = second->value;
  out.projectSet = second->present;
  out.extra = std::move(second->rest);
  return out;
}

result<std::vector<std::string>> sshLogin::sshArgv(const std::vector<std::string>& extra) const {
  auto cert = configPath(certPath);
  if (!cert) return err(cert.error());
  // ssh looks at an -i path before expanding its "%" tokens, so a doubled
  // "%" would name no file and a single one another file: such a path goes
  // in as an option line, which is expanded only.
  std::string keyFlag = "-i", keyArg = keyPath;
  if (keyPath.find('%') != std::string::npos) {
    auto key = configPath(keyPath);
    if (!key) return err(key.error());
    keyFlag = "-o";
    keyArg = "IdentityFile=" + *key;
  }
  std::vector<std::string> argv = {keyFlag,
                                   keyArg,
                                   "-o",
                                   "CertificateFile=" + *cert,
                                   "-o",
                                   "IdentitiesOnly=yes",
                                   "-o",
                                   "IdentityAgent=none",
                                   "-o",
                                   "StrictHostKeyChecking=accept-new",
                                   "-o",
                                   "ForwardAgent=no",
                                   user + "@" + address};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

bool severalProjects(const failure& f) { return f.status == 400 && f.msg.find(kSeveralProjects) != std::string::npos; }

bool brokerRefused(const failure& f) { return f.status == 403 || f.status == 404 || f.status == 423; }

void forgetCert(const app& a, std::string_view dir, std::string_view project, std::string_view machine) {
  if (project.empty()) return;
  const std::string path = sshCertPath(dir, project, machine);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) (void)a.eprint(format("tovi: 无法删除旧证书 %s，它还能用到过期：%v\n", path, fileError("remove", path, ec)));
}

result<sshLogin> issueCert(const app& a, const client& c, std::string_view configDir, std::string_view project,
                           std::string_view machine) {
  auto dir = broker::absoluteConfigDir(configDir, a.getwd);
  if (!dir) return err(dir.error());
  auto publicKey = sshKey(*dir);
  if (!publicKey) return err(publicKey.error());
  const std::string line(trimSpace(sshwire::authorizedKeyLine(*publicKey)));
  auto body = encodeCertRequest(project, machine, line);
  if (!body) return err(body.error());

  auto answer = c.post(kCertPath, *body, kSSHCertTimeout);
  if (!answer) {
    if (brokerRefused(answer.error())) forgetCert(a, *dir, project, machine);
    return err(answer.error());
  }
  auto reply = apiwire::decodeRecord<SSHCertReply>(*answer);
  if (!reply) return err(undecodable(reply.error()));
  const std::string_view certificate = trimSpace(reply->certificate);
  if (auto ok = checkReply(*reply, project, machine, certificate, sshwire::publicKeyBlob(*publicKey)); !ok)
    return err(ok.error());

  sshLogin login{reply->user, reply->address, *dir + "/" + std::string(kSSHKeyName),
                 sshCertPath(*dir, reply->project, reply->machine)};
  if (auto stored = storeCert(*dir, *reply, certificate, login.certPath); !stored) return err(stored.error());
  return login;
}

outcome sshCommand(app& a, std::string_view, argList args) {
  auto parsed = parseSSHArgs(args);
  if (!parsed) return err(parsed.error());
  auto project = projectFor(a, parsedArgs{.project = parsed->project, .projectSet = parsed->projectSet});
  if (!project) return err(project.error());
  auto where = remoteLocation(a);
  if (!where) return err(where.error());
  auto program = platform::findProgram("ssh", a.getenv("PATH"));
  if (!program)
    return err(
        fail(exitCode::failed,
             "找不到 ssh 命令；请先安装 OpenSSH 客户端（Windows 在“设置 > 系统 > 可选功能”里装“OpenSSH 客户端”）"));
  auto opened = openRemoteAt(a, *where);
  if (!opened) return err(opened.error());
  client& c = *opened;

  auto login = issueCert(a, c, where->configDir, *project, parsed->machine);
  if (!login && project->empty() && severalProjects(login.error())) {
    if (auto choice = repoProject(a, c)) {
      c.project = choice->project;
      c.projectFromRepo = choice->fromRepo;
      login = issueCert(a, c, where->configDir, choice->project, parsed->machine);
    }
  }
  if (!login) return err(login.error());
  auto argv = login->sshArgv(parsed->extra);
  if (!argv) return err(argv.error());
  const preparedCommand cmd{*program, std::move(*argv), a.environ()};
  return runChild(a, cmd, "无法运行 ssh", "运行 ssh 出错");
}

outcome sshRenew(app& a, std::string_view, argList args) {
  if (args.size() != 2 || !validProjectName(args[0]) || !validProjectName(args[1]))
    return err(usageError(std::string(kSSHRenewUsage)));
  auto where = remoteLocation(a);
  if (!where) return err(where.error());
  auto c = openRemoteAt(a, *where);
  if (!c) return err(c.error());
  auto login = issueCert(a, *c, where->configDir, args[0], args[1]);
  if (!login) return err(login.error());
  return {};
}

}  // namespace tovi::cli
