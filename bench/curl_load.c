/* What the first remote request pays before it connects: dlopen of libcurl
 * and its global initialisation, the way tovi loads it. */
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdio.h>

int main(void) {
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  CURLcode (*init)(long) = (CURLcode(*)(long))dlsym(lib, "curl_global_init");
  return init && init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? 0 : 1;
}
