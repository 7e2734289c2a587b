#include "sshwire/sshkeys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/base64.h"
#include "platform/private_files.h"
#include "support/harness.h"
#include "support/sshkeygen.h"

namespace tovi::sshwire {
namespace {

using testing::sshKeygen;
using testing::tempDir;

sshKeyPair freshKey() {
  auto key = generateSSHKey(kSSHKeyComment);
  EXPECT_TRUE(key) << key.error().msg;
  return *key;
}

TEST(SSHKeys, SSHKeygenReadsTheEncodedKey) {
  const sshKeyPair key = freshKey();
  tempDir d;
  const std::string path = d.write("ssh_key", encodePrivateKey(key, 0x01020304));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto pub = sshKeygen({"-y", "-f", path});
  ASSERT_EQ(pub.status, 0);
  EXPECT_EQ(pub.out, authorizedKeyLine(key.publicKey) + " tovi\n");
  auto fingerprint = sshKeygen({"-l", "-f", path});
  ASSERT_EQ(fingerprint.status, 0);
  EXPECT_NE(fingerprint.out.find(" tovi (ED25519)"), std::string::npos) << fingerprint.out;
}

TEST(SSHKeys, ArmourWrapsAtSeventyColumns) {
  const std::string text = encodePrivateKey(freshKey(), 7);
  ASSERT_TRUE(text.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  ASSERT_TRUE(text.ends_with("\n-----END OPENSSH PRIVATE KEY-----\n"));
  const auto firstBreak = text.find('\n');
  EXPECT_EQ(text.find('\n', firstBreak + 1) - firstBreak - 1, 70u);
}

TEST(SSHKeys, RoundTripAndKeysMadeBySSHKeygen) {
  const sshKeyPair key = freshKey();
  auto back = parsePrivateKey(encodePrivateKey(key, 99));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->seed, key.seed);
  EXPECT_EQ(back->publicKey, key.publicKey);
  EXPECT_EQ(back->comment, "tovi");

  tempDir d;
  ASSERT_EQ(sshKeygen({"-q", "-t", "ed25519", "-N", "", "-C", "made elsewhere", "-f", d.file("k")}).status, 0);
  auto theirs = parsePrivateKey(*platform::readFile(d.file("k")));
  ASSERT_TRUE(theirs) << theirs.error();
  EXPECT_EQ(authorizedKeyLine(theirs->publicKey) + " made elsewhere\n", *platform::readFile(d.file("k.pub")));
}

TEST(SSHKeys, UnusableKeyFilesAreRefused) {
  tempDir d;
  ASSERT_EQ(sshKeygen({"-q", "-t", "ed25519", "-N", "secret", "-f", d.file("locked")}).status, 0);
  ASSERT_EQ(sshKeygen({"-q", "-t", "ecdsa", "-N", "", "-f", d.file("ecdsa")}).status, 0);
  const std::string good = encodePrivateKey(freshKey(), 5);
  std::string flipped = good;
  flipped[200] = flipped[200] == 'A' ? 'B' : 'A';  // inside the private section
  const struct {
    std::string name, text, why;
  } cases[] = {
      {"encrypted", *platform::readFile(d.file("locked")), "私钥有密码保护"},
      {"other type", *platform::readFile(d.file("ecdsa")), "不支持 \"ecdsa-sha2-nistp256\" 类型的私钥"},
      {"not armoured", "hello", "不是 OpenSSH 格式的私钥"},
      {"overlapping markers", "-----BEGIN OPENSSH PRIVATE KEY-----END OPENSSH PRIVATE KEY-----",
       "不是 OpenSSH 格式的私钥"},
      {"bad base64", "-----BEGIN OPENSSH PRIVATE KEY-----\n!!!!\n-----END OPENSSH PRIVATE KEY-----\n",
       "私钥的 base64 内容损坏"},
      {"truncated", good.substr(0, 100) + "\n-----END OPENSSH PRIVATE KEY-----\n", ""},
      {"altered", flipped, ""},
  };
  for (const auto& c : cases) {
    auto r = parsePrivateKey(c.text);
    ASSERT_FALSE(r) << c.name;
    if (!c.why.empty()) {
      EXPECT_EQ(r.error(), c.why) << c.name;
    }
  }
}

TEST(SSHKeys, CertificateMustCertifyThisKey) {
  const sshKeyPair key = freshKey();
  const std::string line = authorizedKeyLine(key.publicKey);
  const std::string blob = publicKeyBlob(key.publicKey);
  testing::sshCA ca;
  const std::string cert = ca.sign(line);
  const std::string base64 = testing::words(cert).at(1);
  ASSERT_TRUE(base64Decode(base64));
  const std::string other = ca.sign(ca.otherKey());
  const auto truncated = base64Encode(base64Decode(base64)->substr(0, 200));
  const struct {
    std::string name, line;
    bool ok;
  } cases[] = {
      {"issued for the key", cert, true},
      {"with a comment", cert + " user@host", true},
      {"tab separated", "ssh-ed25519-cert-v01@openssh.com\t" + base64, true},
      {"issued for another key", other, false},
      {"the plain key", line, false},
      {"a second line", cert + "\n" + cert, false},
      {"carriage return", cert + "\r", false},
      {"type differs from the blob", "ssh-ed25519 " + base64, false},
      {"truncated blob", "ssh-ed25519-cert-v01@openssh.com " + truncated, false},
      {"trailing bytes", "ssh-ed25519-cert-v01@openssh.com " + base64Encode(*base64Decode(base64) + "x"), false},
      {"not base64", "ssh-ed25519-cert-v01@openssh.com AAAA*", false},
      {"type alone", "ssh-ed25519-cert-v01@openssh.com", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(certifiesKey(c.line, blob), c.ok) << c.name;
}

}  // namespace
}  // namespace tovi::sshwire
