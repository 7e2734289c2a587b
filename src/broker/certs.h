// The OpenSSL work of the broker client, all of it: the library loaded on
// first use, one PEM reader, one X.509 verification set-up, the pinned root
// pool, the client certificate paired with its key, keys and certificate
// requests, fingerprints, and the checks of the certificates a broker shows
// or returns.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct stack_st_X509;  // OpenSSL's STACK_OF(X509)

#include "base/failure.h"

namespace tovi::broker {

// Loads OpenSSL unless it is loaded; the error says why it would not load.
// Every function below loads it first where it needs to.
std::expected<void, std::string> opensslLoaded();

struct x509Free {
  void operator()(X509* c) const;
};
struct pkeyFree {
  void operator()(EVP_PKEY* k) const;
};
using x509Ptr = std::unique_ptr<X509, x509Free>;
using pkeyPtr = std::unique_ptr<EVP_PKEY, pkeyFree>;

// Certificates trusted as roots.
struct certPool {
  std::vector<x509Ptr> certs;
  // The certificates again in PEM form, one block each.
  std::string pem() const;
};

// Every certificate of the text's CERTIFICATE blocks that parses; other
// blocks and unparsable certificates are passed over.
certPool poolFromPEM(std::string_view pem);

// A client certificate (the leaf first, then its chain) with its key.
struct keyPair {
  std::vector<x509Ptr> chain;
  pkeyPtr key;
  std::chrono::system_clock::time_point notAfter;  // of the leaf
  std::string chainPEM;                            // the chain again in PEM form

  X509* leaf() const { return chain.front().get(); }
};

// Pairs the certificates of certPEM with the private key of keyPEM; the
// error text says why they do not form a pair.
std::expected<keyPair, std::string> pairCertificate(std::string_view certPEM, std::string_view keyPEM);

// A PKCS#10 request, DER, whose subject is only the common name host (an
// empty host gives an empty subject), signed by key. Fails with
// "无法生成证书请求：%v".
result<std::string> makeCSR(EVP_PKEY* key, std::string_view host);

// The certificate must pair with the key and verify at `at` against roots
// alone, with no intermediates, for client authentication. Fails with
// "broker 返回的证书无效：%v".
outcome checkClientCert(std::string_view certPEM, std::string_view keyPEM, const certPool& roots,
                        std::chrono::system_clock::time_point at);

// A fresh ECDSA P-256 key and its PKCS#8 PEM text.
struct clientKey {
  pkeyPtr key;
  std::string pem;
};
result<clientKey> newClientKey();

// The key of the first PEM block when that block is an unencrypted PKCS#8
// private key ("PRIVATE KEY"); null otherwise.
pkeyPtr readClientKey(std::string_view pem);

// The certificate in PEM form; empty when it does not encode.
std::string pemOf(X509* cert);

// The lower-case hex SHA-256 of the certificate's DER encoding.
std::string fingerprint(X509* cert);

// The first PEM block, which must be a certificate.
std::expected<x509Ptr, std::string> parseCert(std::string_view pem);

// A CA certificate by its basic constraints (a bare self-signed or
// key-usage-only certificate is not).
bool isCA(X509* cert);

// The certificates of an OpenSSL stack in its order; none for null.
std::vector<X509*> certsOf(const stack_st_X509* stack);

// What a verified certificate must be good for: a client, or a server of
// host (a name or an IP address).
struct certUse {
  bool server = false;
  std::string host;
};

// Verifies leaf at `at` against anchors alone, with no intermediates, each
// anchor trusted even where it is not self-signed. The error is
// "x509: <reason>".
std::expected<void, std::string> verifyLeaf(X509* leaf, const std::vector<X509*>& anchors, const certUse& use,
                                            std::chrono::system_clock::time_point at);

}  // namespace tovi::broker
