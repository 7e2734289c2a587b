#include "content/skillfiles.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <fstream>
#include <sstream>

#include "apiwire/json.h"
#include "content/casefold.h"
#include "knowledge/digest.h"

namespace tovi::content {
namespace {

TEST(ContentDigest, ByteForByteAsTheBrokerComputesIt) {
  struct row {
    std::vector<File> files;
    std::string want;  // computed apart from this code, with another SHA-256
  };
  const row rows[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{{"a", false, "abc"}}, "6f9039dd928cc75d301517b0a0b9dabf4cbd0933d8a2bad2f68658cde2f5374f"},
      // Upper case sorts before lower case; the order given does not matter.
      {{{"references/x.md", true, ""}, {"SKILL.md", false, "# s\n"}},
       "dac2c547993a8d82ed99df4675ba45fe0e09cc12cb15bce68407d52cdd69e1a5"},
  };
  for (const auto& r : rows) {
    const auto before = r.files;
    auto d = knowledge::Digest(r.files);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(*d, r.want);
    EXPECT_EQ(r.files, before);
  }
  const std::vector<File> plain{{"a", false, "abc"}}, exec{{"a", true, "abc"}};
  EXPECT_NE(*knowledge::Digest(plain), *knowledge::Digest(exec));
  const std::vector<File> dotFirst{{"a/b", false, ""}, {"a.b", false, ""}};
  EXPECT_EQ(digestText(dotFirst, [](const std::string&) { return std::string("h"); }),
            std::string("a.b\0-\0h\na/b\0-\0h\n", 16));
}

TEST(ContentFrontmatter, Blocks) {
  struct row {
    std::string data;
    bool found;
    std::map<std::string, std::string> fields;
    std::string body;
  };
  const row rows[] = {
      {"---\nname: x\n---\nbody", true, {{"name", "x"}}, "body"},
      {"---\r\nname: x\r\n---\r\nbody\r\n", true, {{"name", "x"}}, "body\r\n"},
      {"--- \nname: x\n---\n", false, {}, ""},
      {"\xEF\xBB\xBF---\nname: x\n---\n", false, {}, ""},
      {"---", false, {}, ""},
      {"---\n---", true, {}, ""},
      {"---\nname: x\n", false, {}, ""},
      {"---\nname: x\nnot closed", false, {}, ""},
      {"---\nk:\n  indented\n---\n", true, {{"k", ""}}, ""},
      {"---\nk: >\n  one\n  two\n---\n", true, {{"k", "one two"}}, ""},
      {"---\nk: |\n  one\n\n  # two\n---\n", true, {{"k", "one\n\n# two"}}, ""},
      {"---\nk: 'it''s'\n---\n", true, {{"k", "it's"}}, ""},
      {"---\nk: \"a\\\\b\\\"c\\n\"\n---\n", true, {{"k", "a\\b\"c\\n"}}, ""},
      {"---\nk: plain\n  more\n  # not\n---\n", true, {{"k", "plain more"}}, ""},
      {"---\nno colon\n# k: c\n  x: y\nk: 1\nk: 2\n: e\n---\n", true, {{"k", "2"}, {"", "e"}}, ""},
  };
  for (const auto& r : rows) {
    auto fm = Frontmatter(r.data);
    EXPECT_EQ(fm.found, r.found) << r.data;
    EXPECT_EQ(fm.fields, r.fields) << r.data;
    EXPECT_EQ(fm.body, r.body) << r.data;
  }
}

TEST(ContentPaths, ValidPath) {
  struct row {
    std::string path;
    bool valid;
  };
  const row rows[] = {
      {"SKILL.md", true},
      {"references/ses-s3.md", true},
      {".git", true},
      {"com0", true},
      {"com10", true},
      {"consul.md", true},
      {"资料/说明.md", true},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {"", false},
      {"a//b", false},
      {"/a", false},
      {"a/", false},
      {"./a", false},
      {"a/../b", false},
      {".TOVI-MANAGED", false},
      {"x/.tovi-managed-new", false},
      {"con.md", false},
      {"Aux", false},
      {"com1.txt", false},
      {"LPT9", false},
      {"nul .txt", false},
      {"a.", false},
      {"a ", false},
      {"...", false},
      {"a:b", false},
      {"a\\b", false},
      {"a\tb", false},
      {"a\x7f", false},
      {"a?", false},
      {"\xff.md", false},
  };
  for (const auto& r : rows) EXPECT_EQ(ValidPath(r.path), r.valid) << r.path;
}

TEST(ContentPaths, SyncedFilesNeverEnterAGitDirectory) {
  for (const char* p : {".git/config", "x/.GIT/hooks/pre-commit", ".Git"}) EXPECT_FALSE(validSyncedPath(p)) << p;
  for (const char* p : {"SKILL.md", ".gitignore", "a/.github/x", "git/config"}) EXPECT_TRUE(validSyncedPath(p)) << p;
}

// The table the plugin's check of project names reads too.
TEST(ContentNames, ProjectNamesOfTheSharedTable) {
  std::ifstream in(std::string(TOVI_SOURCE_DIR) + "/testdata/project_names.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto table = apiwire::json::parse(text.str());
  ASSERT_FALSE(table.at("cases").empty());
  const RE2 pattern{std::string(projectNamePattern)};
  ASSERT_TRUE(pattern.ok());
  for (const auto& c : table.at("cases")) {
    const std::string name = c.at("name");
    const bool valid = c.at("valid");
    EXPECT_EQ(validProjectName(name), valid) << name;
    EXPECT_EQ(RE2::FullMatch(name, pattern), valid) << name;
  }
}

TEST(ContentCase, SimpleFoldingBeyondASCII) {
  struct row {
    std::string a, b;
    bool equal;
  };
  const row rows[] = {
      {"SKILL.md", "skill.md", true},
      {"S\xE2\x84\xAAILL.md", "SKILL.md", true},  // Kelvin sign
      {"\xC3\x84.md", "\xC3\xA4.md", true},       // Ä, ä
      {"ref\xC5\xBF", "REFS", true},              // long s
      {"\xCF\x82", "\xCE\xA3", true},             // final sigma, capital sigma
      {"\xC4\xB0", "i", false},                   // capital I with dot has no simple folding
      {"\xC3\x9F", "ss", false},                  // sharp s folds only in full
      {"a\xff", "A\xff", true},
      {"a\xff", "a\xfe", false},
      {"ab", "a", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(equalFold(r.a, r.b), r.equal) << r.a << " " << r.b;
    EXPECT_EQ(equalFold(r.b, r.a), r.equal) << r.b << " " << r.a;
  }
  EXPECT_EQ(lowerText("\xC3\x84/X.MD"), "\xC3\xA4/x.md");
}

TEST(ContentPaths, GitDirectoriesInASet) {
  using paths = std::vector<std::string_view>;
  struct row {
    paths set;
    std::optional<std::string> want;
  };
  const row rows[] = {
      {{"HEAD", "config", "objects/x", "refs/heads/main"}, "."},
      {{"a/b/Head", "a/b/OBJECTS/p/q", "a/b/refs/x", "SKILL.md"}, "a/b"},
      {{"x/HEAD", "X/objects/a", "x/Refs/b"}, "x"},
      {{"HEAD", "objects/x"}, std::nullopt},              // no refs
      {{"HEAD/x", "objects/x", "refs/x"}, std::nullopt},  // HEAD a directory
      {{"HEAD", "objects", "refs/x"}, std::nullopt},      // objects a file
      {{"a/HEAD", "b/objects/x", "c/refs/x"}, std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(gitDirectoryIn(r.set), r.want) << r.set.front();
}

TEST(ContentNames, SkillAndProjectNames) {
  EXPECT_TRUE(validSkillName("a"));
  EXPECT_TRUE(validSkillName("0-x"));
  EXPECT_TRUE(validSkillName(std::string(64, 'a')));
  EXPECT_FALSE(validSkillName(std::string(65, 'a')));
  EXPECT_TRUE(validProjectName(std::string(63, 'a')));
  EXPECT_FALSE(validProjectName(std::string(64, 'a')));
  for (const char* bad : {"", "-a", "A", "a_b", "a.b", "é"}) EXPECT_FALSE(validSkillName(bad)) << bad;
}

}  // namespace
}  // namespace tovi::content
