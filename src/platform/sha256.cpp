/*
 * Hashes data with SHA-256 through libcrypto functions obtained at run time. The first update or
 * hexDigest starts the stream. A failure while starting or updating is kept in the state; from
 * then on updates do nothing and hexDigest returns that error. sha256Hex takes the same path with
 * a single piece.
 */
#include "platform/sha256.h"

#include "base/text.h"
#include "platform/crypto_api.h"

namespace tovi::platform {
namespace {

struct mdCtxFree {
  const cryptoApi* api;
  void operator()(EVP_MD_CTX* c) const { api->EVP_MD_CTX_free(c); }
};
using mdCtxPtr = std::unique_ptr<EVP_MD_CTX, mdCtxFree>;

}  // namespace

std::expected<std::string, std::string> sha256Hex(std::string_view data) {
  sha256Stream h;
  h.update(data);
  return h.hexDigest();
}

struct sha256Stream::state {
  const cryptoApi* api = nullptr;
  mdCtxPtr ctx{nullptr, {nullptr}};
  std::string error;
  bool started = false;

  void start() {
    started = true;
    auto lib = loadCrypto();
    if (!lib) {
      error = lib.error();
      return;
    }
    api = *lib;
    ctx = mdCtxPtr(api->EVP_MD_CTX_new(), {api});
    if (!ctx || api->EVP_DigestInit_ex(ctx.get(), api->EVP_sha256(), nullptr) != 1)
      error = lastError(*api, "EVP_DigestInit_ex failed");
  }
};

sha256Stream::sha256Stream() : s_(std::make_unique<state>()) {}
sha256Stream::~sha256Stream() = default;

void sha256Stream::update(std::string_view piece) {
  if (!s_->started) s_->start();
  if (!s_->error.empty() || piece.empty()) return;
  if (s_->api->EVP_DigestUpdate(s_->ctx.get(), piece.data(), piece.size()) != 1)
    s_->error = lastError(*s_->api, "EVP_DigestUpdate failed");
}

std::expected<std::string, std::string> sha256Stream::hexDigest() {
  // No update need have come before: the stream is then started here and gives the digest of zero
  // bytes.
  if (!s_->started) s_->start();
  if (!s_->error.empty()) return std::unexpected(s_->error);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (s_->api->EVP_DigestFinal_ex(s_->ctx.get(), md, &n) != 1)
    return std::unexpected(lastError(*s_->api, "EVP_DigestFinal_ex failed"));
  std::string hex = hexLower(std::string_view(reinterpret_cast<const char*>(md), n));
  // A finalised context takes no more data, so this marker turns a later update into a no-op and a
  // second hexDigest into an error.
  s_->error = "digest already taken";
  return hex;
}

}  // namespace tovi::platform
