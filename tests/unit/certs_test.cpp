/*
 * Checks the base64 codec and the handling of client certificates against throwaway authorities
 * created inside each test. An authority issues a certificate and key, its own PEM becomes the
 * root pool, and the pair is then checked against that pool at a chosen time. Other tests follow
 * the steps around that check: joining a PEM chain with its key, building a signing request from
 * the key, and reading a pool out of mixed text. Each test makes its own authorities, so no state
 * passes between them.
 */
#include "broker/certs.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "support/testcerts.h"

namespace tovi::cli {
namespace {

using namespace tovi::broker;

using testing::inDays;
using testing::testCA;

TEST(Base64, RoundTripsAndRefusesMalformedText) {
  // Lengths from zero to six run through every remainder modulo three, and so through every amount
  // of padding.
  for (std::string_view s : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\x00\x10"}) {
    EXPECT_EQ(base64Decode(base64Encode(s)), std::string(s));
  }
  EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), "foobar");  // line breaks are skipped
  // In turn: missing padding, data after padding within a group, a group with a single data
  // character, a blank, more data after the padded end, and the URL alphabet. Line breaks are the
  // only foreign characters accepted here.
  for (std::string_view bad : {"Zm8", "Zm=8", "Z===", "Zm9v YmFy", "Zm8=Zm8=", "-_-_"}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

// Each row spoils one condition: the key must belong to the certificate, the certificate must
// chain to the roots, be meant for clients, and be valid at the given time.
TEST(ClientCertCheck, RefusesWhatDoesNotChainOrPair) {
  testCA ca("roots");
  testCA other("other");
  const auto mine = ca.client("h", inDays(90));
  const auto roots = poolFromPEM(ca.certPEM());
  const auto serverOnly = ca.server({"h"}, {});
  struct checkCase {
    const char* name;
    std::string cert;
    std::string key;
    std::chrono::system_clock::time_point at;
    // Only the start is compared, so a row can stop at "x509: " or "tls: " where the rest of the
    // wording does not matter.
    std::string wantPrefix;  // "" for success
  };
  const checkCase cases[] = {
      {"good", mine.certPEM, mine.keyPEM, std::chrono::system_clock::now(), ""},
      {"certificate of another key", other.client("h", inDays(90)).certPEM, mine.keyPEM,
       std::chrono::system_clock::now(), "broker 返回的证书无效：tls: private key does not match public key"},
      {"another CA, own key", "", "", std::chrono::system_clock::now(), "broker 返回的证书无效：x509: "},
      {"server certificate", serverOnly.certPEM, serverOnly.keyPEM, std::chrono::system_clock::now(),
       "broker 返回的证书无效：x509: unsuitable certificate purpose"},
      {"expired at the time", mine.certPEM, mine.keyPEM, inDays(91),
       "broker 返回的证书无效：x509: certificate has expired"},
      {"not PEM", "garbage", mine.keyPEM, std::chrono::system_clock::now(), "broker 返回的证书无效：tls: "},
  };
  const auto foreign = other.client("h", inDays(90));
  // Copied by value because the row for the other authority leaves its PEM fields empty and they
  // are filled in here. That pair matches its own key, so only the chain can fail.
  for (auto c : cases) {
    if (c.cert.empty()) {
      c.cert = foreign.certPEM;
      c.key = foreign.keyPEM;
    }
    auto r = checkClientCert(c.cert, c.key, roots, c.at);
    if (c.wantPrefix.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().msg;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().msg.starts_with(c.wantPrefix)) << c.name << ": " << r.error().msg;
    }
  }
}

TEST(ClientCertCheck, PairKeepsTheLeafAndItsEnd) {
  testCA ca("roots");
  const auto end = inDays(29);
  const auto mine = ca.client("h", end);
  // The leaf comes first and the authority follows, as in a served chain. Both must be kept, and
  // chainPEM must equal the input text byte for byte.
  auto pair = pairCertificate(mine.certPEM + ca.certPEM(), mine.keyPEM);
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->chain.size(), 2u);
  // Certificates store whole seconds, so the end can differ from the requested instant by a
  // fraction of one.
  EXPECT_LE(std::chrono::abs(pair->notAfter - end), std::chrono::seconds(1));
  EXPECT_EQ(pair->chainPEM, mine.certPEM + ca.certPEM());
}

TEST(ClientCertCheck, RequestCarriesOnlyTheCommonName) {
  testCA ca("roots");
  const auto mine = ca.client("h", inDays(90));
  auto pair = pairCertificate(mine.certPEM, mine.keyPEM);
  ASSERT_TRUE(pair);
  for (std::string host : {"host-1", ""}) {
    auto der = makeCSR(pair->key.get(), host);
    ASSERT_TRUE(der);
    const auto subject = testing::inspectRequest(*der);
    EXPECT_TRUE(subject.signatureValid);
    EXPECT_EQ(subject.commonName, host);
    // An empty host gives a subject with no entries at all, not a common name with an empty value.
    EXPECT_EQ(subject.entries, host.empty() ? 0 : 1);
  }
}

TEST(ClientCertCheck, PoolSkipsWhatIsNotACertificate) {
  testCA a("a"), b("b");
  const auto mine = a.client("h", inDays(3));
  // The broken block sits between the two good ones, so a count of two proves that reading goes on
  // after a block that is no certificate. Plain text and the private key are passed over as well.
  const std::string mixed = "text before\n" + mine.keyPEM + a.certPEM() +
                            "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" + b.certPEM();
  EXPECT_EQ(poolFromPEM(mixed).certs.size(), 2u);
  // Nothing usable gives an empty pool rather than an error, so a caller that needs roots has to
  // look at the count.
  EXPECT_EQ(poolFromPEM(mine.keyPEM).certs.size(), 0u);
}

}  // namespace
}  // namespace tovi::cli
