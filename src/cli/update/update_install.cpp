// Installing a release beside the running executable: the download checked
// against its SHA-256, the swap, the restart below the broker's minimum
// version, and the check that runs before ordinary commands.
#include <filesystem>

#include "base/format.h"
#include "cli/frame/commands.h"
#include "cli/frame/handlers.h"
#include "cli/update/update.h"
#include "clientver/clientver.h"
#include "platform/child.h"
#include "platform/executable_swap.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/lock_file.h"
#include "platform/sha256.h"

namespace tovi::cli {
namespace {

constexpr std::string_view kLockName = ".tovi-update.lock";
constexpr std::string_view kDownloadPrefix = ".tovi-update-";
constexpr std::string_view kUnfinished = "上次自动更新未完成";
constexpr std::string_view kInterrupted = "被中断";

bool isDigestText(std::string_view s) {
  if (s.size() != 64) return false;
  for (char ch : s)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

// The file of this platform when its digest is well formed.
const apiwire::ClientFile* usableFile(const app& a, const ClientManifest& m) {
  auto it = m.files.find(a.platform);
  if (it == m.files.end() || !isDigestText(it->second.sha256)) return nullptr;
  return &it->second;
}

std::string downloadPath(const app& a) {
  std::string name = "tovi-" + a.platform;
  if (a.platform.starts_with("windows-")) name += ".exe";
  return "/v1/client/files/" + name;
}

updateError fileError(const platform::sysError& e) {
  if (platform::isNoPermission(e.errnum)) return {updateKind::noPermission, plainError(e.text)};
  return {updateKind::other, plainError(e.text)};
}

// The download's bytes go into the new file and into its digest.
class hashingWriter final : public writer {
 public:
  hashingWriter(platform::atomicFile& f, platform::sha256Stream& h) : f_(f), h_(h) {}
  outcome write(std::string_view data) override {
    if (auto ok = f_.write(data); !ok) return err(plainError(ok.error().text));
    h_.update(data);
    return {};
  }

 private:
  platform::atomicFile& f_;
  platform::sha256Stream& h_;
};

// Whether the path no longer holds the executable this process runs: a
// process that started with us has installed a release meanwhile.
bool replacedMeanwhile(const app& a, const std::string& exe) {
  if (!a.runningImage) return false;
  const auto running = a.runningImage();
  if (!running) return false;
  const auto there = platform::fileIDOf(exe);
  return there && *there != *running;
}

// The failure fields of the cache, put back when an attempt is called off.
struct failureRecord {
  std::string version;
  std::optional<apiwire::timestamp> at;
  std::string reason;
};

failureRecord recordedFailure(const app& a) {
  updateCache c = readCache(a).first;
  return {std::move(c.failedVersion), c.failedAt, std::move(c.failedReason)};
}

void restoreFailure(const app& a, failureRecord r) {
  updateCache c = readCache(a).first;
  c.failedVersion = std::move(r.version);
  c.failedAt = r.at;
  c.failedReason = std::move(r.reason);
  writeCache(a, c);
}

updateError interruptedInstall() {
  return {updateKind::interrupted, fail(exitCode::failed, std::string(kInterrupted))};
}

// Downloads, checks and swaps in the release under the update lock; exe is
// known by now.
std::optional<updateError> lockedInstall(const app& a, const ClientManifest& m, const apiwire::ClientFile& file,
                                         const installMode& mode, const std::string& exe, client& c) {
  const std::string dir = std::filesystem::path(exe).parent_path().string();
  // Every download file is made under the lock: one that is here now was
  // left by a process that died.
  platform::removeLeftoverFiles(dir, kDownloadPrefix);
  if (replacedMeanwhile(a, exe)) return std::nullopt;
  auto download = platform::atomicFile::create(dir, kDownloadPrefix, 0755);
  if (!download) return fileError(download.error());
  // From here on every way out removes the download file (its destructor).
  std::optional<failureRecord> before;
  if (mode.automatic) {
    before = recordedFailure(a);
    recordFailure(a, m, std::string(kUnfinished), false);
  }
  auto calledOff = [&]() -> std::optional<updateError> {
    if (before) restoreFailure(a, std::move(*before));
    return interruptedInstall();
  };

  platform::sha256Stream digest;
  hashingWriter sink(*download, digest);
  auto got = c.downloadWithIdle(downloadPath(a), sink, kMaxClientBytes, mode.total, mode.idle);
  if (c.ctx->cancelled()) return calledOff();
  if (!got) return updateError{updateKind::other, got.error()};
  auto hex = digest.hexDigest();
  if (!hex) return updateError{updateKind::other, plainError(hex.error())};
  if (*hex != file.sha256) return updateError{updateKind::checksumMismatch, plainError("下载的文件校验不通过")};
  if (c.ctx->cancelled()) return calledOff();
  if (auto swapped = platform::swapExecutable(exe, *download); !swapped)
    return updateError{updateKind::other, plainError(swapped.error().text)};

  updateCache cache = readCache(a).first;
  cache.failedVersion.clear();
  cache.failedAt.reset();
  cache.failedReason.clear();
  writeCache(a, cache);
  // Installed; a signal that came during the swap still ends the run.
  if (c.ctx->cancelled()) return interruptedInstall();
  return std::nullopt;
}

std::optional<updateError> downloadAndSwap(const app& a, const ClientManifest& m, const apiwire::ClientFile& file,
                                           const installMode& mode, const std::string& exe) {
  auto c = queryClient(a);
  if (!c) return updateError{updateKind::other, c.error()};
  c->ctx = std::make_shared<broker::cancelContext>();
  // Ctrl-C, SIGTERM or a closed terminal cancels the download; the download
  // file and the lock go with the way out (their destructors). A second
  // signal ends the process as usual.
  platform::interruptScope watching(broker::cancelContext::onInterrupt, c->ctx.get(), true, true, true);
  const std::string dir = std::filesystem::path(exe).parent_path().string();
  auto lock = platform::lockFile(dir, std::string(kLockName), a.now());
  if (!lock) {
    switch (lock.error().kind) {
      case platform::lockRefusal::busy:
        return updateError{updateKind::running, plainError("另一个 tovi 正在更新")};
      case platform::lockRefusal::noPermission:
        return fileError(lock.error().cause);
      case platform::lockRefusal::failed:
        return updateError{updateKind::other, plainError(lock.error().cause.text)};
    }
  }
  if (c->ctx->cancelled()) return interruptedInstall();
  return lockedInstall(a, m, file, mode, exe, *c);
}

// The restart below the minimum: the new executable runs this command as a
// child with our streams and TOVI_UPDATED=1.
outcome restart(const app& a, const std::string& exe, argList args, const ClientManifest& m) {
  const platform::childCommand cmd{exe, {args.begin(), args.end()}, withVariable(a.environ(), "TOVI_UPDATED", "1")};
  auto code = platform::runChild(cmd, "", *a.in, *a.out, *a.errout);
  if (!code)
    return err(fail(exitCode::failed, format("已将 tovi 更新到 %s，但无法自动启动新版本（%v）；当前版本 %s 低于 broker "
                                             "要求的最低版本 %s，请重新运行命令",
                                             m.version, code.error().text, a.version, m.minSupported)));
  return err(fail(*code, ""));
}

bool skipsUpdateCheck(const app& a, argList args) {
  if (a.updated || a.getenv("TOVI_NO_UPDATE") == "1") return true;
  if (skipsAtStartup(args, startupStep::updateCheck)) return true;
  return !clientver::parse(a.version);
}

std::string belowMinimum(const app& a, const ClientManifest& m, std::string_view rest) {
  return format("当前版本 %s 低于 broker 要求的最低版本 %s，%s", a.version, m.minSupported, rest);
}

// The table of outcomes of an automatic install that failed.
outcome reportFailedInstall(const app& a, const ClientManifest& m, const updateError& e, bool below) {
  switch (e.kind) {
    case updateKind::invalidManifest:
      if (!a.getenv("TOVI_DEBUG").empty()) (void)a.eprint(format("tovi: 版本清单没有可用的 %s 文件\n", a.platform));
      return {};
    case updateKind::noPermission:
      if (below) return err(fail(exitCode::failed, belowMinimum(a, m, updateHint(a, m))));
      (void)a.eprint(format("tovi: %s\n", updateHint(a, m)));
      return {};
    case updateKind::running:
      if (below) return err(fail(exitCode::failed, belowMinimum(a, m, format("自动更新失败：%s", e.why.msg))));
      return {};
    case updateKind::interrupted:
      return err(e.why);
    default:
      break;
  }
  recordFailure(a, m, e.why.msg, e.kind == updateKind::checksumMismatch);
  if (below) return err(fail(exitCode::failed, belowMinimum(a, m, format("自动更新失败：%s", e.why.msg))));
  (void)a.eprint(format("tovi: 自动更新失败：%s，继续使用当前版本 %s\n", e.why.msg, a.version));
  return {};
}

}  // namespace

std::vector<std::string> withVariable(std::vector<std::string> env, std::string_view name, std::string_view value) {
  const std::string prefix = std::string(name) + "=";
  std::erase_if(env, [&prefix](const std::string& e) { return e.starts_with(prefix); });
  env.push_back(prefix + std::string(value));
  return env;
}

installOutcome installWithMode(const app& a, const ClientManifest& m, const installMode& mode) {
  const apiwire::ClientFile* file = usableFile(a, m);
  if (!file) return {{}, updateError{updateKind::invalidManifest, plainError("no usable file for this platform")}};
  auto exe = a.executable ? a.executable() : result<std::string>(err(plainError("executable path unknown")));
  if (!exe) return {{}, updateError{updateKind::other, exe.error()}};
  std::string path = *exe;
  if (auto resolved = platform::resolveLinks(path)) path = *resolved;
  return {path, downloadAndSwap(a, m, *file, mode, path)};
}

std::string updateHint(const app& a, const ClientManifest& m) {
  std::string path;
  if (a.executable) {
    if (auto exe = a.executable(); exe) path = *exe;
  }
  if (path.empty()) path = "tovi";
  if (path == a.systemInstall)
    return format("有新版本 %s（当前 %s），当前位置无权限自动更新。请在宿主机上运行：sudo %s update", m.version,
                  a.version, path);
  return format("有新版本 %s（当前 %s），当前位置无权限自动更新。请运行：sudo %s update", m.version, a.version, path);
}

outcome checkUpdate(app& a, argList args) {
  if (skipsUpdateCheck(a, args)) return {};
  auto got = latest(a, true);
  if (!got) {
    if (got.error().kind == updateKind::untrusted)
      (void)a.eprint(format("tovi: %v，已跳过自动更新\n", got.error().why.msg));
    else if (!a.getenv("TOVI_DEBUG").empty())
      (void)a.eprint(format("tovi: 检查更新失败：%v\n", got.error().why.msg));
    return {};
  }
  if (!*got) return {};
  const ClientManifest& m = **got;
  auto offered = clientver::parse(m.version);
  auto own = clientver::parse(a.version);
  if (!offered || !own || *offered <= *own || !m.files.contains(a.platform)) return {};
  auto minimum = clientver::parse(m.minSupported);
  const bool below = minimum && *own < *minimum;

  if (auto reason = failedRecently(a, m)) {
    if (!below) return {};
    return err(fail(exitCode::failed, belowMinimum(a, m, format("自动更新失败：%s", *reason))));
  }
  auto installed = installWithMode(a, m, kAutomaticInstall);
  if (installed.error) return reportFailedInstall(a, m, *installed.error, below);
  if (!below) return {};
  return restart(a, installed.exe, args, m);
}

}  // namespace tovi::cli
