// `tovi plugin`: writes the embedded agent-host plugin into the configuration
// directory as one new tree that replaces the old one whole, and prints the
// steps that switch it on.
#include "cli/plugin/plugin.h"

#include <cerrno>
#include <filesystem>

#include "base/embedded.h"
#include "base/format.h"
#include "broker/remote.h"
#include "cli/frame/connect.h"
#include "cli/frame/handlers.h"
#include "platform/atomic_file.h"

namespace tovi::cli {
namespace {

namespace fs = std::filesystem;

constexpr auto kDirMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
constexpr auto kFileMode =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

failure writeFailure(std::string_view op, const fs::path& p, const std::error_code& ec) {
  return plainError(format("写插件文件失败：%s %s: %s", op, p.string(), ec.message()));
}

failure writeFailure(const platform::sysError& e) { return plainError(format("写插件文件失败：%s", e.text)); }

// Each missing ancestor of dir, then dir itself, made with mode 0755; what
// exists is left as it is.
outcome makeParents(const fs::path& dir) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!fs::create_directory(*it, ec) && ec) return err(writeFailure("mkdir", *it, ec));
    fs::permissions(*it, kDirMode, fs::perm_options::replace, ec);
    if (ec) return err(writeFailure("chmod", *it, ec));
  }
  return {};
}

// A new directory beside target whose name begins "paseo-plugin.tmp-";
// never one that already exists.
result<fs::path> makeTempDir(const fs::path& parent) {
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto suffix = platform::randomSuffix();
    if (!suffix) return err(writeFailure(suffix.error()));
    fs::path p = parent / ("paseo-plugin.tmp-" + *suffix);
    if (fs::create_directory(p, ec)) return p;
    if (ec) return err(writeFailure("mkdir", p, ec));
  }
  return err(
      plainError(format("写插件文件失败：mkdir %s: %s", (parent / "paseo-plugin.tmp-*").string(), "no unused name")));
}

// Writes data as the new file p, which must not exist yet.
outcome writeNewFile(const fs::path& p, std::string_view data) {
  auto f = platform::atomicFile::create(p.parent_path().string(), ".new-", 0644);
  if (!f) return err(writeFailure(f.error()));
  if (auto ok = f->write(data); !ok) return err(writeFailure(ok.error()));
  auto placed = f->placeNew(p.string());
  if (!placed) return err(writeFailure(placed.error()));
  if (!*placed) return err(writeFailure(platform::opError("create", p.string(), EEXIST)));
  return {};
}

outcome writeTree(const fs::path& root, std::span<const embedded::entry> tree) {
  std::error_code ec;
  fs::permissions(root, kDirMode, fs::perm_options::replace, ec);
  if (ec) return err(writeFailure("chmod", root, ec));
  for (const auto& e : tree) {
    const fs::path p = root / fs::path(std::string(e.path));
    if (e.dir) {
      if (!fs::create_directory(p, ec) && ec) return err(writeFailure("mkdir", p, ec));
      fs::permissions(p, kDirMode, fs::perm_options::replace, ec);
    } else {
      if (auto ok = writeNewFile(p, e.data); !ok) return ok;
      fs::permissions(p, kFileMode, fs::perm_options::replace, ec);
    }
    if (ec) return err(writeFailure("chmod", p, ec));
  }
  return {};
}

// Removes the temporary directory on every way out.
struct tempGuard {
  fs::path dir;
  ~tempGuard() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// Moves the new tree fresh to target, where an old tree (or anything else)
// lies: the old one goes aside under a new name, the new one moves in, and
// only then is the old one removed; when the move in fails the old one is
// put back, so the host is never left without a plugin.
outcome replaceTree(const fs::path& fresh, const fs::path& target, const swapHook& hook) {
  auto suffix = platform::randomSuffix();
  if (!suffix) return err(writeFailure(suffix.error()));
  const fs::path old = target.parent_path() / ("paseo-plugin.old-" + *suffix);
  if (auto aside = platform::renameNoReplace(target.string(), old.string()); !aside)
    return err(writeFailure(aside.error()));
  outcome moved = hook ? hook("move-in") : outcome{};
  if (moved) {
    if (auto in = platform::renameNoReplace(fresh.string(), target.string()); !in)
      moved = err(writeFailure(in.error()));
  }
  if (moved) {
    // The old tree goes whole; a file added to it by hand goes with it.
    std::error_code ec;
    fs::remove_all(old, ec);
    return {};
  }
  if (auto back = platform::renameNoReplace(old.string(), target.string()); !back)
    return err(
        plainError(format("%s；旧插件没能放回，还在 %s：%s", moved.error().msg, old.string(), back.error().text)));
  return moved;
}

}  // namespace

outcome unpackPlugin(const std::string& target, std::span<const embedded::entry> tree, const swapHook& hook) {
  const fs::path t(target);
  const fs::path parent = t.parent_path();
  if (auto ok = makeParents(parent); !ok) return ok;
  auto tmp = makeTempDir(parent);
  if (!tmp) return err(tmp.error());
  tempGuard guard{*tmp};
  if (auto ok = writeTree(*tmp, tree); !ok) return ok;
  auto placed = platform::renameNoReplace(tmp->string(), target);
  if (!placed && placed.error().errnum != EEXIST) return err(writeFailure(placed.error()));
  if (!placed) {
    if (auto ok = replaceTree(*tmp, t, hook); !ok) return ok;
  }
  guard.dir.clear();
  return {};
}

outcome plugin(app& a, std::string_view, argList args) {
  if (!args.empty()) return err(usageError(format("plugin 不接受参数 %q", args[0])));
  auto dir = configDir(a);
  if (!dir)
    return err(
        fail(exitCode::failed, format("找不到配置目录（可以用 $%s 指定）：%w", "TOVI_CONFIG_DIR", dir.error().msg)));
  auto absolute = broker::absoluteConfigDir(*dir, a.getwd);
  if (!absolute) return err(absolute.error());
  const std::string target = *absolute == "/" ? "/paseo-plugin" : *absolute + "/paseo-plugin";
  if (auto ok = unpackPlugin(target, embedded::kPluginTree); !ok) return ok;
  return a.print(
      format("插件已放在 %s\n"
             "还要做两步（tovi 不会替你改 Paseo 的配置）：\n"
             "  1. 在 ~/.paseo/config.json 里把 pluginsEnabled 设为 true，然后运行 paseo reload。\n"
             "     插件是不受沙箱限制的代码，打开之前请确认你同意。\n"
             "  2. paseo plugin install %s\n"
             "更新 tovi 之后，重新运行本命令，再运行 paseo plugin reload tovi-paseo。\n",
             target, target));
}

}  // namespace tovi::cli
