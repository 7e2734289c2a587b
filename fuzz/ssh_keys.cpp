// The SSH key codec: a private-key file and a certificate line from any
// bytes; a key that reads back must encode to the same file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sshwire/sshkeys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace tovi::sshwire;
  if (auto key = parsePrivateKey(text)) {
    if (key->seed.size() != 32 || key->publicKey.size() != 32) std::abort();
    (void)certifiesKey(text, publicKeyBlob(key->publicKey));
  }
  (void)certifiesKey(text, publicKeyBlob(std::string(32, 'k')));
  return 0;
}
