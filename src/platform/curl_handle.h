// The one way a libcurl handle is made: every request of the client goes
// through a handle built here, with the same hardening. Redirects are never
// followed, only the named protocols are spoken, the library's own reading
// of the proxy variables never applies (a direct connection unless the
// caller names a proxy), pinned roots are the only roots (no bundle file, no
// certificate directory), the server is verified unless a check of the
// caller's own decides, and the key exchange offers X25519 and P-256 first.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/curl_api.h"

namespace tovi::platform {

// The key-exchange groups in the order offered: the two fast ones first,
// then the others for a server that needs them.
inline constexpr const char* kTLSGroups = "X25519:P-256:P-384:P-521:X448";

struct curlHardening {
  const char* protocols = "https";        // curl's list, e.g. "http,https"
  std::string rootsPEM;                   // the only trusted roots; empty: the system's
  bool verifyPeer = true;                 // false only where the caller checks the peer itself
  long minTLS = CURL_SSLVERSION_DEFAULT;  // or CURL_SSLVERSION_TLSv1_2, _TLSv1_3
};

// An easy handle, cleaned up with its owner (which closes its connections).
class curlHandle {
 public:
  static std::expected<curlHandle, std::string> make(const curlHardening& h);

  curlHandle(curlHandle&& o) noexcept;
  curlHandle& operator=(curlHandle&& o) noexcept;
  curlHandle(const curlHandle&) = delete;
  curlHandle& operator=(const curlHandle&) = delete;
  ~curlHandle();

  CURL* get() const { return easy_; }
  const curlApi& api() const { return *api_; }
  template <class T>
  void set(CURLoption opt, T value) const {
    api_->easySetopt(easy_, opt, value);
  }
  // One transfer with the options set so far.
  CURLcode perform() const {
    errors_[0] = 0;
    return api_->easyPerform(easy_);
  }
  // The library's text for the last failure of this handle.
  std::string errorText(CURLcode rc) const;

 private:
  curlHandle(const curlApi* api, CURL* easy);

  const curlApi* api_ = nullptr;
  CURL* easy_ = nullptr;
  std::unique_ptr<char[]> errors_;
};

}  // namespace tovi::platform
