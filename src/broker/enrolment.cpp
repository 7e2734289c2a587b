#include "broker/enrolment.h"

#include <filesystem>
#include <optional>

#include "apiwire/json.h"
#include "base/base64.h"
#include "base/format.h"
#include "base/text.h"
#include "broker/remote.h"
#include "platform/atomic_file.h"
#include "platform/crypto_api.h"
#include "platform/private_files.h"

namespace tovi::broker {
namespace {

namespace fs = std::filesystem;

const platform::cryptoApi& crypto() { return *platform::loadCrypto().value(); }

outcome cryptoLoaded() {
  if (auto lib = platform::loadCrypto(); !lib) return err(fail(1, lib.error()));
  return {};
}

struct bioFree {
  void operator()(BIO* b) const { crypto().BIO_free(b); }
};
using bioPtr = std::unique_ptr<BIO, bioFree>;

std::string bioText(BIO* b) {
  char* data = nullptr;
  const long n = crypto().BIO_ctrl(b, BIO_CTRL_INFO, 0, &data);  // BIO_get_mem_data
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

std::vector<X509*> chainOf(const stack_st_X509* stack) {
  std::vector<X509*> out;
  if (!stack) return out;
  const auto* s = reinterpret_cast<const OPENSSL_STACK*>(stack);
  const int n = crypto().OPENSSL_sk_num(s);
  for (int i = 0; i < n; ++i) out.push_back(static_cast<X509*>(crypto().OPENSSL_sk_value(s, i)));
  return out;
}

failure asRecord(const failure& f) { return fail(f.code, f.msg); }

}  // namespace

result<brokerAddress> brokerURL(std::string_view address) {
  auto refuse = [&] { return err(usageError(format("地址应该是 https://主机[:端口]，而不是 %q", address))); };
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || asciiLower(address.substr(0, colon)) != "https") return refuse();
  std::string_view rest = address.substr(colon + 1);
  if (!rest.starts_with("//")) return refuse();
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (!tail.empty() && tail != "/") return refuse();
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
  if (host.empty() || (!authority.starts_with("[") && host.find(':') != std::string_view::npos)) return refuse();
  return brokerAddress{"https://" + std::string(authority), std::string(host)};
}

result<std::string> enrollDir(const clientEnv& env, bool force) {
  auto dir = configDir(env.getenv);
  if (!dir) return err(fail(1, format("找不到配置目录（%v），可以用 $%s 指定", dir.error(), "TOVI_CONFIG_DIR")));
  const std::string remote = *dir + "/" + std::string(kRemoteJSON);
  if (!force && env.exists && env.exists(remote))
    return err(fail(1, format("这台电脑已经接入过（%s）；要重新接入，加 --force", remote)));
  return *dir;
}

result<clientKey> newClientKey() {
  if (auto ok = cryptoLoaded(); !ok) return err(fail(1, format("无法生成私钥：%v", ok.error())));
  pkeyPtr key(crypto().EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return err(fail(1, format("无法生成私钥：%v", platform::lastError(crypto(), "key generation failed"))));
  bioPtr bio(crypto().BIO_new(crypto().BIO_s_mem()));
  if (!bio || crypto().PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return err(fail(1, format("无法保存私钥：%v", platform::lastError(crypto(), "encoding failed"))));
  return clientKey{std::move(key), bioText(bio.get())};
}

bool validPin(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

pkeyPtr readClientKey(std::string_view pem) {
  if (!platform::loadCrypto()) return nullptr;
  bioPtr first(crypto().BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  const bool read = first && crypto().PEM_read_bio(first.get(), &name, &header, &data, &len) == 1;
  const bool isKey = read && std::string_view(name) == "PRIVATE KEY";
  crypto().CRYPTO_free(name, OPENSSL_FILE, OPENSSL_LINE);
  crypto().CRYPTO_free(header, OPENSSL_FILE, OPENSSL_LINE);
  crypto().CRYPTO_free(data, OPENSSL_FILE, OPENSSL_LINE);
  crypto().ERR_clear_error();
  if (!isKey) return nullptr;
  // The first block is the PKCS#8 one, so the key reader stops at it.
  bioPtr again(crypto().BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  auto noPassphrase = [](char*, int, int, void*) { return 0; };
  pkeyPtr key(again ? crypto().PEM_read_bio_PrivateKey(again.get(), nullptr, noPassphrase, nullptr) : nullptr);
  crypto().ERR_clear_error();
  return key;
}

std::string fingerprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (crypto().X509_digest(cert, crypto().EVP_sha256(), md, &n) != 1) {
    crypto().ERR_clear_error();
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0x0F];
  }
  return out;
}

std::expected<x509Ptr, std::string> parseCert(std::string_view pem) {
  if (auto lib = platform::loadCrypto(); !lib) return std::unexpected(lib.error());
  bioPtr bio(crypto().BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  const bool read = bio && crypto().PEM_read_bio(bio.get(), &name, &header, &data, &len) == 1;
  crypto().ERR_clear_error();
  const bool isCert = read && std::string_view(name) == "CERTIFICATE";
  const unsigned char* p = data;
  x509Ptr cert(isCert ? crypto().d2i_X509(nullptr, &p, len) : nullptr);
  const bool whole = cert && p == data + len;
  crypto().CRYPTO_free(name, OPENSSL_FILE, OPENSSL_LINE);
  crypto().CRYPTO_free(header, OPENSSL_FILE, OPENSSL_LINE);
  crypto().CRYPTO_free(data, OPENSSL_FILE, OPENSSL_LINE);
  if (!isCert) return std::unexpected(std::string("不是 PEM 证书"));
  if (!whole) {
    crypto().ERR_clear_error();
    return std::unexpected(std::string("x509: malformed certificate"));
  }
  return cert;
}

outcome verifyPinned(std::string_view host, std::string_view pin, const std::vector<X509*>& chain,
                     std::chrono::system_clock::time_point at) {
  if (auto ok = cryptoLoaded(); !ok) return ok;
  if (chain.empty() || !chain.front()) return err(fail(1, "broker 没有出示证书，已中止接入"));
  X509* ca = nullptr;
  for (std::size_t i = 1; i < chain.size() && !ca; ++i) {
    const uint32_t flags = crypto().X509_get_extension_flags(chain[i]);
    if ((flags & EXFLAG_BCONS) && (flags & EXFLAG_CA) && fingerprint(chain[i]) == pin) ca = chain[i];
  }
  if (!ca)
    return err(fail(1, "broker 出示的 CA 和接入命令里的指纹不一致，已中止接入：地址或指纹不对，或者连到了别的服务器"));
  auto refused = [](std::string_view why) {
    return err(fail(1, format("broker 的证书没有通过验证（%v），已中止接入", why)));
  };
  struct storeFree {
    void operator()(X509_STORE* s) const { crypto().X509_STORE_free(s); }
  };
  struct ctxFree {
    void operator()(X509_STORE_CTX* c) const { crypto().X509_STORE_CTX_free(c); }
  };
  std::unique_ptr<X509_STORE, storeFree> store(crypto().X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, ctxFree> ctx(crypto().X509_STORE_CTX_new());
  if (!store || !ctx || crypto().X509_STORE_add_cert(store.get(), ca) != 1 ||
      crypto().X509_STORE_CTX_init(ctx.get(), store.get(), chain.front(), nullptr) != 1)
    return refused(platform::lastError(crypto(), "out of memory"));
  crypto().X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM* param = crypto().X509_STORE_CTX_get0_param(ctx.get());
  const std::string name(host);
  if (crypto().X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) {
    crypto().ERR_clear_error();
    crypto().X509_VERIFY_PARAM_set1_host(param, name.data(), name.size());
  }
  crypto().X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  crypto().X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  crypto().X509_VERIFY_PARAM_set_time(param, std::chrono::system_clock::to_time_t(at));
  if (crypto().X509_verify_cert(ctx.get()) != 1) {
    const std::string why =
        format("x509: %s", crypto().X509_verify_cert_error_string(crypto().X509_STORE_CTX_get_error(ctx.get())));
    crypto().ERR_clear_error();
    return refused(why);
  }
  return {};
}

tlsSettings pinnedSettings(const clientEnv& env, const std::string& host, const std::string& pin) {
  tlsSettings settings;
  settings.tls13 = true;
  settings.checkPeer = [host, pin, env](const stack_st_X509* chain) {
    return verifyPinned(host, pin, chainOf(chain), env.clock());
  };
  return settings;
}

client pinnedClient(const clientEnv& env, const std::string& base, const std::string& host, const std::string& pin) {
  client c = newTLSClient(base, env.cwd, pinnedSettings(env, host, pin), env.getenv);
  c.clientVersion = env.version;
  return c;
}

result<x509Ptr> checkIssued(std::chrono::system_clock::time_point at, std::string_view caPEM, std::string_view certPEM, std::string_view keyPEM,
                            std::string_view pin) {
  auto ca = parseCert(caPEM);
  if (!ca || fingerprint(ca->get()) != pin) return err(fail(1, "broker 返回的 CA 和指纹不一致，已中止接入"));
  certPool only;
  only.certs.push_back(std::move(*ca));
  if (auto ok = checkClientCert(certPEM, keyPEM, only, at); !ok) return err(asRecord(ok.error()));
  return std::move(only.certs.front());
}

outcome makeConfigDir(const std::string& dir) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = fs::path(dir); !p.empty(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!fs::create_directory(*it, ec) && ec) return err(fail(1, format("无法创建配置目录 %s：%v", dir, ec.message())));
    fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (!fs::is_directory(dir, ec)) return err(fail(1, format("无法创建配置目录 %s：%v", dir, "not a directory")));
  if (auto ok = platform::restrictToUser(dir); !ok)
    return err(fail(1, format("无法设置 %s 的权限：%v", dir, ok.error())));
  return {};
}

outcome saveEnrolled(const std::string& dir, std::string_view keyPEM, std::string_view certPEM, X509* ca,
                     std::string_view base, std::string_view host) {
  apiwire::json cfg = apiwire::json::object();
  cfg["url"] = std::string(base);
  cfg["host"] = std::string(host);
  std::string cfgText;
  try {
    cfgText = cfg.dump(-1, ' ', false, apiwire::json::error_handler_t::replace) + "\n";
  } catch (const std::exception& e) {
    return err(fail(1, format("无法编码配置：%v", e.what())));
  }
  if (auto ok = makeConfigDir(dir); !ok) return ok;
  bioPtr bio(crypto().BIO_new(crypto().BIO_s_mem()));
  if (!bio || crypto().PEM_write_bio_X509(bio.get(), ca) != 1)
    return err(fail(1, format("无法写入 %s：%v", dir + "/" + std::string(kCAFile),
                              platform::lastError(crypto(), "encoding failed"))));
  const std::string caText = bioText(bio.get());
  // One set: an interruption leaves the old enrolment or the new one, never
  // a new key beside an old certificate. remote.json, which marks a machine
  // as enrolled, comes last.
  const platform::namedContent files[] = {
      {kKeyFile, keyPEM}, {kCertFile, certPEM}, {kCAFile, caText}, {kRemoteJSON, cfgText}};
  if (auto ok = platform::saveFileSet(dir, files); !ok) return err(asRecord(ok.error()));
  return {};
}

}  // namespace tovi::broker
