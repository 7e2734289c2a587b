#include "platform/crypto_api.h"

#include <dlfcn.h>

#include "base/format.h"

// The exported name of a listed function: an alias macro is expanded first.
#define TOVI_CRYPTO_SYMBOL_TEXT(name) #name
#define TOVI_CRYPTO_SYMBOL(name) TOVI_CRYPTO_SYMBOL_TEXT(name)

namespace tovi::platform {
namespace {

constexpr const char* kLibrary = "libcrypto.so.3";

std::string loadError(const char* library, const char* why) {
  return format("无法加载 OpenSSL（%s）：%s", library, why ? why : "unknown error");
}

template <class Fn>
bool resolve(void* lib, const char* name, Fn& out) {
  ::dlerror();
  void* sym = ::dlsym(lib, name);
  if (!sym) return false;
  out = reinterpret_cast<Fn>(sym);
  return true;
}

struct loaded {
  cryptoApi api{};
  std::string error;  // empty when loaded
};

loaded loadOnce() {
  loaded l;
  if (auto api = loadCryptoFrom(kLibrary))
    l.api = *api;
  else
    l.error = std::move(api.error());
  return l;
}

}  // namespace

std::expected<cryptoApi, std::string> loadCryptoFrom(const char* library) {
  // Local scope: nothing else resolves symbols against it. The library stays
  // loaded for the life of the process.
  void* lib = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::unexpected(loadError(library, ::dlerror()));
  cryptoApi api;
#define TOVI_CRYPTO_RESOLVE(name) \
  if (!resolve(lib, TOVI_CRYPTO_SYMBOL(name), api.name)) return std::unexpected(loadError(library, ::dlerror()));
  TOVI_CRYPTO_FUNCTIONS(TOVI_CRYPTO_RESOLVE)
#undef TOVI_CRYPTO_RESOLVE
  return api;
}

std::string lastError(const cryptoApi& api, std::string_view fallback) {
  const unsigned long e = api.ERR_peek_last_error();
  std::string text(fallback);
  if (e != 0) {
    char buf[256];
    api.ERR_error_string_n(e, buf, sizeof buf);
    text = buf;
  }
  api.ERR_clear_error();
  return text;
}

std::expected<const cryptoApi*, std::string> loadCrypto() {
  static const loaded lib = loadOnce();
  if (!lib.error.empty()) return std::unexpected(lib.error);
  return &lib.api;
}

}  // namespace tovi::platform
