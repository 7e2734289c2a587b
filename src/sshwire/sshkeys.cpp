#include "sshwire/sshkeys.h"

#include <optional>

#include "base/base64.h"
#include "base/format.h"
#include "base/text.h"
#include "platform/crypto_api.h"

namespace tovi::sshwire {
namespace {

constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kNone = "none";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kArmourWidth = 70;
constexpr std::size_t kBlockSize = 8;

// Appends the big-endian integers and length-prefixed strings of the SSH
// wire format.
class sshWriter {
 public:
  sshWriter& u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out_ += static_cast<char>((v >> shift) & 0xFF);
    return *this;
  }
  sshWriter& str(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_ += s;
    return *this;
  }
  sshWriter& raw(std::string_view s) {
    out_ += s;
    return *this;
  }
  std::string& bytes() { return out_; }

 private:
  std::string out_;
};

// Reads the same format; every read fails once the input runs short.
class sshReader {
 public:
  explicit sshReader(std::string_view in) : in_(in) {}
  std::optional<std::uint64_t> uint(int width) {
    if (in_.size() < static_cast<std::size_t>(width)) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(in_[static_cast<std::size_t>(i)]);
    in_.remove_prefix(static_cast<std::size_t>(width));
    return v;
  }
  std::optional<std::uint32_t> u32() {
    auto v = uint(4);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
  }
  std::optional<std::string_view> str() {
    auto n = u32();
    if (!n || in_.size() < *n) return std::nullopt;
    auto s = in_.substr(0, *n);
    in_.remove_prefix(*n);
    return s;
  }
  // Skips n strings; false when one is missing.
  bool skipStrings(int n) {
    for (int i = 0; i < n; ++i)
      if (!str()) return false;
    return true;
  }
  bool done() const { return in_.empty(); }
  std::string_view rest() const { return in_; }

 private:
  std::string_view in_;
};

std::string opensslError(const platform::cryptoApi& api, std::string_view what) {
  char buf[256] = {0};
  api.ERR_error_string_n(api.ERR_peek_last_error(), buf, sizeof buf);
  api.ERR_clear_error();
  return format("%s：%s", what, buf);
}

// The public key of an Ed25519 seed, through OpenSSL.
std::expected<std::string, std::string> derivePublicKey(const platform::cryptoApi& api, std::string_view seed) {
  EVP_PKEY* pkey = api.EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                    reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
  if (!pkey) return std::unexpected(opensslError(api, "无法载入 Ed25519 私钥"));
  std::string pub(kKeySize, '\0');
  std::size_t len = pub.size();
  const int ok = api.EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(pub.data()), &len);
  api.EVP_PKEY_free(pkey);
  if (ok != 1 || len != kKeySize) return std::unexpected(opensslError(api, "无法取出 Ed25519 公钥"));
  return pub;
}

std::string armour(std::string_view body) {
  const std::string b64 = base64Encode(body);
  std::string out(kBegin);
  out += '\n';
  for (std::size_t i = 0; i < b64.size(); i += kArmourWidth) {
    out += b64.substr(i, kArmourWidth);
    out += '\n';
  }
  out += kEnd;
  out += '\n';
  return out;
}

std::expected<std::string, std::string> unarmour(std::string_view text) {
  text = trimSpace(text);
  // The two markers must not overlap ("-----BEGIN …-----END …-----").
  if (text.size() < kBegin.size() + kEnd.size() || !text.starts_with(kBegin) || !text.ends_with(kEnd))
    return std::unexpected("不是 OpenSSH 格式的私钥");
  text.remove_prefix(kBegin.size());
  text.remove_suffix(kEnd.size());
  auto body = base64Decode(trimSpace(text));
  if (!body) return std::unexpected("私钥的 base64 内容损坏");
  return std::move(*body);
}

std::expected<sshKeyPair, std::string> parsePrivateSection(std::string_view section, std::string_view pubBlob) {
  const auto broken = std::unexpected<std::string>("私钥内容损坏");
  if (section.size() % kBlockSize != 0) return broken;
  sshReader r(section);
  auto check1 = r.u32();
  auto check2 = r.u32();
  if (!check1 || !check2 || *check1 != *check2) return broken;
  auto type = r.str();
  if (!type) return broken;
  if (*type != kEd25519Type) return std::unexpected(format("不支持 %q 类型的私钥", *type));
  auto pk = r.str();
  auto sk = r.str();
  auto comment = r.str();
  if (!pk || !sk || !comment || pk->size() != kKeySize || sk->size() != 2 * kKeySize) return broken;
  if (sk->substr(kKeySize) != *pk || publicKeyBlob(*pk) != pubBlob) return broken;
  const std::string_view padding = r.rest();
  for (std::size_t i = 0; i < padding.size(); ++i)
    if (static_cast<unsigned char>(padding[i]) != i + 1) return broken;
  return sshKeyPair{std::string(sk->substr(0, kKeySize)), std::string(*pk), std::string(*comment)};
}

// The type, base64 and comment of one authorized-keys line.
struct keyLine {
  std::string_view type;
  std::string_view data;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::optional<keyLine> splitKeyLine(std::string_view line) {
  if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  const auto typeEnd = line.find_first_of(" \t");
  if (typeEnd == 0 || typeEnd == std::string_view::npos) return std::nullopt;
  keyLine k{line.substr(0, typeEnd), {}};
  std::size_t start = typeEnd;
  while (start < line.size() && isBlank(line[start])) ++start;
  const auto dataEnd = line.find_first_of(" \t", start);
  k.data = line.substr(start, dataEnd == std::string_view::npos ? std::string_view::npos : dataEnd - start);
  if (k.data.empty()) return std::nullopt;
  return k;
}

// The certified public key of an Ed25519 certificate blob, when the whole
// blob has the certificate's structure.
std::optional<std::string_view> certifiedKey(std::string_view blob, std::string_view lineType) {
  sshReader r(blob);
  auto type = r.str();
  if (!type || *type != lineType || *type != kEd25519CertType) return std::nullopt;
  if (!r.str()) return std::nullopt;  // nonce
  auto pk = r.str();
  if (!pk || pk->size() != kKeySize) return std::nullopt;
  if (!r.uint(8) || !r.u32()) return std::nullopt;          // serial, certificate type
  if (!r.skipStrings(2)) return std::nullopt;               // key id, principals
  if (!r.uint(8) || !r.uint(8)) return std::nullopt;        // validity
  if (!r.skipStrings(5) || !r.done()) return std::nullopt;  // options, extensions, reserved, CA key, signature
  return pk;
}

}  // namespace

result<sshKeyPair> generateSSHKey(std::string_view comment) {
  auto api = platform::loadCrypto();
  if (!api) return err(plainError(api.error()));
  std::string seed(kKeySize, '\0');
  if ((*api)->RAND_priv_bytes(reinterpret_cast<unsigned char*>(seed.data()), static_cast<int>(seed.size())) != 1)
    return err(plainError(opensslError(**api, "无法取得随机数")));
  auto pub = derivePublicKey(**api, seed);
  if (!pub) return err(plainError(pub.error()));
  return sshKeyPair{std::move(seed), std::move(*pub), std::string(comment)};
}

result<std::uint32_t> randomCheckInt() {
  auto api = platform::loadCrypto();
  if (!api) return err(plainError(api.error()));
  unsigned char b[4];
  if ((*api)->RAND_bytes(b, sizeof b) != 1) return err(plainError(opensslError(**api, "无法取得随机数")));
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::string publicKeyBlob(std::string_view publicKey) {
  sshWriter w;
  w.str(kEd25519Type).str(publicKey);
  return std::move(w.bytes());
}

std::string authorizedKeyLine(std::string_view publicKey) {
  return std::string(kEd25519Type) + " " + base64Encode(publicKeyBlob(publicKey));
}

std::string encodePrivateKey(const sshKeyPair& key, std::uint32_t check) {
  sshWriter section;
  section.u32(check).u32(check).str(kEd25519Type).str(key.publicKey).str(key.seed + key.publicKey).str(key.comment);
  for (char pad = 1; section.bytes().size() % kBlockSize != 0; ++pad) section.raw(std::string_view(&pad, 1));
  sshWriter file;
  file.raw(kMagic).str(kNone).str(kNone).str("").u32(1).str(publicKeyBlob(key.publicKey)).str(section.bytes());
  return armour(file.bytes());
}

std::expected<sshKeyPair, std::string> parsePrivateKey(std::string_view text) {
  auto body = unarmour(text);
  if (!body) return std::unexpected(body.error());
  std::string_view rest(*body);
  if (!rest.starts_with(kMagic)) return std::unexpected("不是 OpenSSH 格式的私钥");
  sshReader r(rest.substr(kMagic.size()));
  auto cipher = r.str();
  auto kdf = r.str();
  auto kdfOptions = r.str();
  auto count = r.u32();
  if (!cipher || !kdf || !kdfOptions || !count) return std::unexpected("私钥内容损坏");
  if (*cipher != kNone || *kdf != kNone) return std::unexpected("私钥有密码保护");
  if (*count != 1) return std::unexpected("私钥文件里应该正好有一把钥匙");
  auto pubBlob = r.str();
  auto section = r.str();
  if (!pubBlob || !section || !r.done()) return std::unexpected("私钥内容损坏");
  auto key = parsePrivateSection(*section, *pubBlob);
  if (!key) return key;
  auto api = platform::loadCrypto();
  if (!api) return std::unexpected(api.error());
  auto derived = derivePublicKey(**api, key->seed);
  if (!derived) return std::unexpected(derived.error());
  if (*derived != key->publicKey) return std::unexpected("私钥和公钥对不上");
  return key;
}

bool certifiesKey(std::string_view line, std::string_view blob) {
  auto parts = splitKeyLine(line);
  if (!parts) return false;
  auto decoded = base64Decode(parts->data);
  if (!decoded) return false;
  auto pk = certifiedKey(*decoded, parts->type);
  return pk && publicKeyBlob(*pk) == blob;
}

}  // namespace tovi::sshwire
