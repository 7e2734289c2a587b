/*
 * Makes X.509 certificates in memory with OpenSSL and returns them as PEM text. Each certificate
 * the authority issues goes through sign, which uses the authority's own key. The constructor
 * calls sign first to make the self-signed root, then keeps the parsed root so that later calls
 * take their issuer from it. Server and client certificates get a new key each, while a
 * certificate request brings its own public key. The remaining functions read requests and
 * certificates back for a test to compare.
 */
#include "support/testcerts.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace tovi::testing {
namespace {

using namespace ::tovi::broker;

struct bioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using bioPtr = std::unique_ptr<BIO, bioFree>;

// The pointer from BIO_get_mem_data belongs to the BIO, so the bytes are copied into a string
// before the caller's bioPtr frees it.
std::string drain(BIO* b) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// Null when OpenSSL cannot make the key.
broker::pkeyPtr newKey() { return tovi::broker::pkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

std::string keyPEM(EVP_PKEY* k) {
  bioPtr b(BIO_new(BIO_s_mem()));
  // With no cipher and no password, the key is written as unencrypted PKCS#8.
  PEM_write_bio_PKCS8PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
  return drain(b.get());
}

std::string pemOf(X509* c) {
  bioPtr b(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(b.get(), c);
  return drain(b.get());
}

// Null when the text has no readable certificate. The BIO reads the caller's bytes in place, which
// is enough because it ends with this function.
broker::x509Ptr parsePEM(std::string_view pem) {
  bioPtr b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return tovi::broker::x509Ptr(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

using extList = std::vector<std::pair<int, std::string>>;

}  // namespace

// Counts days of 24 hours from now; a negative number gives a time in the past, as for an expired
// certificate.
sysTime inDays(int days) { return std::chrono::system_clock::now() + std::chrono::hours(24 * days); }

// The order matters: sign needs key_, and it makes a self-signed certificate only while cert_ is
// still null. Setting cert_ last turns every later call into one issued by this authority.
testCA::testCA(std::string_view name) : key_(newKey()) {
  check(key_ != nullptr, "key");
  certPEM_ = sign(key_.get(), name, inDays(3650),
                  {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign,cRLSign"}});
  cert_ = parsePEM(certPEM_);
}

std::string testCA::sign(EVP_PKEY* subjectKey, std::string_view commonName, sysTime notAfter,
                         const extList& extensions) const {
  tovi::broker::x509Ptr c(X509_new());
  // The version field counts from zero, so 2 means X.509 v3, the version that may carry
  // extensions.
  check(c && X509_set_version(c.get(), 2) == 1, "version");
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit (0xFF becomes 0x7F) keeps the DER integer within 16 bytes, with no
  // leading zero byte to mark it positive.
  serial[0] &= 0x7F;
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
  BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(c.get()));
  X509_NAME* subject = X509_get_subject_name(c.get());
  // An empty name leaves the subject without a common name entry, not with an empty one.
  if (!commonName.empty())
    X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.data()),
                               static_cast<int>(commonName.size()), -1, 0);
  // Self-signed for the authority itself, else issued by it.
  X509* issuer = cert_ ? cert_.get() : c.get();
  // Must follow the subject: for the root, issuer is this same certificate and its name is copied
  // here.
  X509_set_issuer_name(c.get(), X509_get_subject_name(issuer));
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // Starts an hour back, so a clock slightly behind still finds the certificate valid.
  ASN1_TIME_set(X509_getm_notBefore(c.get()), now - 3600);
  ASN1_TIME_set(X509_getm_notAfter(c.get()), std::chrono::system_clock::to_time_t(notAfter));
  X509_set_pubkey(c.get(), subjectKey);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, c.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension is freed here; -1 appends it.
    X509_add_ext(c.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Comes last because the signature covers everything set above. X509_sign returns the
  // signature's length, hence the test for more than zero.
  check(X509_sign(c.get(), key_.get(), EVP_sha256()) > 0, "sign");
  return pemOf(c.get());
}

issued testCA::server(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips) const {
  auto k = newKey();
  std::string san;
  for (const auto& n : dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + n;
  for (const auto& ip : ips) san += (san.empty() ? "IP:" : ",IP:") + ip;
  const std::string cn = dnsNames.empty() ? ips.front() : dnsNames.front();
  return {sign(k.get(), cn, inDays(365),
               {{NID_key_usage, "critical,digitalSignature"},
                {NID_ext_key_usage, "serverAuth"},
                {NID_subject_alt_name, san}}),
          keyPEM(k.get())};
}

issued testCA::client(std::string_view commonName, sysTime notAfter) const {
  auto k = newKey();
  return {sign(k.get(), commonName, notAfter,
               {{NID_key_usage, "critical,digitalSignature"}, {NID_ext_key_usage, "clientAuth"}}),
          keyPEM(k.get())};
}

// Only the public key and the common name are taken from the request; the extensions are fixed
// here. No private key is returned, as it stays with the requester.
std::string testCA::signRequest(std::string_view csrDER, sysTime notAfter) const {
  const auto* p = reinterpret_cast<const unsigned char*>(csrDER.data());
  std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(d2i_X509_REQ(nullptr, &p, static_cast<long>(csrDER.size())),
                                                          X509_REQ_free);
  check(req != nullptr, "request");
  // Passes csrDER again, because d2i_X509_REQ has moved p past the bytes it read.
  const auto subject = inspectRequest(csrDER);
  return sign(X509_REQ_get0_pubkey(req.get()), subject.commonName, notAfter,
              {{NID_key_usage, "critical,digitalSignature"}, {NID_ext_key_usage, "clientAuth"}});
}

requestSubject inspectRequest(std::string_view csrDER) {
  requestSubject out;
  const auto* p = reinterpret_cast<const unsigned char*>(csrDER.data());
  std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(d2i_X509_REQ(nullptr, &p, static_cast<long>(csrDER.size())),
                                                          X509_REQ_free);
  // An unreadable request gives the defaults: no name, zero entries and an invalid signature.
  if (!req) return out;
  X509_NAME* name = X509_REQ_get_subject_name(req.get());
  out.entries = X509_NAME_entry_count(name);
  char cn[256] = {};
  if (X509_NAME_get_text_by_NID(name, NID_commonName, cn, sizeof cn) > 0) out.commonName = cn;
  // Checked against the key inside the request itself, which shows that the requester holds the
  // matching private key.
  out.signatureValid = X509_REQ_verify(req.get(), X509_REQ_get0_pubkey(req.get())) == 1;
  return out;
}

// Empty when the text has no readable certificate. The hex string is allocated by OpenSSL, so it
// is copied and then released with OPENSSL_free.
std::string serialOf(std::string_view pem) {
  auto c = parsePEM(pem);
  if (!c) return {};
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(c.get()), nullptr), BN_free);
  char* hex = BN_bn2hex(bn.get());
  std::string out(hex);
  OPENSSL_free(hex);
  return out;
}

}  // namespace tovi::testing
