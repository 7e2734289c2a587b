/*
 * Loads libcurl at run time and fills a table of its function pointers, once per process. The
 * first loadCurl() call runs load(), which opens the library, looks up the symbols and runs
 * libcurl's global initialisation last. An empty error string is what marks success, so a required
 * step that fails has to write one.
 */
#include "platform/curl_api.h"

#include <dlfcn.h>

#include "base/format.h"

namespace tovi::platform {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct loaded {
  curlApi api{};
  std::string error;  // empty when loaded
};

template <class Fn>
bool resolve(void* lib, const char* name, Fn& out, std::string& error) {
  void* sym = ::dlsym(lib, name);
  if (!sym) {
    error = format("%s: missing %s", kLibrary, name);
    return false;
  }
  out = reinterpret_cast<Fn>(sym);
  return true;
}

loaded load() {
  loaded l;
  // The library stays loaded for the life of the process.
  void* lib = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    l.error = format("cannot load %s: %s", kLibrary, why ? why : "unknown error");
    return l;
  }
  CURLcode (*globalInit)(long) = nullptr;
  curlApi& a = l.api;
  // The chain stops at the first missing symbol, so the error names that one, and loadCurl() then
  // withholds the half-filled table.
  if (!resolve(lib, "curl_global_init", globalInit, l.error) || !resolve(lib, "curl_easy_init", a.easyInit, l.error) ||
      !resolve(lib, "curl_easy_cleanup", a.easyCleanup, l.error) ||
      !resolve(lib, "curl_easy_setopt", a.easySetopt, l.error) ||
      !resolve(lib, "curl_easy_perform", a.easyPerform, l.error) ||
      !resolve(lib, "curl_easy_getinfo", a.easyGetinfo, l.error) ||
      !resolve(lib, "curl_easy_strerror", a.easyStrerror, l.error) ||
      !resolve(lib, "curl_slist_append", a.slistAppend, l.error) ||
      !resolve(lib, "curl_slist_free_all", a.slistFreeAll, l.error))
    return l;
  // libcurl's own TLS library, already loaded with it.
  if (void* ssl = ::dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
    a.sslPeerChain = reinterpret_cast<void* (*)(const void*)>(::dlsym(ssl, "SSL_get_peer_cert_chain"));
  if (CURLcode rc = globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    l.error = format("%s: global initialisation failed (%d)", kLibrary, static_cast<int>(rc));
  return l;
}

}  // namespace

std::expected<const curlApi*, std::string> loadCurl() {
  // A function-local static is initialised once, even with several threads calling. A failure is
  // kept too: later calls return the same error without trying again.
  static const loaded lib = load();
  if (!lib.error.empty()) return std::unexpected(lib.error);
  return &lib.api;
}

}  // namespace tovi::platform
