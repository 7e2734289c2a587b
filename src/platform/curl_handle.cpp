/*
 * Creates libcurl easy handles with a common set of options and owns them as move-only objects.
 * make() takes the function table from loadCurl(), creates the handle and applies the options.
 * Callers then add their own through set() before perform().
 */
#include "platform/curl_handle.h"

#include <memory>
#include <utility>

namespace tovi::platform {

std::expected<curlHandle, std::string> curlHandle::make(const curlHardening& h) {
  auto api = loadCurl();
  if (!api) return std::unexpected(api.error());
  CURL* easy = (*api)->easyInit();
  if (!easy) return std::unexpected(std::string("libcurl: cannot create a handle"));
  curlHandle c(*api, easy);
  // libcurl keeps this pointer and writes to it during transfers. The buffer is on the heap, so
  // its address survives a move of the curlHandle.
  c.set(CURLOPT_ERRORBUFFER, c.errors_.get());
  c.set(CURLOPT_NOSIGNAL, 1L);
  c.set(CURLOPT_PROTOCOLS_STR, h.protocols);
  c.set(CURLOPT_REDIR_PROTOCOLS_STR, h.protocols);
  c.set(CURLOPT_FOLLOWLOCATION, 0L);
  c.set(CURLOPT_PROXY, "");
  c.set(CURLOPT_NOPROXY, "");
  c.set(CURLOPT_SSLVERSION, h.minTLS);
  c.set(CURLOPT_SSL_EC_CURVES, kTLSGroups);
  c.set(CURLOPT_SSL_VERIFYPEER, h.verifyPeer ? 1L : 0L);
  c.set(CURLOPT_SSL_VERIFYHOST, h.verifyPeer ? 2L : 0L);
  if (!h.rootsPEM.empty()) {
    c.set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    c.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    // CURL_BLOB_COPY makes libcurl take its own copy, so h need not outlive this call.
    curl_blob roots{const_cast<char*>(h.rootsPEM.data()), h.rootsPEM.size(), CURL_BLOB_COPY};
    c.set(CURLOPT_CAINFO_BLOB, &roots);
  }
  return c;
}

curlHandle::curlHandle(const curlApi* api, CURL* easy)
    : api_(api), easy_(easy), errors_(std::make_unique<char[]>(CURL_ERROR_SIZE)) {
  errors_[0] = 0;
}

curlHandle::curlHandle(curlHandle&& o) noexcept
    : api_(o.api_), easy_(std::exchange(o.easy_, nullptr)), errors_(std::move(o.errors_)) {}

curlHandle& curlHandle::operator=(curlHandle&& o) noexcept {
  if (this != &o) {
    if (easy_) api_->easyCleanup(easy_);
    api_ = o.api_;
    easy_ = std::exchange(o.easy_, nullptr);
    errors_ = std::move(o.errors_);
  }
  return *this;
}

curlHandle::~curlHandle() {
  if (easy_) api_->easyCleanup(easy_);
}

std::string curlHandle::errorText(CURLcode rc) const {
  // An empty buffer means libcurl left no detail, so the general text for rc is used.
  return errors_ && errors_[0] ? std::string(errors_.get()) : std::string(api_->easyStrerror(rc));
}

}  // namespace tovi::platform
