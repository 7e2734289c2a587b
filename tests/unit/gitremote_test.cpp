// Remote keys and the remotes of a git configuration text.
#include "content/gitremote.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "apiwire/json.h"

namespace tovi::content {
namespace {

apiwire::json sharedTable() {
  std::ifstream in(std::string(TOVI_SOURCE_DIR) + "/testdata/remotes.json");
  std::stringstream text;
  text << in.rdbuf();
  return apiwire::json::parse(text.str());
}

TEST(NormalizeRemote, SharedTable) {
  const auto table = sharedTable();
  ASSERT_GE(table.at("cases").size(), 30u);
  for (const auto& c : table.at("cases")) {
    const std::string address = c.at("address");
    const auto got = NormalizeRemote(address);
    if (c.at("key").is_null()) {
      EXPECT_FALSE(got.has_value()) << address << " gave " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("<unusable>"), c.at("key").get<std::string>()) << address;
    }
  }
}

// Bytes that are not UTF-8 cannot sit in the shared table: each becomes
// U+FFFD in the key, as every other rune is lowered on its own.
TEST(NormalizeRemote, MalformedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(NormalizeRemote("https://h.io/A\xff\xc3/B"), "h.io/a\xef\xbf\xbd\xef\xbf\xbd/b");
  EXPECT_EQ(NormalizeRemote("h.io/\xc3\x84"), "h.io/\xc3\xa4");
}

TEST(GitConfig, SectionHeaders) {
  struct row {
    std::string line;  // after "["
    bool valid, remote;
    std::string name, rest;
  };
  const row rows[] = {
      {"remote \"origin\"]", true, true, "origin", ""},
      {"REMOTE \"Up\"]  url = x", true, true, "Up", "  url = x"},
      {"remote\t \"a\\\"b\\\\c\" ]", true, true, "a\"b\\c", ""},
      {"remote.origin]", true, false, "", ""},
      {"remote \"\"]", true, false, "", ""},
      {"remote]", true, false, "", ""},
      {"core]", true, false, "", ""},
      {"remote \"origin]", false, false, "", ""},
      {"remote \"origin\\\"]", false, false, "", ""},
      {"remote origin]", false, false, "", ""},
      {"remote \"origin\" x]", false, false, "", ""},
      {"remote", false, false, "", ""},
  };
  for (const auto& r : rows) {
    const auto h = parseSection(r.line);
    EXPECT_EQ(h.valid, r.valid) << r.line;
    EXPECT_EQ(h.remote, r.remote) << r.line;
    EXPECT_EQ(h.name, r.name) << r.line;
    if (r.valid) {
      EXPECT_EQ(h.rest, r.rest) << r.line;
    }
  }
}

TEST(GitConfig, KeyValueLines) {
  struct row {
    std::string line;
    std::optional<std::pair<std::string, std::string>> want;
  };
  const row rows[] = {
      {"url = https://h/a/b", {{"url", "https://h/a/b"}}},
      {"url=x", {{"url", "x"}}},
      {"URL\t=\t x  y  ", {{"URL", "x  y"}}},
      {"url = \"a # b\" # note", {{"url", "a # b"}}},
      {"url = a ; b", {{"url", "a"}}},
      {"url = a#b", {{"url", "a"}}},
      {"url = \"  padded  \"", {{"url", "  padded  "}}},
      {"url = a\\tb\\nc\\bd", {{"url", "a\tb\nc\bd"}}},
      {"url = a\\\\b\\\"c\\x", {{"url", "a\\b\"cx"}}},
      {"url = ends\\", {{"url", "ends\\"}}},
      {"url = \"unclosed # kept", {{"url", "unclosed # kept"}}},
      {"url = ", {{"url", ""}}},
      {"url", std::nullopt},
      {"url x = y", std::nullopt},
      {"= y", std::nullopt},
  };
  for (const auto& r : rows) {
    const auto kv = parseKeyValue(r.line);
    ASSERT_EQ(kv.has_value(), r.want.has_value()) << r.line;
    if (kv) {
      EXPECT_EQ(kv->key, r.want->first) << r.line;
      EXPECT_EQ(kv->value, r.want->second) << r.line;
    }
  }
}

TEST(GitConfig, RemotesInKeyOrder) {
  struct row {
    std::string config;
    std::vector<std::string> keys;
  };
  const row rows[] = {
      {"[remote \"origin\"]\n\turl = git@github.com:acme/shop.git\n", {"github.com/acme/shop"}},
      // origin first, then first-seen order; a name met again keeps its place
      {"[remote \"upstream\"]\nurl = https://h.io/up/x\n[remote \"origin\"]\nurl = https://h.io/me/x\n"
       "[remote \"fork\"]\nurl = https://h.io/fork/x\n[remote \"upstream\"]\nurl = https://h.io/up/y\n",
       {"h.io/me/x", "h.io/up/x", "h.io/up/y", "h.io/fork/x"}},
      // "Origin" is not "origin"
      {"[remote \"up\"]\nurl = h.io/a/b\n[remote \"Origin\"]\nurl = h.io/c/d\n", {"h.io/a/b", "h.io/c/d"}},
      // the same repository twice yields one key, at the first place
      {"[remote \"origin\"]\nurl = https://h.io/a/b.git\n[remote \"two\"]\nurl = git@h.io:a/b\nurl = h.io/c/d\n",
       {"h.io/a/b", "h.io/c/d"}},
      // capitals in the section word, CRLF line ends, indentation, URL key
      {"[Remote \"origin\"]\r\n    URL = https://h.io/a/b\r\n", {"h.io/a/b"}},
      // a key-value after the "]" counts
      {"[remote \"origin\"] url = h.io/a/b\n", {"h.io/a/b"}},
      // dotted form, empty name, unclosed name and other sections: ignored
      {"[remote.origin]\nurl = h.io/a/1\n[remote \"\"]\nurl = h.io/a/2\n[remote \"x]\nurl = h.io/a/3\n"
       "[core]\nurl = h.io/a/4\n",
       {}},
      // a broken header ends the remote section
      {"[remote \"origin\"]\nurl = h.io/a/1\n[remote origin]\nurl = h.io/a/2\n", {"h.io/a/1"}},
      // no continuation after a final backslash; unusable addresses dropped
      {"[remote \"origin\"]\nurl = /srv/git/a\\\nurl = h.io/a/b\npushurl = h.io/p/q\n", {"h.io/a/b"}},
      // comments and lines outside any section
      {"url = h.io/top/level\n# [remote \"origin\"]\n; url = h.io/x/y\n[remote \"origin\"]\n#url = h.io/c/d\n", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(remotesFromConfig(r.config), r.keys) << r.config;
}

}  // namespace
}  // namespace tovi::content
