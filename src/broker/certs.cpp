/*
 * Loads, pairs, creates and verifies certificates and keys with OpenSSL, whose functions are
 * reached through crypto(). PEM input is first split by pemBlocks and certificates are then
 * decoded by parseDER, while a private key is left to OpenSSL's own reader. Objects and buffers
 * that OpenSSL allocates go into owning pointers. OpenSSL also keeps a queue of errors for each
 * thread, which is read for a message or cleared after a failure, so that a later message does not
 * report an old error.
 */
#include "broker/certs.h"

#include <ctime>

#include "base/format.h"
#include "base/text.h"
#include "platform/crypto_api.h"

namespace tovi::broker {
namespace {

// OpenSSL's functions. Every entry point below makes sure the library is
// loaded before its first call, and an OpenSSL object exists only once it is.
const platform::cryptoApi& crypto() { return *platform::loadCrypto().value(); }

// The plain error of a library that would not load.
outcome cryptoLoaded() {
  if (auto lib = opensslLoaded(); !lib) return err(plainError(lib.error()));
  return {};
}

struct bioFree {
  void operator()(BIO* b) const { crypto().BIO_free(b); }
};
struct reqFree {
  void operator()(X509_REQ* r) const { crypto().X509_REQ_free(r); }
};
struct storeFree {
  void operator()(X509_STORE* s) const { crypto().X509_STORE_free(s); }
};
struct storeCtxFree {
  void operator()(X509_STORE_CTX* c) const { crypto().X509_STORE_CTX_free(c); }
};
struct opensslFree {
  void operator()(void* p) const { crypto().CRYPTO_free(p, OPENSSL_FILE, OPENSSL_LINE); }
};
using bioPtr = std::unique_ptr<BIO, bioFree>;
using opensslText = std::unique_ptr<char, opensslFree>;
using opensslBytes = std::unique_ptr<unsigned char, opensslFree>;

bioPtr memoryBIO(std::string_view data) {
  // The BIO reads data in place without a copy, so data must outlive it.
  return bioPtr(crypto().BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

// The text of OpenSSL's most recent error, and the queue cleared.
std::string opensslError(std::string_view fallback) { return platform::lastError(crypto(), fallback); }

// One PEM block: its type, its headers and its decoded content.
struct pemBlock {
  std::string name;
  bool hasHeaders = false;
  std::string der;
};

// The PEM reader: the blocks of the text in order, at most `most` of them,
// up to the first that does not read.
std::vector<pemBlock> pemBlocks(std::string_view pem, std::size_t most = SIZE_MAX) {
  std::vector<pemBlock> out;
  auto bio = memoryBIO(pem);
  while (bio && out.size() < most) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    // PEM_read_bio skips text outside the blocks and fails both on a damaged block and when no
    // further block follows, so either ends the loop.
    if (crypto().PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) break;
    // The three buffers belong to the caller; they get owners before the copies below, which can
    // throw.
    opensslText n(name), h(header);
    opensslBytes d(data);
    out.push_back({name, header && *header, std::string(reinterpret_cast<const char*>(data), len)});
  }
  // The usual end of the loop leaves a "no start line" error in the queue, which opensslError
  // could otherwise show for some later failure.
  crypto().ERR_clear_error();
  return out;
}

x509Ptr parseDER(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  x509Ptr c(crypto().d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509 moves p behind what it read, so a certificate followed by stray bytes is refused: p
  // must stop exactly at the end.
  if (!c || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    crypto().ERR_clear_error();
    return nullptr;
  }
  return c;
}

// What was written to a memory BIO.
std::string bioText(BIO* b) {
  char* data = nullptr;
  const long n = crypto().BIO_ctrl(b, BIO_CTRL_INFO, 0, static_cast<void*>(&data));  // BIO_get_mem_data
  // data points into the BIO's own buffer, hence the copy before the BIO is freed.
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

std::chrono::system_clock::time_point notAfterOf(X509* c) {
  std::tm tm{};
  // A date that does not convert gives the epoch, which reads as long expired.
  if (crypto().ASN1_TIME_to_tm(crypto().X509_get0_notAfter(c), &tm) != 1) return {};
  // timegm takes the fields as UTC; mktime would shift them by the local zone.
  return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

// Never asks for a passphrase: an encrypted key simply does not load.
int noPassphrase(char*, int, int, void*) { return 0; }

std::expected<pkeyPtr, std::string> parsePrivateKey(std::string_view keyPEM) {
  bool sawKey = false, sawCert = false;
  for (const auto& b : pemBlocks(keyPEM)) {
    // The suffix matches "PRIVATE KEY" as well as "EC PRIVATE KEY" and "RSA PRIVATE KEY". This
    // pass only sorts out input without a key and picks its message; the key itself is read below
    // from a new BIO.
    sawKey = sawKey || b.name.ends_with("PRIVATE KEY");
    sawCert = sawCert || b.name == "CERTIFICATE";
  }
  if (!sawKey) {
    if (sawCert)
      return std::unexpected(std::string("tls: found a certificate rather than a key in the PEM for the private key"));
    return std::unexpected(std::string("tls: failed to find any PEM data in key input"));
  }
  auto bio = memoryBIO(keyPEM);
  // Without a callback OpenSSL would prompt for the passphrase at the terminal.
  pkeyPtr key(crypto().PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
  if (!key) return std::unexpected("tls: failed to parse private key: " + opensslError("unsupported key"));
  return key;
}

std::string verifyError(X509_STORE_CTX* ctx) {
  return format("x509: %s", crypto().X509_verify_cert_error_string(crypto().X509_STORE_CTX_get_error(ctx)));
}

// Aims the verification at a server name or IP address, never at the
// subject's common name.
void verifyHost(X509_VERIFY_PARAM* param, const std::string& host) {
  // The call succeeds only for an IP address; otherwise its error is cleared and host is matched
  // as a DNS name.
  if (crypto().X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
    crypto().ERR_clear_error();
    crypto().X509_VERIFY_PARAM_set1_host(param, host.data(), host.size());
  }
  crypto().X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
}

}  // namespace

std::expected<void, std::string> opensslLoaded() {
  if (auto lib = platform::loadCrypto(); !lib) return std::unexpected(lib.error());
  return {};
}

void x509Free::operator()(X509* c) const { crypto().X509_free(c); }
void pkeyFree::operator()(EVP_PKEY* k) const { crypto().EVP_PKEY_free(k); }

std::string certPool::pem() const {
  std::string out;
  for (const auto& c : certs) out += pemOf(c.get());
  return out;
}

certPool poolFromPEM(std::string_view pem) {
  certPool pool;
  if (!platform::loadCrypto()) return pool;  // without the library no certificate parses
  for (const auto& b : pemBlocks(pem)) {
    if (b.name != "CERTIFICATE" || b.hasHeaders) continue;
    // A block that does not decode is skipped, unlike in pairCertificate, where it fails the whole
    // input.
    if (auto c = parseDER(b.der)) pool.certs.push_back(std::move(c));
  }
  return pool;
}

std::expected<keyPair, std::string> pairCertificate(std::string_view certPEM, std::string_view keyPEM) {
  if (auto lib = platform::loadCrypto(); !lib) return std::unexpected(lib.error());
  keyPair kp;
  bool sawKey = false;
  for (const auto& b : pemBlocks(certPEM)) {
    sawKey = sawKey || b.name.ends_with("PRIVATE KEY");
    if (b.name != "CERTIFICATE") continue;
    auto c = parseDER(b.der);
    if (!c) return std::unexpected(std::string("tls: failed to parse certificate: x509: malformed certificate"));
    kp.chain.push_back(std::move(c));
  }
  if (kp.chain.empty()) {
    if (sawKey)
      return std::unexpected(std::string(
          "tls: failed to find certificate PEM data in certificate input, but did find a private key; PEM inputs may "
          "have been switched"));
    return std::unexpected(std::string("tls: failed to find any PEM data in certificate input"));
  }
  auto key = parsePrivateKey(keyPEM);
  if (!key) return std::unexpected(key.error());
  kp.key = std::move(*key);
  // EVP_PKEY_eq gives 1 for equal keys, 0 for different ones and a negative value for different
  // types, so only 1 passes. X509_get0_pubkey lends its key; it must not be freed.
  if (crypto().EVP_PKEY_eq(crypto().X509_get0_pubkey(kp.leaf()), kp.key.get()) != 1) {
    crypto().ERR_clear_error();
    return std::unexpected(std::string("tls: private key does not match public key"));
  }
  kp.notAfter = notAfterOf(kp.leaf());
  // Written anew from the parsed certificates, so comments and other blocks in certPEM do not
  // carry over.
  for (const auto& c : kp.chain) kp.chainPEM += pemOf(c.get());
  return kp;
}

result<std::string> makeCSR(EVP_PKEY* key, std::string_view host) {
  if (auto ok = cryptoLoaded(); !ok) return err(ok.error());
  auto fail = [](std::string_view why) { return err(plainError(format("无法生成证书请求：%v", why))); };
  std::unique_ptr<X509_REQ, reqFree> req(crypto().X509_REQ_new());
  if (!req || crypto().X509_REQ_set_version(req.get(), 0) != 1) return fail(opensslError("out of memory"));
  if (!host.empty()) {
    X509_NAME* name = crypto().X509_REQ_get_subject_name(req.get());
    // name belongs to req. Passing the length means host needs no terminator; -1 and 0 append the
    // entry as a new part of the name.
    if (crypto().X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                                            reinterpret_cast<const unsigned char*>(host.data()),
                                            static_cast<int>(host.size()), -1, 0) != 1)
      return fail(opensslError("bad common name"));
  }
  if (crypto().X509_REQ_set_pubkey(req.get(), key) != 1) return fail(opensslError("bad key"));
  // Ed25519 signs the message itself; every other key type with SHA-256.
  const EVP_MD* md = crypto().EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519 ? nullptr : crypto().EVP_sha256();
  if (crypto().X509_REQ_sign(req.get(), key, md) <= 0) return fail(opensslError("signing failed"));
  unsigned char* der = nullptr;
  // With der null, i2d_X509_REQ allocates the buffer itself, and owned frees it after the copy.
  const int n = crypto().i2d_X509_REQ(req.get(), &der);
  if (n <= 0) return fail(opensslError("encoding failed"));
  opensslBytes owned(der);
  return std::string(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
}

outcome checkClientCert(std::string_view certPEM, std::string_view keyPEM, const certPool& roots,
                        std::chrono::system_clock::time_point at) {
  if (auto ok = cryptoLoaded(); !ok) return ok;
  auto invalid = [](std::string_view why) { return err(plainError(format("broker 返回的证书无效：%v", why))); };
  // Proves first that the certificate belongs to the private key; the chain check below says
  // nothing about that.
  auto pair = pairCertificate(certPEM, keyPEM);
  if (!pair) return invalid(pair.error());
  std::vector<X509*> anchors;
  for (const auto& c : roots.certs) anchors.push_back(c.get());
  if (auto ok = verifyLeaf(pair->leaf(), anchors, certUse{}, at); !ok) return invalid(ok.error());
  return {};
}

result<clientKey> newClientKey() {
  if (auto lib = opensslLoaded(); !lib) return err(fail(exitCode::failed, format("无法生成私钥：%v", lib.error())));
  pkeyPtr key(crypto().EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return err(fail(exitCode::failed, format("无法生成私钥：%v", opensslError("key generation failed"))));
  bioPtr bio(crypto().BIO_new(crypto().BIO_s_mem()));
  // No cipher and no passphrase are given, so the key is written unencrypted as a "PRIVATE KEY"
  // block, the one type readClientKey accepts.
  if (!bio || crypto().PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return err(fail(exitCode::failed, format("无法保存私钥：%v", opensslError("encoding failed"))));
  return clientKey{std::move(key), bioText(bio.get())};
}

pkeyPtr readClientKey(std::string_view pem) {
  if (!opensslLoaded()) return nullptr;
  const auto first = pemBlocks(pem, 1);
  if (first.empty() || first.front().name != "PRIVATE KEY") return nullptr;
  // The first block is the PKCS#8 one, so the key reader stops at it.
  auto key = parsePrivateKey(pem);
  return key ? std::move(*key) : nullptr;
}

std::string pemOf(X509* c) {
  bioPtr bio(crypto().BIO_new(crypto().BIO_s_mem()));
  if (!bio || crypto().PEM_write_bio_X509(bio.get(), c) != 1) {
    crypto().ERR_clear_error();
    return {};
  }
  return bioText(bio.get());
}

std::string fingerprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Hashes the DER form; SHA-256 gives 32 bytes, so the result has 64 digits, or none on failure.
  if (crypto().X509_digest(cert, crypto().EVP_sha256(), md, &n) != 1) {
    crypto().ERR_clear_error();
    return {};
  }
  return hexLower(std::string_view(reinterpret_cast<const char*>(md), n));
}

std::expected<x509Ptr, std::string> parseCert(std::string_view pem) {
  if (auto lib = opensslLoaded(); !lib) return std::unexpected(lib.error());
  const auto blocks = pemBlocks(pem, 1);
  if (blocks.empty() || blocks.front().name != "CERTIFICATE") return std::unexpected(std::string("不是 PEM 证书"));
  auto cert = parseDER(blocks.front().der);
  if (!cert) return std::unexpected(std::string("x509: malformed certificate"));
  return cert;
}

bool isCA(X509* cert) {
  const uint32_t flags = crypto().X509_get_extension_flags(cert);
  // EXFLAG_BCONS says the basic constraints extension is there, EXFLAG_CA that it names a CA.
  return (flags & EXFLAG_BCONS) && (flags & EXFLAG_CA);
}

std::vector<X509*> certsOf(const stack_st_X509* stack) {
  std::vector<X509*> out;
  if (!stack) return out;
  // The typed sk_X509 functions are inline wrappers that call the library directly; the generic
  // ones can be reached through crypto(). The certificates stay owned by the stack, so the
  // returned pointers must not be freed.
  const auto* s = reinterpret_cast<const OPENSSL_STACK*>(stack);
  const int n = crypto().OPENSSL_sk_num(s);
  for (int i = 0; i < n; ++i) out.push_back(static_cast<X509*>(crypto().OPENSSL_sk_value(s, i)));
  return out;
}

std::expected<void, std::string> verifyLeaf(X509* leaf, const std::vector<X509*>& anchors, const certUse& use,
                                            std::chrono::system_clock::time_point at) {
  std::unique_ptr<X509_STORE, storeFree> store(crypto().X509_STORE_new());
  // Declared after store, so it is freed first, while the store it uses still exists.
  std::unique_ptr<X509_STORE_CTX, storeCtxFree> ctx(crypto().X509_STORE_CTX_new());
  if (!store || !ctx) return std::unexpected(opensslError("out of memory"));
  for (X509* c : anchors) crypto().X509_STORE_add_cert(store.get(), c);  // a duplicate is no error
  // No intermediates are passed: with the null chain, the issuers must come from anchors.
  if (crypto().X509_STORE_CTX_init(ctx.get(), store.get(), leaf, nullptr) != 1)
    return std::unexpected(opensslError("init"));
  crypto().X509_STORE_CTX_set_purpose(ctx.get(), use.server ? X509_PURPOSE_SSL_SERVER : X509_PURPOSE_SSL_CLIENT);
  X509_VERIFY_PARAM* param = crypto().X509_STORE_CTX_get0_param(ctx.get());
  if (use.server) verifyHost(param, use.host);
  // Lets the chain end at an anchor that is not self-signed, such as an intermediate CA; by
  // default OpenSSL insists on a self-signed root.
  crypto().X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  crypto().X509_VERIFY_PARAM_set_time(param, std::chrono::system_clock::to_time_t(at));
  if (crypto().X509_verify_cert(ctx.get()) != 1) {
    // The reason lives in ctx, not in the error queue, so it is read from there first.
    const std::string why = verifyError(ctx.get());
    crypto().ERR_clear_error();
    return std::unexpected(why);
  }
  return {};
}

}  // namespace tovi::broker
