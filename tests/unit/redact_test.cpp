#include "redact/redact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tovi::redact {
namespace {

// The meaning of redaction, written as plainly as possible: one pass over
// the whole text, earliest match first, then the longest value, then the
// name that sorts first.
std::string onePass(std::string_view text, const secretMap& secrets) {
  std::vector<std::pair<std::string, std::string>> pats;  // needle, replacement
  for (const auto& [name, value] : secrets)
    if (!value.empty()) pats.emplace_back(value, "[REDACTED:" + name + "]");
  std::stable_sort(pats.begin(), pats.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::string out;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t bestPos = std::string_view::npos, bestLen = 0;
    const std::string* repl = nullptr;
    for (const auto& [needle, r] : pats) {
      const std::size_t at = text.find(needle, p);
      if (at == std::string_view::npos) continue;
      if (at < bestPos || (at == bestPos && needle.size() > bestLen)) {
        bestPos = at;
        bestLen = needle.size();
        repl = &r;
      }
    }
    if (!repl) {
      out.append(text.substr(p));
      break;
    }
    out.append(text.substr(p, bestPos - p)).append(*repl);
    p = bestPos + bestLen;
  }
  return out;
}

// Feeds text in pieces cut at the given offsets, then flushes.
std::string throughWriter(std::string_view text, const secretMap& secrets, const std::vector<std::size_t>& cuts) {
  stringWriter dst;
  auto w = newRedactingWriter(dst, secrets);
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    EXPECT_TRUE(w->write(text.substr(at, cut - at)));
    at = cut;
  }
  EXPECT_TRUE(w->write(text.substr(at)));
  EXPECT_TRUE(w->flush());
  return dst.str();
}

struct writerCase {
  secretMap secrets;
  std::vector<std::string> writes;
  std::string want;
};

TEST(RedactingWriter, Cases) {
  const writerCase cases[] = {
      // A match near the end of one write: its tail is never printed again.
      {{{"S", "SECRET"}}, {"SECRET!"}, "[REDACTED:S]!"},
      {{{"S", "SECRET"}}, {"xSECRET"}, "x[REDACTED:S]"},
      {{{"K", "hunter2"}}, {"pw=hun", "ter2\n"}, "pw=[REDACTED:K]\n"},
      // The shorter value begins the longer one.
      {{{"A", "abc"}, {"B", "abcdef"}}, {"xx abc", "def"}, "xx [REDACTED:B]"},
      {{{"A", "abc"}, {"B", "abcdef"}}, {"xx abc"}, "xx [REDACTED:A]"},
      {{{"A", "abc"}, {"B", "abcdef"}}, {"abcde abc"}, "[REDACTED:A]de [REDACTED:A]"},
      // The same value under two names: the first name stands for it.
      {{{"B", "same"}, {"A", "same"}}, {"same"}, "[REDACTED:A]"},
      // An empty value is never a pattern.
      {{{"E", ""}, {"K", "k1"}}, {"k1 k"}, "[REDACTED:K] k"},
      {{{"E", ""}}, {"anything"}, "anything"},
      // Earlier start beats a longer value that starts later.
      {{{"A", "xab"}, {"B", "abcdefg"}}, {"xabcdefg"}, "[REDACTED:A]cdefg"},
      {{{"N", std::string("a\0b", 3)}}, {std::string("-a\0b-", 5)}, "-[REDACTED:N]-"},
  };
  for (const auto& c : cases) {
    stringWriter dst;
    auto w = newRedactingWriter(dst, c.secrets);
    for (const auto& piece : c.writes) ASSERT_TRUE(w->write(piece));
    ASSERT_TRUE(w->flush());
    EXPECT_EQ(dst.str(), c.want) << ::testing::PrintToString(c.writes);
  }
}

// A prompt with nothing in it that could begin a secret shows at once; only
// a tail that could still become one waits.
TEST(RedactingWriter, HoldsBackOnlyWhatCouldStillBeASecret) {
  stringWriter dst;
  auto w = newRedactingWriter(dst, {{"P", "password123"}, {"Q", "zzzzzzzzzzzzzzzzzzzz"}});
  ASSERT_TRUE(w->write("Enter: "));
  EXPECT_EQ(dst.str(), "Enter: ");
  ASSERT_TRUE(w->write("pass"));
  EXPECT_EQ(dst.str(), "Enter: ");
  ASSERT_TRUE(w->write("port\n"));
  EXPECT_EQ(dst.str(), "Enter: passport\n");
}

TEST(RedactingWriter, DestinationErrorKeepsTheBytes) {
  stringWriter dst;
  dst.fail("disk full");
  auto w = newRedactingWriter(dst, {{"K", "key"}});
  auto r = w->write("a ke");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "disk full");
  dst.fail("");  // the destination works again
  ASSERT_TRUE(w->write("y!"));
  ASSERT_TRUE(w->flush());
  EXPECT_EQ(dst.str(), "a [REDACTED:K]!");
}

TEST(RedactingWriter, NoPatternsPassThrough) {
  stringWriter dst;
  auto w = newRedactingWriter(dst, {});
  ASSERT_TRUE(w->write("abc"));
  EXPECT_EQ(dst.str(), "abc");
}

// Random secrets that overlap, share prefixes and hold one another; random
// output full of them; random cuts. The writer must always give exactly the
// one-pass result.
TEST(RedactingWriter, AnyCutGivesTheOnePassResult) {
  std::mt19937_64 rng(20261231);
  auto pick = [&](std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng); };
  const std::string alphabets[] = {"ab", "abc", "abcdefghijklmnopqrstuvwxyz ", std::string("\0\xff\n", 3)};

  for (int round = 0; round < 4000; ++round) {
    const std::string& alpha = alphabets[round % 4];
    auto randomText = [&](std::size_t len) {
      std::string s;
      for (std::size_t i = 0; i < len; ++i) s += alpha[pick(0, alpha.size() - 1)];
      return s;
    };
    // Short values in some rounds, long ones (past the 8-byte filter) in others.
    const std::size_t minLen = round % 3 == 0 ? 1 : round % 3 == 1 ? 3 : 9;
    secretMap secrets;
    std::vector<std::string> values;
    const std::size_t count = pick(1, 6);
    for (std::size_t i = 0; i < count; ++i) {
      std::string v;
      if (!values.empty() && pick(0, 2) == 0) {  // derived from an earlier value
        const std::string& base = values[pick(0, values.size() - 1)];
        switch (pick(0, 2)) {
          case 0:
            v = base.substr(0, pick(1, base.size()));
            break;  // a prefix
          case 1:
            v = base + randomText(pick(1, 4));
            break;  // an extension
          default:
            v = base.substr(pick(0, base.size() - 1));
            break;  // a suffix
        }
      } else {
        v = randomText(pick(minLen, minLen + 12));
      }
      if (v.size() < minLen) v += randomText(minLen - v.size());
      values.push_back(v);
      secrets[std::string(1, static_cast<char>('A' + i))] = v;
    }
    std::string text;
    while (text.size() < pick(0, 400)) {
      text += pick(0, 1) ? values[pick(0, values.size() - 1)] : randomText(pick(0, 6));
    }
    std::vector<std::size_t> cuts;
    if (!text.empty()) {
      for (std::size_t c = pick(0, 12); c > 0; --c) cuts.push_back(pick(0, text.size()));
    }
    std::sort(cuts.begin(), cuts.end());
    ASSERT_EQ(throughWriter(text, secrets, cuts), onePass(text, secrets))
        << "round " << round << " text " << ::testing::PrintToString(text);
  }
}

// Many secrets (the matcher then hashes three-byte blocks), sharing
// prefixes with one another, in text made of them: still the one-pass result.
TEST(RedactingWriter, ManySecretsGiveTheOnePassResult) {
  std::mt19937_64 rng(7);
  auto pick = [&](std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng); };
  const std::string alpha = "abcd";
  auto randomText = [&](std::size_t len) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += alpha[pick(0, alpha.size() - 1)];
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    secretMap secrets;
    std::vector<std::string> values;
    const std::size_t minLen = round % 2 == 0 ? 4 : 9;
    for (std::size_t i = 0, count = pick(32, 64); i < count; ++i) {
      std::string v = !values.empty() && pick(0, 1) == 0 ? values[pick(0, values.size() - 1)] + randomText(pick(1, 3))
                                                         : randomText(pick(minLen, minLen + 6));
      values.push_back(v);
      secrets["S" + std::to_string(i)] = v;
    }
    std::string text;
    while (text.size() < 600) text += pick(0, 1) ? values[pick(0, values.size() - 1)] : randomText(pick(0, 5));
    std::vector<std::size_t> cuts;
    for (std::size_t c = pick(0, 8); c > 0; --c) cuts.push_back(pick(0, text.size()));
    std::sort(cuts.begin(), cuts.end());
    ASSERT_EQ(throughWriter(text, secrets, cuts), onePass(text, secrets)) << "round " << round;
  }
}

// A thousand values of eight bytes and more, many sharing their first bytes,
// in plain text at its very start and end and across the writes' ends: the
// fast scan over text that holds none must still find every one.
TEST(RedactingWriter, ThousandSecretsAtTheEndsGiveTheOnePassResult) {
  std::mt19937_64 rng(1000);
  auto pick = [&](std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng); };
  auto randomText = [&](std::string_view alpha, std::size_t len) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += alpha[pick(0, alpha.size() - 1)];
    return s;
  };
  const std::string_view keyChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string_view plain = "the quick brown fox 0123456789 \n";
  secretMap secrets;
  std::vector<std::string> values;
  for (std::size_t i = 0; i < 1000; ++i) {
    std::string v = !values.empty() && pick(0, 2) == 0
                        ? values[pick(0, values.size() - 1)].substr(0, pick(3, 8)) + randomText(keyChars, pick(0, 12))
                        : randomText(keyChars, pick(8, 40));
    if (v.size() < 8) v += randomText(keyChars, 8 - v.size());
    values.push_back(v);
    secrets["K" + std::to_string(i)] = v;
  }
  for (int round = 0; round < 60; ++round) {
    std::string text = values[pick(0, values.size() - 1)];
    for (std::size_t k = pick(1, 6); k > 0; --k)
      text += randomText(plain, pick(0, 300)) + values[pick(0, values.size() - 1)];
    std::vector<std::size_t> cuts;
    for (std::size_t c = pick(0, 6); c > 0; --c) cuts.push_back(pick(0, text.size()));
    std::sort(cuts.begin(), cuts.end());
    ASSERT_EQ(throughWriter(text, secrets, cuts), onePass(text, secrets)) << "round " << round;
    const std::string framed = randomText(plain, pick(0, 64)) + text;  // the same values at other strides
    ASSERT_EQ(throughWriter(framed, secrets, {}), onePass(framed, secrets)) << "round " << round;
  }
}

// Every possible single cut and byte-by-byte writes on one dense case.
TEST(RedactingWriter, EveryCutOfOneDenseCase) {
  const secretMap secrets = {{"A", "abab"}, {"B", "ba"}, {"C", "ababab"}, {"D", "b"}};
  const std::string text = "aababababbabaababab";
  const std::string want = onePass(text, secrets);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) EXPECT_EQ(throughWriter(text, secrets, {cut}), want);
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < text.size(); ++i) every.push_back(i);
  EXPECT_EQ(throughWriter(text, secrets, every), want);
}

// A destination that refuses some writes and then works again: whatever was
// refused is written later, so the stream is still the one-pass result.
TEST(RedactingWriter, RefusedWritesLoseNothingAtAnyCut) {
  std::mt19937_64 rng(31);
  auto pick = [&](std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng); };
  const secretMap secrets = {{"A", "abab"}, {"B", "ba"}, {"C", "ababababbbaab"}, {"D", "aab"}};
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (std::size_t i = pick(0, 300); i > 0; --i) text += "ab"[pick(0, 1)];
    stringWriter dst;
    auto w = newRedactingWriter(dst, secrets);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t len = pick(1, 40);
      dst.fail(pick(0, 2) == 0 ? "refused" : "");
      (void)w->write(text.substr(at, len));
      at += len;
    }
    dst.fail("");
    ASSERT_TRUE(w->write(""));
    ASSERT_TRUE(w->flush());
    ASSERT_EQ(dst.str(), onePass(text, secrets)) << "round " << round << " text " << text;
  }
}

TEST(ManagedMetadataKey, Names) {
  for (const char* name :
       {"AWS_REGION", "S3_BUCKET", "S3_REGION", "SES_REGION", "SES_FROM_DOMAIN", "SMTP_HOST", "SMTP_PORT",
        "REKOGNITION_REGION", "REKOGNITION_COLLECTION", "S3_MY_BUCKET", "S3_A_REGION", "S3_BUCKET_BUCKET"})
    EXPECT_TRUE(isManagedMetadataKey(name)) << name;
  for (const char* name : {"AWS_ACCESS_KEY_ID", "SMTP_USER", "SMTP_PASS", "S3_A_ACCESS_KEY_ID", "S3_REGIO", "S3BUCKET",
                           "SES_ACCESS_KEY_ID", "REKOGNITION_ACCESS_KEY_ID", "s3_a_bucket"})
    EXPECT_FALSE(isManagedMetadataKey(name)) << name;
}

}  // namespace
}  // namespace tovi::redact
