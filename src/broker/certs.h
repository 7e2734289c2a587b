// X.509 work of the remote connection on OpenSSL: the pinned root pool, the
// client certificate paired with its key, certificate requests, and the
// check of a certificate the broker returns.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace tovi::broker {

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

}  // namespace tovi::broker
