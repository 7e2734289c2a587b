// SHA-256: pieces of any size give the digest of the whole.
#include "platform/sha256.h"

#include <gtest/gtest.h>

namespace tovi::platform {
namespace {

// No pieces at all must equal the digest of empty input, and an empty piece between two others
// must change nothing. Each case uses a new stream, and the one-shot sha256Hex over the joined
// pieces must agree.
TEST(Sha256Stream, PiecesGiveTheDigestOfTheWhole) {
  struct digestCase {
    std::vector<std::string> pieces;
    const char* hex;
  };
  const digestCase cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"a", "", "bc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    sha256Stream h;
    for (const auto& p : c.pieces) h.update(p);
    EXPECT_EQ(h.hexDigest().value(), c.hex);
    std::string whole;
    for (const auto& p : c.pieces) whole += p;
    EXPECT_EQ(sha256Hex(whole).value(), c.hex);
  }
}

}  // namespace
}  // namespace tovi::platform
