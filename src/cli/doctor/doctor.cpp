// tovi doctor: one line per check of how this machine reaches the broker,
// as text or JSON, with an exit code that says whether anything failed.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "apiwire/capabilities.h"
#include "apiwire/credentials.h"
#include "apiwire/json.h"
#include "base/format.h"
#include "broker/remote.h"
#include "cli/frame/app.h"
#include "cli/frame/args.h"
#include "cli/frame/connect.h"
#include "cli/frame/handlers.h"
#include "cli/frame/repoproject.h"
#include "cli/knowledge/skills.h"
#include "gitwork/worktree.h"
#include "knowledge/skilldir.h"
#include "platform/private_files.h"

namespace tovi::cli {
namespace {

// Runs the connection checks in a fixed order, collects one line for each in a report, and prints
// that as text or JSON. runChecks finds the transport, opens the client and then asks the broker,
// stopping early with its own exit code when a later check would have nothing to work with. The
// remaining checks look at the repository, ssh and skills, and depend on whether the broker is
// reached by local socket or remotely. Warnings and skips leave the exit code alone; a failure
// makes it nonzero. doctorCommand prints the report even after an early stop.
constexpr std::string_view kAgentSocket = "/run/tovi/ssh-agent.sock";
// 720 hours are 30 days; with less than that left, the certificate line turns from ok to a
// warning.
constexpr std::chrono::hours kCertGood{720};

struct doctorCheck {
  std::string name;
  std::string status;  // "ok", "warn", "fail" or "skip"
  std::string detail;
};

// The report as it grows; a stop ends it with its own exit code.
struct report {
  std::vector<doctorCheck> checks;
  bool ok = true;

  void add(std::string name, std::string status, std::string detail) {
    if (status == "fail") ok = false;
    checks.push_back({std::move(name), std::move(status), std::move(detail)});
  }
};

// Anything other than the three named statuses gets the tick, so a new status needs its own case
// here.
std::string_view markOf(std::string_view status) {
  if (status == "fail") return "✗";
  if (status == "warn") return "!";
  if (status == "skip") return "-";
  return "✓";
}

// A failure to print is returned in place of the check result. Otherwise a nonzero code travels as
// a failure with an empty message, since the report has already said what went wrong.
outcome finishDoctor(const app& a, const report& r, bool asJSON, int code) {
  if (asJSON) {
    std::string body;
    try {
      apiwire::json doc = apiwire::json::object();
      doc["client_version"] = a.version;
      doc["platform"] = a.platform;
      doc["ok"] = r.ok;
      doc["checks"] = apiwire::json::array();
      for (const auto& c : r.checks)
        doc["checks"].push_back({{"name", c.name}, {"status", c.status}, {"detail", c.detail}});
      // Details can carry paths and error texts that are not valid UTF-8. The replace handler
      // substitutes the bad bytes, where the default one would throw and lose the report.
      body = doc.dump(-1, ' ', false, apiwire::json::error_handler_t::replace);
    } catch (const std::exception& e) {
      return err(fail(exitCode::failed, format("无法编码诊断结果：%v", e.what())));
    }
    if (auto printed = printJSON(a, body); !printed) return printed;
  } else {
    std::string text = format("tovi doctor（客户端 %s，平台 %s）\n", a.version, a.platform);
    for (const auto& c : r.checks) text += format("  [%s] %-14s %s\n", markOf(c.status), c.name, c.detail);
    if (auto printed = a.print(text); !printed) return printed;
  }
  if (code == codeOf(exitCode::ok)) return {};
  return err(fail(code, ""));
}

// Floors to whole days, so the time of day is dropped and the result is the UTC date, not the
// local one. Zeros are added in front, making month 3 "03".
std::string utcDate(std::chrono::system_clock::time_point t) {
  const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(t)};
  auto pad = [](unsigned v, std::size_t width) {
    std::string s = std::to_string(v);
    return std::string(s.size() < width ? width - s.size() : 0, '0') + s;
  };
  return pad(static_cast<unsigned>(static_cast<int>(d.year())), 4) + "-" + pad(static_cast<unsigned>(d.month()), 2) +
         "-" + pad(static_cast<unsigned>(d.day()), 2);
}

void certificateCheck(const app& a, const std::string& dir, report& r) {
  auto files = broker::loadRemote(dir);
  if (!files) return r.add("certificate", "fail", files.error().msg);
  const auto left = files->cert.notAfter - a.now();
  // Whole days, rounded towards zero: 725 hours show as 30 days and 23 hours as 0. The comparisons
  // below use the exact duration, so a certificate with 23 hours left is still a warning, not
  // expired.
  const long long days = std::chrono::duration_cast<std::chrono::hours>(left).count() / 24;
  const std::string expiry = utcDate(files->cert.notAfter);
  if (left >= kCertGood)
    return r.add("certificate", "ok",
                 format("客户端证书有效，剩余 %d 天（主机 %s，目标 %s）", days, files->cfg.host, files->cfg.url));
  if (left > std::chrono::system_clock::duration::zero())
    return r.add("certificate", "warn", format("客户端证书剩余 %d 天（将自动续期，过期于 %s）", days, expiry));
  r.add("certificate", "fail", format("客户端证书已过期（过期于 %s）", expiry));
}

// The capabilities line; a broker that cannot be reached stops the report.
bool capabilitiesCheck(const client& c, report& r) {
  auto body = c.getJSON("/v1/capabilities");
  std::optional<failure> trouble;
  if (!body) {
    trouble = body.error();
  } else if (auto caps = apiwire::decodeCapabilities(*body); !caps) {
    trouble = undecodable(caps.error());
  } else {
    std::string text = format("broker %s（协议 v%d", caps->brokerVersion, caps->protocolVersion);
    if (!caps->minSupported.empty()) text += format("，最低客户端 %s", caps->minSupported);
    if (!caps->features.empty()) {
      std::string joined;
      for (const auto& f : caps->features) joined += (joined.empty() ? "" : ",") + f;
      text += format("，特性 %s", joined);
    }
    r.add("capabilities", "ok", text + "）");
    return true;
  }
  // The status is looked at before the unreachable test, so 426 and 404 keep their own lines.
  if (trouble->status == 426) {
    r.add("capabilities", "fail", trouble->msg);
  } else if (trouble->status == 404) {
    r.add("capabilities", "warn", "broker 未提供 /v1/capabilities（可能为 v1 服务端）");
  } else if (trouble->is(exitCode::unreachable)) {
    r.add("capabilities", "fail", trouble->msg);
    return false;
  } else {
    r.add("capabilities", "warn", trouble->msg);
  }
  return true;
}

// The identity line; a failed request stops the report with its code.
std::optional<int> whoamiCheck(const client& c, report& r) {
  auto body = c.getJSON("/v1/whoami");
  std::optional<failure> trouble;
  if (!body) {
    trouble = body.error();
  } else if (auto who = apiwire::decodeWhoAmI(*body); !who) {
    trouble = undecodable(who.error());
  } else if (who->frozen) {
    r.add("whoami", "warn", format("身份 %s（%s），broker 当前已冻结", who->identity, who->kind));
    return std::nullopt;
  } else {
    r.add("whoami", "ok", format("身份 %s（%s），状态正常", who->identity, who->kind));
    return std::nullopt;
  }
  r.add("whoami", "fail", trouble->msg);
  // Only a failure of kind record supplies its own code; every other kind stops with 1.
  return trouble->kind == failureKind::record ? trouble->code : 1;
}

// Adds exactly one line on every path. Outside a repository TOVI_PROJECT is named if set. Inside
// one, a socket connection is reported without resolving anything, as the project then follows
// from the directory.
void repoProjectCheck(const app& a, const client& c, bool socketMode, const std::string& cwd, report& r) {
  auto tree = gitwork::findWorkTree(cwd);
  if (!tree) return r.add("repo_project", "warn", format("检查 git 仓库失败：%v", tree.error()));
  if (!tree->found) {
    if (auto p = a.getenv("TOVI_PROJECT"); !p.empty())
      return r.add("repo_project", "ok", format("不在 git 仓库中；使用环境变量 TOVI_PROJECT=%s", p));
    return r.add("repo_project", "skip", "当前目录不在 git 仓库中");
  }
  if (socketMode) return r.add("repo_project", "ok", format("git 仓库 %s（本机按目录解析项目）", tree->root));
  // Reached only for a remote connection, hence the fixed true. The empty arguments mean no
  // project option takes part in the choice.
  auto choice = resolveProject(a, c, true, parsedArgs{});
  if (!choice) return r.add("repo_project", "warn", format("仓库项目识别失败：%v", choice.error()));
  // Tested before the project name, so several matches are reported as ambiguous and not as a
  // match.
  if (!choice->ambiguous.empty()) return r.add("repo_project", "warn", msgAmbiguous(choice->ambiguous));
  if (!choice->project.empty())
    return r.add("repo_project", "ok", format("仓库 %s 匹配项目 %s", tree->root, choice->project));
  r.add("repo_project", "warn", format("仓库 %s 未匹配到已登记项目（可用 --project 或 TOVI_PROJECT）", tree->root));
}

// By socket, the line is about the agent: a set SSH_AUTH_SOCK must exist, and if it is unset the
// known agent path is offered when present. Remotely, it is about ~/.ssh/config.
void sshCheck(const app& a, bool socketMode, report& r) {
  if (socketMode) {
    if (auto sock = a.getenv("SSH_AUTH_SOCK"); !sock.empty()) {
      if (a.exists(sock)) return r.add("ssh", "ok", format("SSH_AUTH_SOCK=%s 可用", sock));
      return r.add("ssh", "warn", format("SSH_AUTH_SOCK=%s 不存在", sock));
    }
    if (a.exists(std::string(kAgentSocket)))
      return r.add(
          "ssh", "warn",
          format("SSH_AUTH_SOCK 未设置，但发现 %s（建议 export SSH_AUTH_SOCK=%s）", kAgentSocket, kAgentSocket));
    return r.add("ssh", "skip", "SSH_AUTH_SOCK 未设置");
  }
  const std::string home = a.getenv("HOME");
  if (home.empty()) return r.add("ssh", "skip", "未找到主目录，跳过 ~/.ssh/config 检查");
  auto config = platform::readFile(home + "/.ssh/config");
  if (!config) return r.add("ssh", "warn", "未找到 ~/.ssh/config（可运行 tovi ssh-config 生成 SSH 别名配置）");
  // A plain substring search: any mention of tovi in the file counts, whichever host block or line
  // it is in.
  if (config->find("tovi") == std::string::npos)
    return r.add("ssh", "warn", "~/.ssh/config 未包含 tovi 配置（可运行 tovi ssh-config 接入）");
  r.add("ssh", "ok", "~/.ssh/config 已配置 tovi SSH 片段");
}

// Remote callers have user skills, judged by the stamp in the configuration directory; socket
// callers have repository skills, judged by a marker file in the work tree. The stamp is read
// before TOVI_NO_SKILL_UPDATE, so skills that are up to date report ok even with updates turned
// off.
void skillsCheck(const app& a, bool socketMode, const std::string& dir, const std::optional<std::string>& cwd,
                 report& r) {
  if (!socketMode) {
    if (a.getenv("HOME").empty()) return r.add("skills", "skip", "未找到主目录，跳过用户技能检查");
    if (skillsStamped(dir)) return r.add("skills", "ok", "员工版用户技能与当前版本一致（含 references/）");
    if (a.getenv("TOVI_NO_SKILL_UPDATE") == "1")
      return r.add("skills", "skip", "已通过 TOVI_NO_SKILL_UPDATE=1 禁用自动技能更新");
    return r.add("skills", "warn", "用户技能尚未更新到当前版本（运行 tovi update 或任意命令触发更新）");
  }
  // Without a working directory there is no repository to look at, and no skills line is added.
  if (!cwd) return;
  auto tree = gitwork::findWorkTree(*cwd);
  if (!tree || !tree->found) return r.add("skills", "skip", "当前不在 git 仓库中，跳过仓库技能检查");
  const std::string marker = tree->root + "/.claude/skills/tovi/" + std::string(knowledge::kMarkerName);
  if (a.exists(marker)) return r.add("skills", "ok", "当前仓库已同步 tovi 技能目录");
  r.add("skills", "warn", "当前仓库未同步 tovi 技能（运行 tovi sync 同步）");
}

// The checks in their order; gives the exit code.
int runChecks(app& a, report& r) {
  auto where = locate(a);
  if (!where) {
    r.add("transport", "fail", where.error().msg);
    return codeOf(exitCode::unreachable);
  }
  const bool socketMode = !where->socketPath.empty();
  if (socketMode) {
    r.add("transport", "ok", format("本机 Unix Socket（%s）", where->socketPath));
    r.add("certificate", "skip", "本机 Socket 模式无需客户端证书");
  } else {
    r.add("transport", "ok", format("远程 mTLS（配置目录 %s）", where->configDir));
    certificateCheck(a, where->configDir, r);
  }
  // Opening comes after the certificate line, so if it fails the report already shows the state of
  // the certificate.
  auto c = open(a, *where);
  if (!c) {
    r.add("connection", "fail", c.error().msg);
    return codeOf(exitCode::unreachable);
  }
  // Set before the first request goes out.
  if (!socketMode) a.remoteCaller = true;
  if (!capabilitiesCheck(*c, r)) return codeOf(exitCode::unreachable);
  // The optional is tested for presence, not for its value: an empty one lets the local checks
  // run.
  if (auto stop = whoamiCheck(*c, r)) return *stop;

  std::optional<std::string> cwd;
  if (a.getwd)
    if (auto wd = a.getwd(); wd) cwd = *wd;
  // An unknown working directory is passed as an empty path here, while skillsCheck receives the
  // optional itself.
  repoProjectCheck(a, *c, socketMode, cwd.value_or(""), r);
  sshCheck(a, socketMode, r);
  skillsCheck(a, socketMode, where->configDir, cwd, r);
  return codeOf(r.ok ? exitCode::ok : exitCode::failed);
}

}  // namespace

outcome doctorCommand(app& a, std::string_view word, argList args) {
  if (asksHelp(args)) return printCommandHelp(a, word, args);
  auto parsed = parseArgsEx(args, {.json = true});
  if (!parsed) return err(parsed.error());
  if (!parsed->pos.empty()) return err(usageError(format("doctor 不接受参数 %q", parsed->pos.front())));
  report r;
  const int code = runChecks(a, r);
  // Keeps the report's ok field in step with the exit code when a check stopped the run.
  if (code != codeOf(exitCode::ok)) r.ok = false;
  return finishDoctor(a, r, parsed->asJSON, code);
}

}  // namespace tovi::cli
