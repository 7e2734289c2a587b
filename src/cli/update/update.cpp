// tovi update: check for a release at once and install it, with a message
// for every outcome; the host updater when the system installation cannot
// be replaced from here.
#include "cli/update/update.h"

#include "base/format.h"
#include "cli/frame/handlers.h"
#include "cli/knowledge/skills.h"
#include "clientver/clientver.h"

namespace tovi::cli {
namespace {

using namespace std::chrono_literals;

// Compares the running version with the broker's manifest, installs a newer release and turns each
// result into a message. updateCommand drives this through latest and installWithMode. When the
// executable cannot be replaced for lack of permission, noPermissionAnswer either names the sudo
// command to run or, for the system installation on Linux, has hostUpdaterAnswer ask the host
// updater over its local socket. The limit here is 30 seconds longer than the 300 that
// kManualInstall allows.
constexpr millis kTriggerTimeout{330000};
constexpr std::size_t kTriggerReplyCap = 64 * 1024;

// Runs the new executable with install-skills on an employee machine.
void refreshSkillsWith(const app& a, const std::string& exe) {
  // The new executable does this work because the current process is still the old version. A
  // failure is only reported, as the update itself has already succeeded.
  if (!employeeDir(a) || !a.skillsChild) return;
  auto ran = a.skillsChild(exe, withVariable(a.environ(), "TOVI_NO_UPDATE", "1"));
  if (!ran) (void)a.eprint(format("tovi: 新版本没能安装技能文件：%v\n", ran.error().msg));
}

// The answer of the host updater, as the user reads it.
outcome hostUpdaterAnswer(const app& a, const ClientManifest& m, const std::string& shown) {
  // Only updated and up_to_date count as success. Fields missing from the reply are filled from
  // what is known here: the running version for from, the manifest's version for to. A status not
  // listed below ends in the general failure at the bottom.
  auto reply = triggerHostUpdater(a.updaterSocket);
  if (!reply)
    return err(fail(exitCode::failed,
                    format("无权限替换 %s，通过 tovi-updater 触发更新失败（%v），请在宿主机上运行：sudo %s update",
                           shown, reply.error(), a.systemInstall)));
  const updaterTriggerReply& r = *reply;
  if (r.status == "busy") return err(fail(exitCode::failed, "tovi-updater 正在更新中，请稍后再试"));
  if (r.status == "updated")
    return a.print(format("已通过 tovi-updater 更新 %s → %s\n", r.from.empty() ? a.version : r.from,
                          r.to.empty() ? m.version : r.to));
  if (r.status == "up_to_date") return a.print(format("已是最新 %s\n", r.version.empty() ? a.version : r.version));
  if (r.status == "rate_limited")
    return err(fail(exitCode::failed, format("tovi-updater 触发过于频繁，请 %d 秒后再试", r.retryAfterSeconds)));
  return err(fail(exitCode::failed, format("通过 tovi-updater 更新失败：%s；也可在宿主机上运行：sudo %s update",
                                           r.message.empty() ? "未知错误" : r.message, a.systemInstall)));
}

// The executable's directory cannot be written by this user.
outcome noPermissionAnswer(const app& a, const ClientManifest& m, const std::string& installed) {
  std::string hookPath;
  if (a.executable) {
    if (auto exe = a.executable(); exe) hookPath = *exe;
  }
  // The installer's path is preferred, as it names the file that could not be replaced; the
  // executable's own path stands in when the install failed before finding one.
  const std::string shown = installed.empty() ? hookPath : installed;
  const bool system = hookPath == a.systemInstall || shown == a.systemInstall;
  if (!system)
    return err(fail(exitCode::failed, format("无权限替换 %s，请用 sudo 运行：sudo %s update", shown, shown)));
  // The updater is tried only where its socket exists; otherwise the user gets the command for the
  // host.
  if (a.platform.starts_with("linux-") && a.exists(a.updaterSocket)) return hostUpdaterAnswer(a, m, shown);
  return err(fail(exitCode::failed, format("无权限替换 %s，请在宿主机上运行：sudo %s update", shown, a.systemInstall)));
}

}  // namespace

std::expected<updaterTriggerReply, std::string> triggerHostUpdater(const std::string& socketPath) {
  auto http = broker::newSocketTransport(socketPath);
  // The host name in the URL selects nothing, because the transport is already bound to the
  // socket.
  broker::httpRequest req{"POST", "http://tovi-updater/trigger", {}, std::string()};
  std::string body;
  broker::responseSink sink;
  sink.onBody = [&body](std::string_view chunk) {
    // Keeps the part of a chunk that still fits: with 65000 bytes stored, a chunk of 1000 adds 536
    // and reaches the cap of 65536. The size never passes the cap, so the subtraction cannot wrap.
    body.append(chunk.substr(0, kTriggerReplyCap - body.size()));
    return body.size() < kTriggerReplyCap;
  };
  broker::requestTrace trace;
  auto status = http->roundTrip(req, broker::requestLimits{kTriggerTimeout, millis{0}}, nullptr, trace, sink);
  if (!status) return std::unexpected(status.error().wrapped ? status.error().wrapped->msg : status.error().text);
  updaterTriggerReply r;
  auto parsed = apiwire::jsonDocument::parse(body);
  auto read = parsed ? apiwire::readObject(parsed->root(), "updaterTriggerReply",
                                           {{"status", r.status},
                                            {"from", r.from},
                                            {"to", r.to},
                                            {"version", r.version},
                                            {"retry_after_seconds", r.retryAfterSeconds},
                                            {"message", r.message}})
                     : apiwire::decoded(std::unexpected(parsed.error()));
  // parsed is read only when read succeeded, which implies that the parse did too. The HTTP status
  // serves just for this message; the caller judges the reply by its status field.
  if (!read || !parsed->root().isObject())
    return std::unexpected(format("无法解析 tovi-updater 响应（HTTP %d）", *status));
  return r;
}

outcome updateCommand(app& a, std::string_view, argList args) {
  if (!args.empty()) return err(usageError("update 不接受参数"));
  // A version that does not parse marks a development build, which is turned away before any
  // request is made.
  auto own = clientver::parse(a.version);
  if (!own) return err(fail(exitCode::failed, "开发版不支持 tovi update"));
  // With false the cached manifest is not used as the answer, so the command sees a release
  // published a moment ago.
  auto got = latest(a, false);
  if (!got) return err(got.error().why);
  if (!*got) return err(fail(exitCode::failed, "broker 还没有发布 tovi 客户端"));
  const ClientManifest& m = **got;
  auto offered = clientver::parse(m.version);
  if (!offered) return err(fail(exitCode::failed, format("broker 发布的版本号无法解析：%q", m.version)));
  // An offer older than the running version also counts as up to date, so this command never
  // downgrades. The skill files are still brought up to date, by this executable.
  if (*offered <= *own) {
    if (auto printed = a.print(format("已是最新 %s\n", a.version)); !printed) return printed;
    installSkillsAfter(a);
    return {};
  }
  auto installed = installWithMode(a, m, kManualInstall);
  if (!installed.error) {
    if (auto printed = a.print(format("已更新 %s → %s\n", a.version, m.version)); !printed) return printed;
    refreshSkillsWith(a, installed.exe);
    return {};
  }
  const updateError& e = *installed.error;
  // installed.exe may be empty here, since an install can fail before the path is known;
  // noPermissionAnswer allows for that.
  switch (e.kind) {
    case updateKind::noPermission:
      return noPermissionAnswer(a, m, installed.exe);
    case updateKind::running:
      return err(fail(exitCode::failed, "另一个 tovi 正在更新，请稍后再试"));
    case updateKind::interrupted:
      return err(e.why);
    case updateKind::invalidManifest:
      return err(fail(exitCode::failed, format("broker 的版本清单没有适用于 %s 的文件", a.platform)));
    // Takes the remaining kinds: other, untrusted and checksumMismatch.
    default:
      return err(fail(exitCode::failed, format("更新失败：%v", e.why.msg)));
  }
}

}  // namespace tovi::cli
