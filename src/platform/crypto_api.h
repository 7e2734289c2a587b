// libcrypto (OpenSSL 3), loaded with dlopen the first time a certificate or
// key is handled, so that commands which stay on the machine do not pay for
// its start-up. The executable does not link OpenSSL: every OpenSSL function
// the core calls goes through the table below, resolved once by loadCrypto().
// libcurl's later load of libssl finds this same libcrypto already loaded
// (the loader matches it by soname), so the process holds one copy.
//
// Adding a function is one line in TOVI_CRYPTO_FUNCTIONS: X(name). The
// pointer's type is decltype(&::name) from OpenSSL's own declaration, so the
// signature cannot drift; call it as table.name(...). Include the OpenSSL
// header that declares it below if it is not there yet. Only real exported
// functions can be listed; a name that is a function-like macro in OpenSSL's
// headers fails to compile here and must be replaced by what it expands to:
//   OPENSSL_free(p)         -> CRYPTO_free(p, OPENSSL_FILE, OPENSSL_LINE)
//   BIO_get_mem_data(b, pp) -> BIO_ctrl(b, BIO_CTRL_INFO, 0, pp)
//   sk_X509_num(s) etc.     -> OPENSSL_sk_num(...) etc.
//   EVP_PKEY_CTX_set_*(...) -> the EVP_PKEY_CTX_ctrl* / OSSL_PARAM call it wraps
//   PEM_read_bio_X509 etc.  -> real functions already (declared by macros)
// An alias that is an object-like macro (EVP_PKEY_base_id) resolves to the
// symbol it names. A name missing from the library fails the whole load.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <expected>
#include <string>
#include <string_view>

// clang-format off
#define TOVI_CRYPTO_FUNCTIONS(X)           \
  X(ASN1_TIME_to_tm)                       \
  X(BIO_ctrl)                              \
  X(BIO_free)                              \
  X(BIO_new)                               \
  X(BIO_new_mem_buf)                       \
  X(BIO_s_mem)                             \
  X(CRYPTO_free)                           \
  X(d2i_X509)                              \
  X(ERR_clear_error)                       \
  X(ERR_error_string_n)                    \
  X(ERR_peek_last_error)                   \
  X(EVP_DigestFinal_ex)                    \
  X(EVP_DigestInit_ex)                     \
  X(EVP_DigestUpdate)                      \
  X(EVP_DigestVerify)                      \
  X(EVP_DigestVerifyInit)                  \
  X(EVP_MD_CTX_free)                       \
  X(EVP_MD_CTX_new)                        \
  X(EVP_PKEY_eq)                           \
  X(EVP_PKEY_free)                         \
  X(EVP_PKEY_Q_keygen)                     \
  X(EVP_PKEY_get_base_id)                  \
  X(EVP_PKEY_get_raw_public_key)           \
  X(EVP_PKEY_new_raw_private_key)          \
  X(EVP_PKEY_new_raw_public_key)           \
  X(EVP_sha256)                            \
  X(i2d_X509_REQ)                          \
  X(OPENSSL_sk_num)                        \
  X(OPENSSL_sk_value)                      \
  X(PEM_read_bio)                          \
  X(PEM_read_bio_PrivateKey)               \
  X(PEM_write_bio_PKCS8PrivateKey)         \
  X(PEM_write_bio_X509)                    \
  X(RAND_bytes)                            \
  X(RAND_priv_bytes)                       \
  X(X509_free)                             \
  X(X509_digest)                           \
  X(X509_get_extension_flags)              \
  X(X509_get0_notAfter)                    \
  X(X509_get0_pubkey)                      \
  X(X509_NAME_add_entry_by_NID)            \
  X(X509_REQ_free)                         \
  X(X509_REQ_get_subject_name)             \
  X(X509_REQ_new)                          \
  X(X509_REQ_set_pubkey)                   \
  X(X509_REQ_set_version)                  \
  X(X509_REQ_sign)                         \
  X(X509_STORE_add_cert)                   \
  X(X509_STORE_CTX_free)                   \
  X(X509_STORE_CTX_get0_param)             \
  X(X509_STORE_CTX_get_error)              \
  X(X509_STORE_CTX_init)                   \
  X(X509_STORE_CTX_new)                    \
  X(X509_STORE_CTX_set_purpose)            \
  X(X509_STORE_free)                       \
  X(X509_STORE_new)                        \
  X(X509_verify_cert)                      \
  X(X509_verify_cert_error_string)         \
  X(X509_VERIFY_PARAM_set_flags)           \
  X(X509_VERIFY_PARAM_set1_host)           \
  X(X509_VERIFY_PARAM_set1_ip_asc)         \
  X(X509_VERIFY_PARAM_set_hostflags)       \
  X(X509_VERIFY_PARAM_set_time)
// clang-format on

namespace tovi::platform {

struct cryptoApi {
#define TOVI_CRYPTO_FIELD(name) decltype(&::name) name = nullptr;
  TOVI_CRYPTO_FUNCTIONS(TOVI_CRYPTO_FIELD)
#undef TOVI_CRYPTO_FIELD
};

// The loaded library, resolved once for the process (safe to call from any
// thread), or why it could not be loaded: "无法加载 OpenSSL（libcrypto.so.3）：%s".
std::expected<const cryptoApi*, std::string> loadCrypto();

// Loads `library` and resolves the table afresh, uncached; the same error
// text names `library`. loadCrypto() is this for libcrypto.so.3, done once.
std::expected<cryptoApi, std::string> loadCryptoFrom(const char* library);

// The text of OpenSSL's most recent error, or fallback when there is none;
// the error queue is cleared either way.
std::string lastError(const cryptoApi& api, std::string_view fallback);

}  // namespace tovi::platform
