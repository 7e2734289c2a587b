// The user's SSH key and the certificates issued for it: Ed25519 key
// generation, the OpenSSH private-key file (unencrypted, PEM-armoured), the
// one-line authorized-keys form of the public key, and the check that a
// certificate line certifies exactly this key.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace tovi::sshwire {

inline constexpr std::string_view kEd25519Type = "ssh-ed25519";
inline constexpr std::string_view kEd25519CertType = "ssh-ed25519-cert-v01@openssh.com";
inline constexpr std::string_view kSSHKeyComment = "tovi";

// An Ed25519 key: the 32-byte seed, the 32-byte public key and its comment.
struct sshKeyPair {
  std::string seed;
  std::string publicKey;
  std::string comment;
};

// A fresh key from the cryptographic random source, with the comment.
result<sshKeyPair> generateSSHKey(std::string_view comment);

// A random check-int for encodePrivateKey.
result<std::uint32_t> randomCheckInt();

// The OpenSSH private-key file of the key, unencrypted; check is the
// check-int that guards the private section.
std::string encodePrivateKey(const sshKeyPair& key, std::uint32_t check);

// The same form read back; the error says what is wrong with the text.
std::expected<sshKeyPair, std::string> parsePrivateKey(std::string_view text);

// The SSH wire encoding of an Ed25519 public key: string type, string key.
std::string publicKeyBlob(std::string_view publicKey);

// "ssh-ed25519 " and the base64 of the blob, no comment, no line feed.
std::string authorizedKeyLine(std::string_view publicKey);

// True when line is one authorized-keys line (type, base64, optional
// comment) holding an OpenSSH certificate whose certified key, in its wire
// encoding, is blob byte for byte. Neither the signature nor the validity
// nor the principals are looked at.
bool certifiesKey(std::string_view line, std::string_view blob);

}  // namespace tovi::sshwire
