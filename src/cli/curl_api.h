// libcurl, loaded with dlopen the first time a remote request needs it, so
// that commands which never leave the machine do not pay for its start-up.
// Only the functions the remote transport calls are resolved.
#pragma once

#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <expected>
#include <string>

namespace tovi::cli {

struct curlApi {
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL*);
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*easyStrerror)(CURLcode);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
};

// The loaded library (global initialisation done once), or why it could not
// be loaded.
std::expected<const curlApi*, std::string> loadCurl();

}  // namespace tovi::cli
