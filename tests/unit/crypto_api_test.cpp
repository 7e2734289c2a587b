// libcrypto loaded on first use: the table resolves against the process's
// one copy, a library that will not load is a plain message, and commands
// that stay on the machine load no OpenSSL at all.
#include "platform/crypto_api.h"

#include <gtest/gtest.h>

#include "support/binary.h"
#include "support/harness.h"

namespace tovi::platform {
namespace {

TEST(CryptoApi, ResolvesTheProcessesOneLibcrypto) {
  auto lib = loadCrypto();
  ASSERT_TRUE(lib) << lib.error();
  // The tests link libcrypto themselves: the loaded table must point into
  // that same copy, not a second one.
  EXPECT_EQ((*lib)->X509_free, &::X509_free);
  EXPECT_EQ((*lib)->CRYPTO_free, &::CRYPTO_free);
  EXPECT_EQ(loadCrypto().value(), *lib);  // loaded once
}

TEST(CryptoApi, ALibraryThatWillNotLoadIsAPlainMessage) {
  struct loadCase {
    const char* library;
    std::string wantPrefix;
    std::string wantPart;
  };
  const loadCase cases[] = {
      {"libtovi-absent.so.9", "无法加载 OpenSSL（libtovi-absent.so.9）：", "libtovi-absent.so.9"},
      {"libc.so.6", "无法加载 OpenSSL（libc.so.6）：", "undefined symbol: ASN1_TIME_to_tm"},
  };
  for (const auto& c : cases) {
    auto lib = loadCryptoFrom(c.library);
    ASSERT_FALSE(lib) << c.library;
    EXPECT_TRUE(lib.error().starts_with(c.wantPrefix)) << lib.error();
    EXPECT_NE(lib.error().find(c.wantPart), std::string::npos) << lib.error();
  }
}

TEST(CryptoApi, LocalCommandsLoadNoOpenSSL) {
  testing::tempDir home;
  for (const char* command : {"version", "--help"}) {
    testing::binaryRun run;
    run.args = {command};
    run.env = {{"HOME", home.path()},
               {"TOVI_NO_UPDATE", "1"},
               {"TOVI_CONFIG_DIR", home.path() + "/cfg"},
               {"LD_DEBUG", "libs"},
               {"PATH", "/usr/bin:/bin"}};
    const std::string loaded = testing::runBinary(run).err;
    ASSERT_NE(loaded.find("calling init"), std::string::npos) << "LD_DEBUG gave nothing to check";
    EXPECT_EQ(loaded.find("libcrypto"), std::string::npos) << command;
    EXPECT_EQ(loaded.find("libssl"), std::string::npos) << command;
    EXPECT_EQ(loaded.find("libcurl"), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace tovi::platform
