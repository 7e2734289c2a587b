// The files of SSH logins: the key made once (safe against a concurrent
// maker) and the owner-only certificate directories.
#include <cerrno>
#include <filesystem>

#include "base/format.h"
#include "base/text.h"
#include "cli/ssh/ssh.h"
#include "platform/atomic_file.h"
#include "platform/private_files.h"
#include "sshwire/sshkeys.h"

namespace tovi::cli {
namespace {

namespace fs = std::filesystem;

// Supplies the SSH key pair and the private directories. sshKey reads the key file through this
// function, which calls makeSSHKey only when nothing exists at the path; symlink_status does not
// follow links, so a dangling link goes to the read and fails instead of being replaced.
// createPrivateOnce settles a race between two makers, and both go on with the bytes that ended up
// on disk.
result<std::string> readKeyOrMake(const std::string& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (st.type() == fs::file_type::not_found) return makeSSHKey(path);
  return platform::readFile(path);
}

// Creates missing parents first and leaves existing directories untouched; comparing with the
// parent ends the recursion at the root.
outcome makeDirs(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir)
    if (auto up = makeDirs(dir.parent_path()); !up) return up;
  // create_directory returns false without an error when another process has just made the
  // directory, so only a set ec is a failure.
  if (!fs::create_directory(dir, ec) && ec) return err(plainError(fileError("mkdir", dir.string(), ec)));
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return err(plainError(fileError("chmod", dir.string(), ec)));
  return {};
}

}  // namespace

std::string fileError(std::string_view op, std::string_view path, const std::error_code& ec) {
  return format("%s %s: %s", op, path, reasonCase(ec.message()));
}

result<std::string> createPrivateOnce(const std::string& path, std::string_view data) {
  const fs::path target(path);
  std::string dir = target.parent_path().string();
  // A bare file name has no parent path, so the temporary file goes into the working directory,
  // beside its target.
  if (dir.empty()) dir = ".";
  auto tmp = platform::atomicFile::create(dir, "." + target.filename().string() + ".", 0600);
  if (!tmp) return err(plainError(tmp.error().text));
  if (auto w = tmp->write(data); !w) return err(plainError(w.error().text));
  // The data is fully written before this step, so a reader never finds half a key under the final
  // name.
  auto placed = tmp->placeNew(path);
  if (!placed) return err(plainError(placed.error().text));
  if (!*placed) return platform::readFile(path);  // another maker was first
  return std::string(data);
}

result<std::string> makeSSHKey(const std::string& path) {
  auto key = sshwire::generateSSHKey(sshwire::kSSHKeyComment);
  if (!key) return err(key.error());
  auto check = sshwire::randomCheckInt();
  if (!check) return err(check.error());
  return createPrivateOnce(path, sshwire::encodePrivateKey(*key, *check));
}

result<std::string> sshKey(std::string_view dir) {
  const std::string path = std::string(dir) + "/" + std::string(kSSHKeyName);
  auto bytes = readKeyOrMake(path);
  if (!bytes) return err(fail(exitCode::failed, format("无法读取 ssh 私钥 %s：%v", path, bytes.error())));
  // Parses the bytes in place even after a fresh key was made, since they may be another
  // process's. A file that does not parse is kept, and the user is told to delete it.
  auto key = sshwire::parsePrivateKey(*bytes);
  if (!key)
    return err(fail(exitCode::failed,
                    format("ssh 私钥 %s 无法使用（%v）；如果不要这把钥匙了，删掉这个文件，tovi 会重新生成一把", path,
                           key.error())));
  return std::move(key->publicKey);
}

outcome makePrivateDir(const std::string& dir) {
  std::error_code ec;
  // A directory that already exists is accepted with the permissions it has.
  if (fs::is_directory(dir, ec)) return {};
  if (auto made = makeDirs(dir); !made)
    return err(fail(exitCode::failed, format("无法创建目录 %s：%v", dir, made.error())));
  if (auto r = platform::restrictToUser(dir); !r)
    return err(fail(exitCode::failed, format("无法设置 %s 的权限：%v", dir, r.error())));
  return {};
}

}  // namespace tovi::cli
