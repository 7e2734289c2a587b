/*
 * Turns a broker address and a CA fingerprint into a stored client identity. brokerURL splits the
 * address, and its base and host feed pinnedClient, whose handshakes are decided by verifyPinned.
 * The broker's reply then goes through checkIssued, which hands back the CA that saveEnrolled
 * takes. The functions share no state in memory: what one run leaves to the next is the set of
 * files named by identityFiles, and enrollDir looks for the last of them.
 */
#include "broker/enrolment.h"

#include <array>
#include <filesystem>

#include "apiwire/json.h"
#include "base/format.h"
#include "base/text.h"
#include "broker/remote.h"
#include "platform/atomic_file.h"
#include "platform/private_files.h"

namespace tovi::broker {
namespace {

namespace fs = std::filesystem;

// Rebuilds the failure from its code and message alone, so details such as an HTTP status or
// mayHaveArrived do not travel on from the file and certificate checks.
failure asRecord(const failure& f) { return fail(f.code, f.msg); }

// The identity as one set: an interruption leaves the old enrolment or the
// new one, never a new key beside an old certificate. remote.json, which
// marks a machine as enrolled, comes last.
std::array<platform::namedContent, 4> identityFiles(std::string_view key, std::string_view cert, std::string_view ca,
                                                    std::string_view cfg) {
  return {{{kKeyFile, key}, {kCertFile, cert}, {kCAFile, ca}, {kRemoteJSON, cfg}}};
}

}  // namespace

// Splits by hand and refuses whatever it does not recognise. With the authority [::1]:8443 and a
// "/" after it, base keeps "[::1]:8443" without the slash while host becomes "::1", the form
// verifyPinned needs.
result<brokerAddress> brokerURL(std::string_view address) {
  auto refuse = [&] { return err(usageError(format("地址应该是 https://主机[:端口]，而不是 %q", address))); };
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || asciiLower(address.substr(0, colon)) != "https") return refuse();
  std::string_view rest = address.substr(colon + 1);
  if (!rest.starts_with("//")) return refuse();
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  // Without a path end is npos, and rest.substr(npos) would throw, hence the separate case.
  const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (!tail.empty() && tail != "/") return refuse();
  // Read as unsigned, since a signed byte of a non-ASCII host would be negative and fall under the
  // 0x20 test. Refusing '@' keeps a user name from passing as part of the host.
  for (unsigned char c : authority)
    if (c <= 0x20 || c == 0x7F || c == '@' || c == '\\') return refuse();
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with("[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return refuse();
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return refuse();
    if (!after.empty()) port = after.substr(1);
  } else if (const auto p = authority.rfind(':'); p != std::string_view::npos) {
    host = authority.substr(0, p);
    port = authority.substr(p + 1);
  }
  for (char c : port)
    if (c < '0' || c > '9') return refuse();
  // An IPv6 address without brackets ends here: "::1" was split at its last colon into host ":"
  // and port "1", and the colon left in host gives it away.
  if (host.empty() || (!authority.starts_with("[") && host.find(':') != std::string_view::npos)) return refuse();
  return brokerAddress{"https://" + std::string(authority), std::string(host)};
}

// Looks at remote.json alone. A directory that holds just a key or a certificate does not count as
// enrolled.
result<std::string> enrollDir(const clientEnv& env, bool force) {
  auto dir = configDir(env.getenv);
  if (!dir)
    return err(fail(exitCode::failed, format("找不到配置目录（%v），可以用 $%s 指定", dir.error(), "TOVI_CONFIG_DIR")));
  const std::string remote = *dir + "/" + std::string(kRemoteJSON);
  if (!force && env.exists && env.exists(remote))
    return err(fail(exitCode::failed, format("这台电脑已经接入过（%s）；要重新接入，加 --force", remote)));
  return *dir;
}

// Upper-case digits are refused because the pin is later compared with fingerprint() as plain
// text; a caller with mixed case lowers it first, as readJoinBootstrap does.
bool validPin(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

outcome verifyPinned(std::string_view host, std::string_view pin, const std::vector<X509*>& chain,
                     std::chrono::system_clock::time_point at) {
  if (auto lib = opensslLoaded(); !lib) return err(fail(exitCode::failed, lib.error()));
  if (chain.empty() || !chain.front()) return err(fail(exitCode::failed, "broker 没有出示证书，已中止接入"));
  // The search starts at 1 because entry 0 is the server's own certificate, which must not vouch
  // for itself. ca is borrowed from chain and is the sole issuer offered to verifyLeaf.
  X509* ca = nullptr;
  for (std::size_t i = 1; i < chain.size() && !ca; ++i)
    if (isCA(chain[i]) && fingerprint(chain[i]) == pin) ca = chain[i];
  if (!ca)
    return err(fail(exitCode::failed,
                    "broker 出示的 CA 和接入命令里的指纹不一致，已中止接入：地址或指纹不对，或者连到了别的服务器"));
  if (auto ok = verifyLeaf(chain.front(), {ca}, certUse{true, std::string(host)}, at); !ok)
    return err(fail(exitCode::failed, format("broker 的证书没有通过验证（%v），已中止接入", ok.error())));
  return {};
}

tlsSettings pinnedSettings(const clientEnv& env, const std::string& host, const std::string& pin) {
  tlsSettings settings;
  settings.tls13 = true;
  // Captured by value: the check runs at handshakes long after this function has returned. The
  // clock is read at each of them, not once here.
  settings.checkPeer = [host, pin, env](const stack_st_X509* chain) {
    return verifyPinned(host, pin, certsOf(chain), env.clock());
  };
  return settings;
}

client pinnedClient(const clientEnv& env, const std::string& base, const std::string& host, const std::string& pin) {
  client c = newTLSClient(base, env.cwd, pinnedSettings(env, host, pin), env.getenv);
  c.clientVersion = env.version;
  return c;
}

result<x509Ptr> checkIssued(std::chrono::system_clock::time_point at, std::string_view caPEM, std::string_view certPEM,
                            std::string_view keyPEM, std::string_view pin) {
  auto ca = parseCert(caPEM);
  if (!ca || fingerprint(ca->get()) != pin)
    return err(fail(exitCode::failed, "broker 返回的 CA 和指纹不一致，已中止接入"));
  // The CA is moved into a pool of its own for the check and moved out again for the caller, so no
  // other root can take part.
  certPool only;
  only.certs.push_back(std::move(*ca));
  if (auto ok = checkClientCert(certPEM, keyPEM, only, at); !ok) return err(asRecord(ok.error()));
  return std::move(only.certs.front());
}

// Climbs from dir to the nearest existing ancestor, then creates downwards. If /home/u exists,
// /home/u/.config/tovi gives the list tovi, .config, which is walked in reverse.
outcome makeConfigDir(const std::string& dir) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = fs::path(dir); !p.empty(); p = p.parent_path()) {
    // symlink_status does not follow links, so a dangling link counts as existing and is refused
    // by the is_directory test below.
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
    // The root is its own parent; without this the climb would not end.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // false without an error means the directory is already there, perhaps made by another process
    // meanwhile, and is accepted.
    if (!fs::create_directory(*it, ec) && ec)
      return err(fail(exitCode::failed, format("无法创建配置目录 %s：%v", dir, ec.message())));
    // Applies to the levels made here; parents that existed before keep their mode.
    fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (!fs::is_directory(dir, ec))
    return err(fail(exitCode::failed, format("无法创建配置目录 %s：%v", dir, "not a directory")));
  if (auto ok = platform::restrictToUser(dir); !ok)
    return err(fail(exitCode::failed, format("无法设置 %s 的权限：%v", dir, ok.error())));
  return {};
}

outcome canSaveEnrolled(const std::string& dir) {
  // Uses the same four names as saveEnrolled, so the check and the later write concern the same
  // set.
  if (auto ok = platform::canSaveFileSet(dir, identityFiles({}, {}, {}, {})); !ok) return err(asRecord(ok.error()));
  return {};
}

outcome saveEnrolled(const std::string& dir, std::string_view keyPEM, std::string_view certPEM, X509* ca,
                     std::string_view base, std::string_view host) {
  apiwire::json cfg = apiwire::json::object();
  cfg["url"] = std::string(base);
  cfg["host"] = std::string(host);
  std::string cfgText;
  try {
    // Invalid UTF-8 is replaced instead of making dump throw. The text is built before
    // makeConfigDir, so a failure to encode leaves the disk untouched.
    cfgText = cfg.dump(-1, ' ', false, apiwire::json::error_handler_t::replace) + "\n";
  } catch (const std::exception& e) {
    return err(fail(exitCode::failed, format("无法编码配置：%v", e.what())));
  }
  if (auto ok = makeConfigDir(dir); !ok) return ok;
  const std::string caText = pemOf(ca);
  // An empty PEM is caught before saveFileSet, so it cannot replace a good ca.pem.
  if (caText.empty())
    return err(fail(exitCode::failed, format("无法写入 %s：%v", dir + "/" + std::string(kCAFile), "encoding failed")));
  if (auto ok = platform::saveFileSet(dir, identityFiles(keyPEM, certPEM, caText, cfgText)); !ok)
    return err(asRecord(ok.error()));
  return {};
}

}  // namespace tovi::broker
