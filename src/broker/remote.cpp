/*
 * Loads the identity of an enrolled machine from its directory and opens a broker client with it,
 * renewing the certificate when it nears its end. loadRemote reads and checks the files,
 * settingsOf turns them into TLS settings and newTLSClient builds the client. openRemote adds the
 * renewal: renew needs a working client made from the old certificate, replaces cert.pem alone,
 * and a fresh client is then built from disk.
 */
#include "broker/remote.h"

#include <filesystem>

#include "apiwire/json.h"
#include "apiwire/remote.h"
#include "base/base64.h"
#include "base/format.h"
#include "base/version.h"
#include "platform/atomic_file.h"
#include "platform/private_files.h"

namespace tovi::broker {
namespace {

std::string joinPath(const std::string& dir, std::string_view name) { return dir + "/" + std::string(name); }

failure unreadable(const std::string& dir, std::string_view cause) {
  return fail(exitCode::failed,
              format("远程接入的配置无法读取（%s）：%v；可以用 tovi enroll --force 重新接入", dir, cause));
}

// A document without a url is treated like one that does not parse; an empty host is let through.
std::optional<remoteConfig> decodeRemoteConfig(std::string_view text) {
  auto cfg = apiwire::decodeRemoteConfig(text);
  if (!cfg || cfg->url.empty()) return std::nullopt;
  return remoteConfig{cfg->url, cfg->host};
}

// The URL as it may be shown: a user name and password in it are left out.
std::string withoutUserInfo(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const auto start = scheme + 3;
  const auto end = url.find_first_of("/?#", start);
  const auto authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  // The last '@' is taken, so a password that contains one is removed whole: u:p@q@host/x is shown
  // as host/x. An '@' in the path lies outside authority and is left alone.
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

tlsSettings settingsOf(const remoteFiles& f) { return {f.roots.pem(), f.cert.chainPEM, f.keyPEM, true}; }

}  // namespace

result<std::string> configDir(const proxyenv::envReader& getenv) {
  // Returned as written, so it may be relative; absoluteConfigDir can resolve it.
  if (auto d = getenv("TOVI_CONFIG_DIR"); !d.empty()) return d;
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME, as the XDG specification asks.
  // HOME=/home/u gives /home/u/.config/tovi.
  if (auto x = getenv("XDG_CONFIG_HOME"); !x.empty() && x.front() == '/') {
    base = x;
  } else if (auto h = getenv("HOME"); !h.empty()) {
    base = h + "/.config";
  } else {
    return err(plainError("neither $XDG_CONFIG_HOME nor $HOME are defined"));
  }
  std::string joined = (std::filesystem::path(base) / "tovi").lexically_normal().string();
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined;
}

// The working directory is asked for when dir is relative and not otherwise. "../cfg" in /a/b
// gives /a/cfg; this is done on the text, so links are not followed.
result<std::string> absoluteConfigDir(std::string_view dir, const std::function<result<std::string>()>& getwd) {
  std::filesystem::path p{std::string(dir)};
  if (p.is_relative()) {
    auto wd = getwd();
    if (!wd) return err(fail(exitCode::failed, format("找不到配置目录 %s：%v", dir, wd.error())));
    p = std::filesystem::path(*wd) / p;
  }
  // Normalising keeps a trailing slash, which is stripped here so that one directory has one
  // spelling; the size test spares "/" itself.
  std::string clean = p.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// Stops at the first file that is missing or malformed, and each such failure carries the
// directory and the advice to enrol again.
result<remoteFiles> loadRemote(const std::string& dir) {
  remoteFiles f;
  // A set whose save was interrupted after it was committed is completed
  // first; failing that, the files are read as they are.
  (void)platform::finishFileSet(dir);
  auto cfgText = platform::readFile(joinPath(dir, kRemoteJSON), kConfigFileLimit);
  if (!cfgText) return err(unreadable(dir, cfgText.error().msg));
  auto cfg = decodeRemoteConfig(*cfgText);
  if (!cfg) return err(unreadable(dir, format("%s 格式不对", kRemoteJSON)));
  f.cfg = std::move(*cfg);

  auto caText = platform::readFile(joinPath(dir, kCAFile), kConfigFileLimit);
  if (!caText) return err(unreadable(dir, caText.error().msg));
  f.roots = poolFromPEM(*caText);
  // An empty pool would leave nothing to verify the broker against, so it is an error here and not
  // at the first handshake.
  if (f.roots.certs.empty()) return err(unreadable(dir, format("%s 里没有证书", kCAFile)));

  auto certText = platform::readFile(joinPath(dir, kCertFile), kConfigFileLimit);
  if (!certText) return err(unreadable(dir, certText.error().msg));
  auto keyText = platform::readFile(joinPath(dir, kKeyFile), kConfigFileLimit);
  if (!keyText) return err(unreadable(dir, keyText.error().msg));
  // Pairing proves that key and certificate belong together, and must come before keyText is moved
  // into f.
  auto pair = pairCertificate(*certText, *keyText);
  if (!pair) return err(unreadable(dir, pair.error()));
  f.cert = std::move(*pair);
  f.keyPEM = std::move(*keyText);
  return f;
}

client newTLSClient(std::string url, std::string cwd, tlsSettings settings, const proxyenv::envReader& getenv) {
  client c;
  // Taken from url before the next line moves it away.
  c.where = withoutUserInfo(url);
  c.base = std::move(url);
  c.cwd = std::move(cwd);
  c.clientVersion = std::string(kClientVersion);
  c.http = newTLSTransport(std::move(settings), proxyenv::fromEnv(getenv));
  return c;
}

result<client> newRemoteClient(const clientEnv& env, const std::string& dir) {
  auto files = loadRemote(dir);
  if (!files) return err(files.error());
  client c = newTLSClient(files->cfg.url, env.cwd, settingsOf(*files), env.getenv);
  c.clientVersion = env.version;
  return c;
}

// Asks for a new certificate over the existing key, so key.pem stays valid and one file needs
// writing. The reply is checked against that key and the stored roots first; a bad one leaves the
// old certificate in place.
outcome renew(const clientEnv& env, const client& c, const std::string& dir, const remoteFiles& files) {
  auto csr = makeCSR(files.cert.key.get(), files.cfg.host);
  if (!csr) return err(csr.error());
  apiwire::json body = apiwire::json::object();
  body["csr"] = base64Encode(*csr);
  auto reply = c.post("/v1/remote/renew", body.dump(), kRenewTimeout);
  if (!reply) return err(reply.error());
  auto renewed = apiwire::decodeEnrollResponse(*reply);
  if (!renewed) return err(apiwire::undecodable(renewed.error()));
  if (auto ok = checkClientCert(renewed->certPEM, files.keyPEM, files.roots, env.clock()); !ok) return ok;
  return platform::writePrivate(joinPath(dir, kCertFile), renewed->certPEM);
}

result<client> openRemote(const clientEnv& env, const std::string& dir) {
  auto files = loadRemote(dir);
  if (!files) return err(files.error());
  client c = newTLSClient(files->cfg.url, env.cwd, settingsOf(*files), env.getenv);
  c.clientVersion = env.version;
  // An expired certificate gives a negative difference and so also goes to renewal.
  if (files->cert.notAfter - env.clock() >= kRenewBefore) return c;
  auto renewed = renew(env, c, dir, *files);
  if (renewed) {
    c.http.reset();  // closes the connection that carried the old certificate
    return newRemoteClient(env, dir);
  }
  // A failed renewal does not stop the caller: the client with the old certificate is returned.
  // Status 409 passes without a warning.
  if (renewed.error().status != 409 && env.warn) env.warn(format("tovi: 证书续期失败：%v\n", renewed.error()));
  return c;
}

}  // namespace tovi::broker
