// libcurl, loaded with dlopen the first time a remote request needs it, so
// that commands which never leave the machine do not pay for its start-up.
// Only the functions the remote transport calls are resolved.
#pragma once

#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <expected>
#include <string>

namespace tovi::platform {

struct curlApi {
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL*);
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*easyStrerror)(CURLcode);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
  // libssl's SSL_get_peer_cert_chain, from the copy libcurl loaded: the
  // server's certificates as sent, for a check of our own after the
  // handshake. Null when it could not be found.
  void* (*sslPeerChain)(const void* ssl) = nullptr;
};

// The loaded library (global initialisation done once), or why it could not
// be loaded.
std::expected<const curlApi*, std::string> loadCurl();

}  // namespace tovi::platform
