// Release signing: key list texts, the signature record and the check of a
// signature made with a key generated here.
#include "downloads/signing.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "support/signing.h"

namespace tovi::downloads {
namespace {

using testing::signingKey;

// Gives the base64 text of 32 equal bytes, the length of an ed25519 public key. Different letters
// give different keys whose origin is easy to tell in a failure.
std::string key32(char c) { return base64Encode(std::string(32, c)); }

// A spec is either a comma-separated list of id:key entries or a JSON object. In the list, blanks
// around ids and keys are trimmed and empty entries are skipped; a repeated id is refused and does
// not overwrite the first key. An empty or blank spec is a valid, empty set.
TEST(SigningKeys, ListAndObjectForms) {
  struct specCase {
    std::string spec;
    std::vector<std::string> ids;  // when it parses
    std::string error;             // otherwise
  };
  const std::string a = key32('a'), b = key32('b');
  const specCase cases[] = {
      {"", {}, ""},
      {"  \t ", {}, ""},
      {" r1 : " + a + " ,, ,r2:" + b + " ", {"r1", "r2"}, ""},
      {R"( {"r1":")" + a + R"(","r 2":")" + b + R"("} )", {"r 2", "r1"}, ""},
      {"r1:" + a + ",r1:" + b, {}, R"(downloads: duplicate signing key_id "r1")"},
      {"r1:" + a + ",nocolon", {}, R"(downloads: invalid signing pubkey entry "nocolon" (expected key_id:base64))"},
      {"short:" + base64Encode(std::string(31, 'x')),
       {},
       R"(downloads: key "short": downloads: invalid ed25519 public key)"},
      {"bad:not-base64!", {}, R"(downloads: key "bad": downloads: invalid ed25519 public key)"},
      {" :" + a, {}, "downloads: empty signing key_id"},
      {R"({" ":")" + a + R"("})", {}, "downloads: empty signing key_id"},
      {R"({"r1":1})", {}, ""},  // a JSON error: its text is the reader's
      {"{broken", {}, ""},
  };
  for (const auto& c : cases) {
    auto got = parseSignPubKeysSpec(c.spec);
    // A row with a brace, no ids and no error text marks a JSON failure. For these only the fixed
    // prefix is compared, since the rest is the JSON reader's wording.
    const bool jsonError = c.spec.find("{") != std::string::npos && c.ids.empty() && c.error.empty();
    if (jsonError) {
      ASSERT_FALSE(got) << c.spec;
      EXPECT_TRUE(got.error().starts_with("downloads: parse signing pubkeys JSON: ")) << got.error();
      continue;
    }
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.spec;
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << c.spec << ": " << got.error();
    std::vector<std::string> ids;
    for (const auto& [id, key] : *got) {
      ids.push_back(id);
      EXPECT_EQ(key.size(), 32u);
    }
    EXPECT_EQ(ids, c.ids) << c.spec;
  }
}

// The environment is passed in as a function, and the counter it captures by reference shows
// whether it was called. Comparing the keys alone could not show that the variable was left
// unread.
TEST(SigningKeys, TheEnvironmentIsReadOnlyWithoutABuiltInKey) {
  const std::string builtIn = "rel:" + key32('r');
  int reads = 0;
  auto env = [&reads](std::string text) {
    return [&reads, text] {
      ++reads;
      return text;
    };
  };
  auto withKey = trustedKeys(builtIn, env("dev:" + key32('d')));
  ASSERT_TRUE(withKey);
  EXPECT_EQ(withKey->size(), 1u);
  EXPECT_EQ(withKey->count("rel"), 1u);
  EXPECT_EQ(reads, 0) << "with a built-in key the variable is never read";

  EXPECT_EQ(trustedKeys("", env("dev:" + key32('d')))->count("dev"), 1u);
  EXPECT_TRUE(trustedKeys("", env(""))->empty());
  // A malformed built-in list is an error and does not fall back to the environment, although the
  // environment holds a valid key here.
  EXPECT_FALSE(trustedKeys("broken", env("dev:" + key32('d'))));
  EXPECT_FALSE(trustedKeys("", env("broken")));
}

// The third row is wrong in all three fields and must report the missing key_id, which fixes the
// order of the checks. Blanks around the id and the signature are tolerated, but the algorithm
// must match by exact case. Bad base64 and a signature of 63 bytes instead of 64 give the same
// message.
TEST(ManifestSignature, RecordChecksInOrder) {
  const std::string sig64 = base64Encode(std::string(64, 's'));
  struct recordCase {
    std::string body;
    std::string error;  // empty: accepted
  };
  const recordCase cases[] = {
      {R"({"key_id":"r1","algorithm":"ed25519","signature":" )" + sig64 + R"( "})", ""},
      {R"({"KEY_ID":" r1 ","Algorithm":"ed25519","signature":")" + sig64 + R"("})", ""},
      {R"({"key_id":"  ","algorithm":"x","signature":""})", "downloads: manifest signature missing key_id"},
      {R"({"key_id":"r1","algorithm":"Ed25519","signature":")" + sig64 + R"("})",
       R"(downloads: unsupported manifest signature algorithm: "Ed25519")"},
      {R"({"key_id":"r1","algorithm":"ed25519","signature":")" + base64Encode(std::string(63, 's')) + R"("})",
       "downloads: invalid manifest signature"},
      {R"({"key_id":"r1","algorithm":"ed25519","signature":"@@@"})", "downloads: invalid manifest signature"},
  };
  for (const auto& c : cases) {
    auto got = parseManifestSignature(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.body << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error(), c.error);
    }
  }
  EXPECT_FALSE(parseManifestSignature("[]"));
  EXPECT_FALSE(parseManifestSignature("not json"));
}

TEST(ManifestSignature, VerifiesOnlyTheExactBytesWithATrustedKey) {
  // Two separately generated keys share the id "r1", so a signature by stranger finds a key under
  // its id and must then fail on the signature itself.
  const signingKey release("r1"), stranger("r1");
  const std::string manifest = R"({"version":"2.14.0","files":{}})";
  const keyMap trusted = *parseSignPubKeysSpec(release.listEntry());
  // Builds the signature through the JSON record and its parser, so the accepted case covers the
  // whole path from signing to verification.
  auto sigOf = [](const signingKey& k, std::string_view data) {
    return *parseManifestSignature(k.signatureBody(data));
  };

  EXPECT_TRUE(verifyManifestSignature(manifest, sigOf(release, manifest), trusted));

  struct refusal {
    const char* what;
    std::string bytes;
    manifestSignature sig;
    keyMap keys;
    std::string error;
  };
  // The id is changed after parsing because the parser trims it. This shows that verification does
  // its own exact lookup and neither trims nor relies on the parser having done so.
  manifestSignature spaced = sigOf(release, manifest);
  spaced.keyID = " r1";
  manifestSignature upper = sigOf(release, manifest);
  // The algorithm is likewise checked again during verification, so a record built without the
  // parser cannot name another one.
  upper.algorithm = "ED25519";
  // Each row changes one thing from the accepted case above. A changed or lengthened manifest
  // keeps its old signature and fails, so not even a trailing newline is ignored. The empty
  // manifest is refused although its signature was made over those same empty bytes. An empty key
  // set has its own message, distinct from an unknown id.
  const refusal cases[] = {
      {"tampered", R"({"version":"9.14.0","files":{}})", sigOf(release, manifest), trusted,
       "downloads: invalid manifest signature"},
      {"one byte added", manifest + "\n", sigOf(release, manifest), trusted, "downloads: invalid manifest signature"},
      {"another key of the same id", manifest, sigOf(stranger, manifest), trusted,
       "downloads: invalid manifest signature"},
      {"untrusted id", manifest, sigOf(signingKey("r2"), manifest), trusted,
       R"(downloads: unknown manifest signing key_id: "r2")"},
      {"id not trimmed", manifest, spaced, trusted, R"(downloads: unknown manifest signing key_id: " r1")"},
      {"algorithm", manifest, upper, trusted, R"(downloads: unsupported manifest signature algorithm: "ED25519")"},
      {"no keys", manifest, sigOf(release, manifest), {}, "downloads: no trusted manifest signing keys configured"},
      {"empty manifest", "", sigOf(release, ""), trusted, "downloads: invalid manifest signature"},
  };
  for (const auto& c : cases) {
    auto got = verifyManifestSignature(c.bytes, c.sig, c.keys);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace tovi::downloads
